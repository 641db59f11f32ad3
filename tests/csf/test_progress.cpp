// Progress on a terminal: one line on standard error, rewritten in place, for a long job;
// never when standard error is not a terminal, and not with -q.
#include "csf_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorel {

namespace {
constexpr size_t LongSamples = 20'000'000;

struct TerminalRun {
  int status = -1;
  std::string text;  // what reached the terminal, standard output and error together
};

// Runs csf in `folder` with both its outputs on a new pseudo-terminal.
TerminalRun RunOnTerminal(const std::string& folder, const std::vector<std::string>& args) {
  TerminalRun run;
  const std::string binary = CsfBinary();
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  if (pid < 0) return run;
  char chunk[4096];
  ssize_t got;
  // Ends with EIO once the child has closed the terminal.
  while ((got = ::read(terminal, chunk, sizeof chunk)) > 0) run.text.append(chunk, size_t(got));
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(CsfTest, ALongJobShowsProgressOnATerminalOnly) {
  // The line shows from the start and is redrawn at every update, however fast the job runs.
  ASSERT_EQ(::setenv("CSF_TEST_PROGRESS_DELAY_MS", "0", 1), 0);
  WriteLongWave(Path("long.wav"), LongSamples);

  // On one thread, so that the job lasts long enough for the line to show.
  TerminalRun shown = RunOnTerminal(work, {"-T", "1", "long.wav"});
  EXPECT_EQ(shown.status, 0);
  const std::string label = "\rcsf: compressing long.wav ";
  const size_t first = shown.text.find(label);
  ASSERT_NE(first, std::string::npos) << shown.text;
  EXPECT_NE(shown.text.find(label, first + 1), std::string::npos) << "the line is rewritten";
  EXPECT_NE(shown.text.find("%", first), std::string::npos);
  // The line is wiped before the result is printed: the result starts a clean line.
  const size_t result = shown.text.find("long.wav -> long.csf: ");
  ASSERT_NE(result, std::string::npos) << shown.text;
  EXPECT_EQ(shown.text[result - 1], '\r');
  EXPECT_EQ(shown.text.find('%', result + 1), shown.text.size() - std::strlen("% of the input\r\n"))
      << "no progress after the result";

  TerminalRun quiet = RunOnTerminal(work, {"-q", "-f", "long.wav"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.text, "");

  // In parallel only the count of files done is shown, never the workers' own lines.
  std::filesystem::copy_file(Path("long.wav"), Path("other.wav"));
  TerminalRun parallel = RunOnTerminal(work, {"-f", "-j", "2", "-T", "1", "long.wav", "other.wav"});
  EXPECT_EQ(parallel.status, 0);
  EXPECT_NE(parallel.text.find("\rcsf: files done: "), std::string::npos) << parallel.text;
  EXPECT_EQ(parallel.text.find("compressing"), std::string::npos) << parallel.text;

  // Standard error is a file here, not a terminal.
  RunResult piped = Run({"-f", "long.wav"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}
}  // namespace

}  // namespace quorel
