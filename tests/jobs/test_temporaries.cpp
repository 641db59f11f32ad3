// The temporary file an output is written under: private from its first byte, written through
// the descriptor that holds its lock, named so that leftovers of one output are never taken
// for another's, and completed by a commit that says what really failed.
#include "general/cerror.h"
#include "general/creason.h"
#include "general/file.h"
#include "another_user.h"
#include "job_fixture.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "jobs/pendingoutput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorel {

namespace {

std::string Originator() { return ErrorOriginator ? ErrorOriginator : ""; }

// The hidden entries of a folder (temporaries, or what looks like them).
std::vector<std::string> Hidden(const TempFolder& at) {
  std::vector<std::string> hidden;
  for (const std::string& entry : at.Entries())
    if (entry[0] == '.') hidden.push_back(entry);
  return hidden;
}

std::string NameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// True when `text` is whole UTF-8 characters (no character cut short or begun in the middle).
bool WholeUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80         ? 1
                          : (lead >> 5) == 6  ? 2
                          : (lead >> 4) == 14 ? 3
                          : (lead >> 3) == 30 ? 4
                                              : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  while (times-- > 0) text += piece;
  return text;
}

// A file left with the form of a temporary name of `finalName` in `at`, as a writer that was
// killed leaves it: regular, this user's, unlocked.
std::string Leftover(const TempFolder& at, const std::string& finalName,
                     const char* number = "0123456789abcdef") {
  CPendingOutput probe;  // only for the form of the name
  const std::string path = at / finalName;
  EXPECT_TRUE(probe.Begin(path.c_str(), nullptr, OutputReplace::Never)) << Originator();
  std::string name = NameOf(probe.TempName());
  probe.Discard();
  // The random number's 16 digits and ".part" end the name.
  name.replace(name.size() - 5 - 16, 16, number);
  return name;
}

class Temporaries : public JobTest {};

// Whatever the umask, the temporary holds the recording from its first byte with only the
// owner's read and write bits; the completed output then takes its input's.
TEST_F(Temporaries, ATemporaryIsPrivateFromItsFirstByteWhateverTheUmask) {
  const mode_t umaskBefore = ::umask(0);
  for (uchar job : {uchar(JobCompress), uchar(JobDecompress)}) {
    SCOPED_TRACE(JobStr[job]);
    TempFolder here;
    const std::string wave = here / "song.wav";
    WriteMonoWave(wave, 40000);
    std::string input = wave;
    if (job == JobDecompress) {
      input = CompressFile(wave);
      std::filesystem::remove(wave);
    }
    ASSERT_EQ(::chmod(input.c_str(), 0664), 0);
    CWorkItem item(input.c_str(), job);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
    {
      CWorkRecord record(&item);
      int steps = 0;
      while (!record.OFile && ErrorNumber == -1 && steps++ < 100000) record.Work();
      ASSERT_NE(record.OFile, nullptr) << Originator();
      const std::vector<std::string> hidden = Hidden(here);
      ASSERT_EQ(hidden.size(), 1u);
      struct stat info;
      ASSERT_EQ(::stat((here / hidden[0]).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0600u);
      RunToEnd(record);
      ASSERT_EQ(ErrorNumber, -1) << Originator();
    }
    struct stat out;
    ASSERT_EQ(::stat((here / (job == JobCompress ? "song.csf" : "song.wav")).c_str(), &out), 0);
    EXPECT_EQ(out.st_mode & 07777, 0664u);
  }
  ::umask(umaskBefore);
}

// The output file is written into the file that holds the lock: a second writer of the same
// output, which clears leftovers before it starts, leaves the first one's file alone.
TEST_F(Temporaries, TheFileWrittenIsTheOneThatHoldsTheLock) {
  const std::string final = folder / "out.csf";
  CPendingOutput first;
  ASSERT_TRUE(first.Begin(final.c_str(), nullptr, OutputReplace::Never)) << Originator();
  const std::string temp = first.TempName();
  {
    Cfile written(temp.c_str(), Cfile::Replace);
    written.Put("recorded", 8);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
    // The named file is locked: nobody else may take it for a leftover.
    const int other = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(other, -1);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1) << "the file under the name is not the locked one";
    ::close(other);

    CPendingOutput second;
    ASSERT_TRUE(second.Begin(final.c_str(), nullptr, OutputReplace::Never)) << Originator();
    second.Discard();
    written.Put("!", 1);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
  }
  EXPECT_TRUE(Exists(temp));
  first.Commit();
  ASSERT_EQ(ErrorNumber, -1) << Originator();
  EXPECT_EQ(ReadFile(final), (std::vector<byte>{'r', 'e', 'c', 'o', 'r', 'd', 'e', 'd', '!'}));
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.csf"});
}

// Names of up to 255 bytes that share their first 200 or more: each output's temporary is its
// own, cut at a character's start, and the leftovers of one are never cleared for the other.
TEST_F(Temporaries, LongNamesSharingTheirStartKeepTemporariesOfTheirOwn) {
  struct Case {
    const char* what;
    std::string a, b;
  };
  const Case cases[] = {
      {"205 bytes in common", Repeat("a", 205) + "1.csf", Repeat("a", 205) + "2.csf"},
      {"240-byte names", Repeat("b", 236) + ".csf", Repeat("b", 235) + "c.csf"},
      {"three-byte characters", Repeat("\xe2\x82\xac", 78) + ".csf", Repeat("\xe2\x82\xac", 77) + "x.csf"},
      {"two-byte characters", Repeat("\xc3\xa9", 110) + "1.csf", Repeat("\xc3\xa9", 110) + "2.csf"},
      {"one name the other's start", Repeat("d", 200), Repeat("d", 200) + ".csf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder here;
    CPendingOutput a, b;
    ASSERT_TRUE(a.Begin((here / c.a).c_str(), nullptr, OutputReplace::Never)) << Originator();
    ASSERT_TRUE(b.Begin((here / c.b).c_str(), nullptr, OutputReplace::Never)) << Originator();
    const std::string tempA = NameOf(a.TempName()), tempB = NameOf(b.TempName());
    EXPECT_LE(tempA.size(), 255u);
    EXPECT_TRUE(WholeUtf8(tempA)) << tempA;
    EXPECT_TRUE(IsTemporaryName(tempA.c_str(), c.a.c_str()));
    EXPECT_FALSE(IsTemporaryName(tempA.c_str(), c.b.c_str()));
    EXPECT_FALSE(IsTemporaryName(tempB.c_str(), c.a.c_str()));
    a.Discard();
    b.Discard();

    // A leftover of a is cleared by a's next writer, never by b's.
    const std::string leftover = Leftover(here, c.a);
    WriteFile(here / leftover, {1, 2, 3});
    CPendingOutput other;
    ASSERT_TRUE(other.Begin((here / c.b).c_str(), nullptr, OutputReplace::Never)) << Originator();
    other.Discard();
    EXPECT_TRUE(Exists(here / leftover));
    CPendingOutput same;
    ASSERT_TRUE(same.Begin((here / c.a).c_str(), nullptr, OutputReplace::Never)) << Originator();
    same.Discard();
    EXPECT_FALSE(Exists(here / leftover));
  }
}

// Only this user's unlocked regular files of a temporary's exact form are leftovers; anything
// else under such a name stays as it is.
TEST_F(Temporaries, WhatIsNoLeftoverOfThisUsersIsKept) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"a named pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"another user's file",
       [](const std::string& path) {
         // Made by another user, in a folder opened to them for the moment.
         const std::string folder = path.substr(0, path.rfind('/'));
         ASSERT_EQ(::chmod(folder.c_str(), 0777), 0) << std::strerror(errno);
         std::string problem;
         const pid_t other = ::testkit::ForkAsAnotherUser(
             [&] {
               const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
               return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0 ? 0 : 1;
             },
             problem);
         ASSERT_GT(other, 0) << problem;
         ASSERT_TRUE(::testkit::EndedWell(other)) << "another user could not make " << path;
         ASSERT_EQ(::chmod(folder.c_str(), 0700), 0) << std::strerror(errno);
         struct stat made {};
         ASSERT_EQ(::stat(path.c_str(), &made), 0);
         ASSERT_NE(made.st_uid, ::geteuid());
       }},
      {"a file another writer holds",
       [](const std::string& path) {
         WriteFile(path, {1});
         const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // left open: held to the end
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
       }},
      {"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder here;
    const std::string name = Leftover(here, "song.csf");
    c.make(here / name);
    CPendingOutput writer;
    ASSERT_TRUE(writer.Begin((here / "song.csf").c_str(), nullptr, OutputReplace::Never)) << Originator();
    writer.Discard();
    EXPECT_EQ(here.Entries(), std::vector<std::string>{name});
  }
}

// In a batch a folder is listed once, at its first output; each later output there still
// takes its own leftovers from that listing, and only its own. A leftover that appears after
// the listing waits for the next batch, or for a Begin outside any batch.
TEST_F(Temporaries, ABatchListsAFolderOnceAndEachOutputTakesItsOwnLeftovers) {
  TempFolder here;
  constexpr int Outputs = 40;
  const auto song = [](int i) { return "song" + std::to_string(i) + ".csf"; };
  std::vector<std::string> leftovers;
  for (int i = 0; i < Outputs; ++i) {
    leftovers.push_back(Leftover(here, song(i)));
    leftovers.push_back(Leftover(here, song(i), "00000000000000ff"));
  }
  const std::string others = Leftover(here, "other.csf");
  const std::string held = Leftover(here, song(3), "fedcba9876543210");
  for (const std::string& name : leftovers) WriteFile(here / name, {1});
  WriteFile(here / others, {2});
  WriteFile(here / held, {3});
  const int holder = ::open((here / held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(holder, -1);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  const std::string late = Leftover(here, song(Outputs - 1), "0000000000000aaa");
  {
    const CLeftoverSweep batch;
    for (int i = 0; i < Outputs; ++i) {
      CPendingOutput writer;
      ASSERT_TRUE(writer.Begin((here / song(i)).c_str(), nullptr, OutputReplace::Never)) << Originator();
      EXPECT_FALSE(Exists(here / leftovers[2 * i])) << leftovers[2 * i];
      EXPECT_FALSE(Exists(here / leftovers[2 * i + 1])) << leftovers[2 * i + 1];
      writer.Discard();
      if (i == 0) WriteFile(here / late, {4});
    }
    EXPECT_TRUE(Exists(here / late));
  }
  std::vector<std::string> kept{late, held, others};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(here.Entries(), kept);
  CPendingOutput outside;
  ASSERT_TRUE(outside.Begin((here / song(Outputs - 1)).c_str(), nullptr, OutputReplace::Never))
      << Originator();
  outside.Discard();
  EXPECT_FALSE(Exists(here / late));
  EXPECT_TRUE(Exists(here / held));
  ::close(holder);
}

// Faults of the commit, each on the temporary's own descriptor.
struct CommitFaults {
  int syncError = 0, closeError = 0;
  int temporary = -1;
};
CommitFaults commitFaults;
const FileSystemCalls Posix = PosixFileSystemCalls();

bool IsPart(const char* path) {
  const size_t n = std::strlen(path);
  return n > 5 && std::strcmp(path + n - 5, ".part") == 0;
}

// A sync or a close that fails before the rename is the failure, reported as itself: never as
// "the output exists", also when replacing was not asked for; the final name stays free.
TEST_F(Temporaries, ASyncOrCloseFailureIsReportedAsItself) {
  struct Case {
    const char* what;
    CommitFaults faults;
  };
  const Case cases[] = {{"sync", {EIO, 0}}, {"close", {0, EIO}}, {"sync with EEXIST", {EEXIST, 0}}};
  for (OutputReplace replace : {OutputReplace::Never, OutputReplace::Existing}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (replace == OutputReplace::Never ? ", no replace" : ", replace"));
      commitFaults = c.faults;
      FileSystemCalls calls = Posix;
      calls.Open = [](const char* path, int flags, mode_t mode) {
        const int fd = Posix.Open(path, flags, mode);
        if (IsPart(path) && (flags & O_CREAT)) commitFaults.temporary = fd;
        return fd;
      };
      calls.Sync = [](int fd) {
        if (fd == commitFaults.temporary && commitFaults.syncError) return errno = commitFaults.syncError, -1;
        return Posix.Sync(fd);
      };
      calls.Close = [](int fd) {
        const int closed = Posix.Close(fd);
        if (fd == commitFaults.temporary && commitFaults.closeError)
          return errno = commitFaults.closeError, -1;
        return closed;
      };
      SetFileSystemCalls(calls);
      const std::string final = folder / "out.csf";
      {
        CPendingOutput output;
        ASSERT_TRUE(output.Begin(final.c_str(), nullptr, replace)) << Originator();
        {
          Cfile written(output.TempName(), Cfile::Replace);
          written.Put("abc", 3);
        }
        output.Commit();
      }
      SetFileSystemCalls(Posix);
      EXPECT_EQ(ErrorNumber, 1);
      EXPECT_EQ(Originator(), "CPendingOutput::Commit\nCannot complete the output");
      const FailureReason reason = PendingFailure();
      EXPECT_EQ(reason.cause, FailureCause::CannotWrite);
      EXPECT_EQ(reason.err, c.faults.syncError ? c.faults.syncError : c.faults.closeError);
      EXPECT_TRUE(folder.Entries().empty());
      EXPECT_EQ(PendingOutputCount(), 0);
      ErrorNumber = -1;
    }
  }
}

// A held output (csf's -V) lies under its job's own temporary name, of the same form as any
// other and cleared as any other's leftover; it takes its name only when committed.
TEST_F(Temporaries, AHeldOutputIsAnOrdinaryTemporaryUntilCommitted) {
  const std::string input = folder / "song.wav";
  WriteMonoWave(input, 20000);
  CWorkItem item(input.c_str(), JobCompress);
  ASSERT_EQ(ErrorNumber, -1) << Originator();
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    CWorkRecord record(&item);
    record.HoldOutput = true;
    RunToEnd(record);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
    ASSERT_NE(record.HeldOutputName(), nullptr);
    const std::vector<std::string> hidden = Hidden(folder);
    ASSERT_EQ(hidden, std::vector<std::string>{NameOf(record.HeldOutputName())});
    EXPECT_TRUE(IsTemporaryName(hidden[0].c_str(), "song.csf")) << hidden[0];
    EXPECT_FALSE(Exists(folder / "song.csf"));
    if (commit) {
      ASSERT_TRUE(record.CommitHeldOutput()) << Originator();
      EXPECT_EQ(record.OutputFolderSyncError(), 0);
    }
  }
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"song.csf", "song.wav"}));
}

}  // namespace
}  // namespace quorel
