// The private scratch folder: where it goes, that it is private and held while it lives, that
// it goes with its files, that a start clears only what killed processes left of the caller's
// own, and that a signal takes it with it.
#include "jobs/interrupt.h"
#include "jobs/scratchfolder.h"

#include "file_bytes.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorel {

namespace fs = std::filesystem;
using testkit::Exists;
using testkit::WriteBytes;
using Names = std::vector<std::string>;

namespace {
const char ParentVariable[] = "QUOREL_TEST_SCRATCH_PARENT";
const char Part[] = ".temp.wav.0123456789abcdef.part";

ScratchFolderKind Kind(bool fallBack = true) {
  return {.prefix = "scratch-",
          .parentVariable = ParentVariable,
          .fallBackWhenUnwritable = fallBack,
          .fileNames = {"temp.wav", "spool"}};
}

// Sets the variable (or unsets it, for nullopt) while it lives.
class ScopedVariable {
public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name(name) {
    if (const char* old = std::getenv(name)) previous = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (previous)
      ::setenv(name, previous->c_str(), 1);
    else
      ::unsetenv(name);
  }

private:
  const char* name;
  std::optional<std::string> previous;
};

// Whether another open of the folder can take its lock now.
bool Unheld(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd == -1) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

void Fill(const std::string& folder, const Names& names) {
  for (const std::string& name : names) ASSERT_TRUE(WriteBytes(folder + "/" + name, {1, 2, 3})) << name;
}

class ScratchFolderTest : public ::testing::Test {
protected:
  testkit::TempFolder parent{"scratch-parent"};
  ScopedVariable variable{ParentVariable, parent.Path()};
};
}  // namespace

TEST_F(ScratchFolderTest, EachIsPrivateHeldAndGoesWithItsFiles) {
  CScratchFolder first(Kind(), CScratchFolder::MakeAtStart), second(Kind(), CScratchFolder::MakeAtStart);
  ASSERT_TRUE(first.Made());
  ASSERT_TRUE(second.Made());
  EXPECT_STRNE(first.Path(), second.Path());
  const std::string gone = first.Path(), kept = second.Path();
  EXPECT_EQ(fs::path(gone).parent_path(), fs::path(parent.Path()));
  const std::string name = fs::path(gone).filename();
  EXPECT_EQ(name.size(), std::string("scratch-").size() + 6);
  EXPECT_EQ(name.rfind("scratch-", 0), 0u);
  struct stat info {};
  ASSERT_EQ(::stat(gone.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(Unheld(gone));

  EXPECT_EQ(first.File("spool"), gone + "/spool");
  errno = 0;
  EXPECT_EQ(first.File("notes.txt"), "") << "only the kind's names are handed out";
  EXPECT_EQ(errno, EINVAL);

  // Whatever the process put inside goes with it; the other folder stays.
  Fill(gone, {"temp.wav", "spool", Part, "anything"});
  first.Remove();
  EXPECT_FALSE(first.Made());
  EXPECT_FALSE(Exists(gone));
  EXPECT_TRUE(Exists(kept));
  first.Remove();

  // Made again on the next use, under a new name.
  const std::string again = first.File("temp.wav");
  ASSERT_NE(again, "");
  EXPECT_NE(again, gone + "/temp.wav");
  EXPECT_TRUE(Exists(first.Path()));
}

TEST_F(ScratchFolderTest, OnFirstUseNothingIsMadeUntilAFileIsAskedFor) {
  std::string made;
  {
    CScratchFolder folder(Kind(), CScratchFolder::MakeOnFirstUse);
    EXPECT_FALSE(folder.Made());
    EXPECT_STREQ(folder.Path(), "");
    EXPECT_EQ(parent.Entries(), Names{});
    const std::string spool = folder.File("spool");
    ASSERT_NE(spool, "");
    made = folder.Path();
    EXPECT_EQ(spool, made + "/spool");
    Fill(made, {"spool"});
  }
  EXPECT_FALSE(Exists(made)) << "removed at destruction";
  EXPECT_EQ(parent.Entries(), Names{});
}

TEST(ScratchFolderParentTest, TheVariableOrTheFallback) {
  testkit::TempFolder usable{"scratch-parent"};
  const std::string missing = usable / "missing";
  struct Case {
    std::optional<std::string> value;
    bool fallBack;
    std::string parent;
  };
  const std::vector<Case> cases = {
      {std::nullopt, true, ScratchFallbackParent},
      {"", false, ScratchFallbackParent},
      {usable.Path(), true, usable.Path()},
      {missing, true, ScratchFallbackParent},
      {missing, false, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)") + (c.fallBack ? " with fallback" : ""));
    ScopedVariable variable(ParentVariable, c.value);
    CScratchFolder folder(Kind(c.fallBack), CScratchFolder::MakeOnFirstUse);
    EXPECT_EQ(folder.Parent(), c.parent);
  }
  // Without the fallback the error says why.
  ScopedVariable variable(ParentVariable, missing);
  CScratchFolder folder(Kind(false), CScratchFolder::MakeOnFirstUse);
  errno = 0;
  EXPECT_FALSE(folder.Make());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(folder.File("spool"), "");
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(ScratchFolderTest, AStartClearsOnlyAbandonedFoldersOfTheCallersOwnFiles) {
  const auto planted = [&](const std::string& name, fs::perms mode, const Names& files) {
    const std::string folder = parent / name;
    fs::create_directory(folder);
    fs::permissions(folder, mode);
    Fill(folder, files);
    return folder;
  };
  const Names own = {"temp.wav", "spool", Part};
  // What killed processes left: their folders, unheld, with nothing but the caller's files.
  Names abandoned;
  for (const Names& files : {own, Names{}}) {
    CScratchFolder left(Kind(), CScratchFolder::MakeAtStart);
    ASSERT_TRUE(left.Made());
    Fill(left.Path(), files);
    abandoned.push_back(left.Path());
    left.Forget();
  }
  abandoned.push_back(planted("scratch-Ab12Cd", fs::perms::owner_all, own));

  // A folder that a running process holds.
  CScratchFolder held(Kind(), CScratchFolder::MakeOnFirstUse);
  ASSERT_TRUE(held.Make());
  Fill(held.Path(), own);
  // Folders with something else in them: a file of another name, names that come near the
  // caller's, a folder and a link under the caller's name.
  const std::string foreign = planted("scratch-Notes1", fs::perms::owner_all, {"temp.wav", "notes.txt"});
  const std::string nearMisses =
      planted("scratch-Near12", fs::perms::owner_all,
              {"temp.wav.bak", ".temp.wav.0123.part", ".temp.wav.0123456789ABCDEF.part",
               ".spool.0123456789abcdef.part.x", "Temp.wav"});
  const std::string withFolder = planted("scratch-Sub123", fs::perms::owner_all, {});
  fs::create_directory(withFolder + "/temp.wav");
  testkit::TempFolder outside{"scratch-outside"};
  Fill(outside.Path(), {"temp.wav"});
  const std::string withLink = planted("scratch-Link12", fs::perms::owner_all, {});
  fs::create_symlink(outside / "temp.wav", withLink + "/temp.wav");
  // Folders that are not of this kind or not private, and things of the right shape that are
  // not folders of the caller's.
  const std::string shared =
      planted("scratch-Open12", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, own);
  const std::string otherKind = planted("other-Ab12Cd", fs::perms::owner_all, own);
  const std::string tooShort = planted("scratch-Ab12C", fs::perms::owner_all, own);
  const std::string notRandom = planted("scratch-Ab-12C", fs::perms::owner_all, own);
  ASSERT_TRUE(WriteBytes(parent / "scratch-File12", {1}));
  fs::permissions(outside.Path(), fs::perms::owner_all);
  fs::create_directory_symlink(outside.Path(), parent / "scratch-Away12");

  CScratchFolder start(Kind(), CScratchFolder::MakeAtStart);
  ASSERT_TRUE(start.Made());
  for (const std::string& folder : abandoned) EXPECT_FALSE(Exists(folder)) << folder;
  EXPECT_EQ(testkit::SortedNames(held.Path()), (Names{Part, "spool", "temp.wav"}));
  EXPECT_EQ(testkit::SortedNames(foreign), Names{"notes.txt"}) << "the caller's file goes, the folder stays";
  EXPECT_EQ(testkit::SortedNames(nearMisses).size(), 5u);
  EXPECT_TRUE(fs::is_directory(withFolder + "/temp.wav"));
  EXPECT_TRUE(fs::is_symlink(withLink + "/temp.wav"));
  EXPECT_EQ(outside.Entries(), Names{"temp.wav"});
  for (const std::string& folder : {shared, otherKind, tooShort, notRandom})
    EXPECT_EQ(testkit::SortedNames(folder), (Names{Part, "spool", "temp.wav"})) << folder;
  EXPECT_TRUE(fs::is_regular_file(parent / "scratch-File12"));
  EXPECT_TRUE(fs::is_symlink(parent / "scratch-Away12"));
}

// A worker made by fork forgets the folder of its parent and makes its own; a signal then
// removes the worker's folder and ends it by that signal, and the parent's stays, still held.
TEST_F(ScratchFolderTest, ASignalRemovesTheFoldersOfItsProcessOnly) {
  CScratchFolder inherited(Kind(), CScratchFolder::MakeAtStart);
  ASSERT_TRUE(inherited.Made());
  Fill(inherited.Path(), {"temp.wav"});
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(report[0]);
    inherited.Forget();
    CScratchFolder atStart(Kind(), CScratchFolder::MakeAtStart);
    const std::string first = atStart.File("temp.wav"), second = inherited.File("spool");
    const std::string paths = std::string(atStart.Path()) + "\n" + inherited.Path() + "\n";
    if (first.empty() || second.empty() || !WriteBytes(first, {1}) || !WriteBytes(second, {2}) ||
        !WriteBytes(first + ".part", {3}) ||
        ::write(report[1], paths.data(), paths.size()) != ssize_t(paths.size()))
      ::_exit(2);
    ::close(report[1]);
    InstallInterruptHandlers({});
    ::raise(SIGTERM);
    ::_exit(3);
  }
  ::close(report[1]);
  std::string paths;
  char chunk[512];
  for (ssize_t got; (got = ::read(report[0], chunk, sizeof chunk)) > 0;) paths.append(chunk, size_t(got));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);

  const size_t end = paths.find('\n');
  ASSERT_NE(end, std::string::npos) << paths;
  const std::string first = paths.substr(0, end), second = paths.substr(end + 1, paths.size() - end - 2);
  EXPECT_FALSE(Exists(second));
  // A file of a name that is not the caller's keeps its folder.
  EXPECT_EQ(testkit::SortedNames(first), Names{"temp.wav.part"});
  EXPECT_EQ(testkit::SortedNames(inherited.Path()), Names{"temp.wav"});
  EXPECT_FALSE(Unheld(inherited.Path()));
}

}  // namespace quorel
