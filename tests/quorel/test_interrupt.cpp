// The program ends in an orderly way on SIGTERM and SIGINT: its scratch folder goes with it.
// Runs the real program (offscreen) with a runtime directory of its own.
#include "quorel_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {
// The scratch folders the program made in `runtime`.
std::vector<std::string> ScratchFolders(const std::string& runtime) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(runtime))
    if (entry.path().filename().string().rfind("quorel-", 0) == 0) found.push_back(entry.path().string());
  return found;
}
}  // namespace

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
