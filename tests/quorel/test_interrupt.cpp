// The program ends in an orderly way on SIGTERM and SIGINT: its scratch folder goes with it.
// A folder left by a program that could not clean up (SIGKILL) goes at the next start,
// unless a running program holds it. Runs the real program (offscreen) with a runtime
// directory of its own.
#include "quorel_fixture.h"

#include "cquorel.h"
#include "jobs/scratchfolder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace quorel {

namespace fs = std::filesystem;

namespace {
// The scratch folders the program made in `runtime`.
std::vector<std::string> ScratchFolders(const std::string& runtime) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(runtime))
    if (entry.path().filename().string().rfind("quorel-", 0) == 0) found.push_back(entry.path().string());
  std::sort(found.begin(), found.end());
  return found;
}

pid_t StartProgram(const std::string& runtime) {
  const std::string program = std::string(QUOREL_BIN_DIR) + "/quorel";
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    testkit::KillWithParent(parent);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Waits until `runtime` holds a scratch folder that is not among `known`, and returns it.
std::string NewScratchFolder(const std::string& runtime, const std::vector<std::string>& known) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& folder : ScratchFolders(runtime))
      if (std::find(known.begin(), known.end(), folder) == known.end()) return folder;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

int EndProgram(pid_t child, int signalNumber) {
  kill(child, signalNumber);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}
}  // namespace

TEST(InterruptTest, AStartRemovesTheScratchFoldersOfKilledProgramsOnly) {
  ASSERT_TRUE(FileExists(std::string(QUOREL_BIN_DIR) + "/quorel"));
  TestFolder runtime;
  const std::string base = runtime.Path();
  // Not the program's: a folder of another shape, one of its shape holding a file of someone
  // else's, a plain file of its shape.
  fs::create_directory(base + "/quorel-notes");
  fs::create_directory(base + "/quorel-AbC123");
  fs::permissions(base + "/quorel-AbC123", fs::perms::owner_all);
  WriteBytes(base + "/quorel-AbC123/notes.txt", {'n'});
  WriteBytes(base + "/quorel-zzzzzz", {'z'});
  const std::vector<std::string> planted = ScratchFolders(base);
  const std::vector<std::string> scratchFiles = {"temp.wav", ".temp.wav.0123456789abcdef.part"};

  // The folder of a program that runs (this process), holding the program's files.
  const char* previous = getenv("XDG_RUNTIME_DIR");
  const std::string previousRuntime = previous ? previous : "";
  setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  auto held = std::make_unique<CScratchFolder>(ProgramScratchKind(), CScratchFolder::MakeAtStart);
  if (previous)
    setenv("XDG_RUNTIME_DIR", previousRuntime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(held->Made());
  const std::string heldPath = held->Path();
  for (const std::string& name : scratchFiles) WriteBytes(heldPath + "/" + name, {1, 2, 3});

  // A program killed while it had the same files.
  std::vector<std::string> known = ScratchFolders(base);
  const pid_t killed = StartProgram(base);
  const std::string abandoned = NewScratchFolder(base, known);
  ASSERT_FALSE(abandoned.empty());
  known.push_back(abandoned);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into its message loop
  for (const std::string& name : scratchFiles) WriteBytes(abandoned + "/" + name, {1, 2, 3});
  EXPECT_EQ(WTERMSIG(EndProgram(killed, SIGKILL)), SIGKILL);
  ASSERT_TRUE(FileExists(abandoned)) << "nothing ran at the kill";

  // The next start removes the abandoned folder and nothing else.
  const pid_t next = StartProgram(base);
  const std::string own = NewScratchFolder(base, known);
  ASSERT_FALSE(own.empty());
  EXPECT_FALSE(FileExists(abandoned));
  for (const std::string& name : scratchFiles) EXPECT_TRUE(FileExists(heldPath + "/" + name)) << name;
  EXPECT_TRUE(FileExists(base + "/quorel-notes"));
  EXPECT_TRUE(FileExists(base + "/quorel-AbC123/notes.txt"));
  EXPECT_TRUE(FileExists(base + "/quorel-zzzzzz"));
  EXPECT_EQ(WTERMSIG(EndProgram(next, SIGTERM)), SIGTERM);
  EXPECT_FALSE(FileExists(own));
  held.reset();
  EXPECT_FALSE(FileExists(heldPath));
  EXPECT_EQ(ScratchFolders(base), planted);
}

TEST(InterruptTest, TheProgramRemovesItsScratchFolderWhenItIsInterrupted) {
  const std::string program = std::string(QUOREL_BIN_DIR) + "/quorel";
  ASSERT_TRUE(FileExists(program)) << program << " is not built";
  for (int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    TestFolder runtime;
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ScratchFolders(runtime.Path()).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> made = ScratchFolders(runtime.Path());
    ASSERT_EQ(made.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into its message loop
    ASSERT_EQ(kill(child, signalNumber), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : -1, signalNumber);
    EXPECT_FALSE(FileExists(made[0]));
  }
}

}  // namespace quorel
