// The program's command line: --help and --version without a display, usage errors, one line
// and status 1 without a display; files named on it land in the window's list as a drop would
// put them there; a second copy hands its files to the running window and ends. The real
// program runs (offscreen) with a runtime folder of its own.
#include "quorel_fixture.h"

#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/jobsettings.h"
#include "platform/instance.h"

#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

namespace quorel {

namespace {

const std::string Program = std::string(QUOREL_BIN_DIR) + "/quorel";

struct Outcome {
  int status = -1;  // the exit status, or -1 when it did not exit by itself in time
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  return text;
}

// Starts the program in `folder` with the arguments and the environment changes (name=value
// to set, a bare name to unset), its output going to files in `folder`.
pid_t Start(const std::string& folder, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& tag) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::chdir(folder.c_str()) != 0) _exit(126);
  const int out = ::open((folder + "/" + tag + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open((folder + "/" + tag + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // The window keeps its settings beside the run's files, never in the user's own folder.
  ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  for (const std::string& e : env) {
    const size_t equals = e.find('=');
    if (equals == std::string::npos)
      ::unsetenv(e.c_str());
    else
      ::setenv(e.substr(0, equals).c_str(), e.substr(equals + 1).c_str(), 1);
  }
  std::vector<char*> argv{const_cast<char*>(Program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(Program.c_str(), argv.data());
  _exit(127);
}

// Waits for the child to end; kills it after `seconds`.
Outcome Finish(pid_t child, const std::string& folder, const std::string& tag, int seconds = 20) {
  Outcome outcome;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (status != -1 && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  for (auto [suffix, text] : {std::pair{".out", &outcome.out}, std::pair{".err", &outcome.err}}) {
    const int fd = ::open((folder + "/" + tag + suffix).c_str(), O_RDONLY);
    *text = fd >= 0 ? ReadAll(fd) : "";
    if (fd >= 0) ::close(fd);
  }
  return outcome;
}

Outcome RunProgram(const std::string& folder, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::string& tag = "run") {
  return Finish(Start(folder, args, env, tag), folder, tag);
}

bool WaitForFile(const std::string& path, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!FileExists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

TEST(CommandLineTest, AnswersWithoutADisplayAndSaysWhenItNeedsOne) {
  ASSERT_TRUE(FileExists(Program)) << Program;
  TestFolder folder;
  TestFolder runtime;
  const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                              "XDG_RUNTIME_DIR=" + runtime.Path()};
  std::vector<std::string> unreachableX = noDisplay;
  unreachableX.push_back("QT_QPA_PLATFORM=xcb");
  unreachableX.push_back("DISPLAY=:97");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string outStart;  // what standard output begins with
    std::string err;       // standard error, whole
  };
  const Case cases[] = {
      {{"--help"}, noDisplay, 0, "Usage: quorel [--play] [FILE...]\n", ""},
      {{"-h"}, noDisplay, 0, "Usage: quorel", ""},
      {{"--version"}, noDisplay, 0, "quorel (Quorel) ", ""},
      {{"--bogus"},
       noDisplay,
       2,
       "",
       "quorel: unknown option --bogus\nTry 'quorel --help' for more information.\n"},
      {{"ding.wav"},
       noDisplay,
       1,
       "",
       "quorel: cannot open the window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
      {{},
       noDisplay,
       1,
       "",
       "quorel: cannot open the window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
      {{"--play", "ding.wav"},
       unreachableX,
       1,
       "",
       "quorel: cannot open the window: cannot reach the X display :97\n"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.args.empty() ? std::string("(none)") : c.args[0];
    const Outcome outcome = RunProgram(folder.Path(), c.args, c.env);
    EXPECT_EQ(outcome.status, c.status) << shown;
    EXPECT_EQ(outcome.out.substr(0, c.outStart.size()), c.outStart) << shown;
    if (c.outStart.empty()) {
      EXPECT_EQ(outcome.out, "") << shown;
    }
    EXPECT_EQ(outcome.err, c.err) << shown;
  }
  EXPECT_EQ(runtime.Entries(), std::vector<std::string>{"quorel.lock"}) << "no socket stays behind";
}

TEST(CommandLineTest, FilesGoToTheWindowAndASecondCopyHandsThemToTheRunningOne) {
  ASSERT_TRUE(FileExists(Program)) << Program;
  TestFolder folder;
  TestFolder runtime;
  for (const char* name : {"first.wav", "second.wav", "third.wav"}) WriteMonoWave(folder / name, 30000);
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.Path()};

  const pid_t window = Start(folder.Path(), {"first.wav"}, env, "window");
  ASSERT_GT(window, 0);
  EXPECT_TRUE(WaitForFile(folder / "first.csf")) << "the window's own command line";

  // Relative names are the second copy's: made absolute before they travel.
  TestFolder elsewhere;
  const Outcome second = RunProgram(
      elsewhere.Path(), {"../" + std::filesystem::path(folder.Path()).filename().string() + "/second.wav"},
      env, "second");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(WaitForFile(folder / "second.csf")) << "compressed by the running window";

  const Outcome raise = RunProgram(folder.Path(), {}, env, "raise");
  EXPECT_EQ(raise.status, 0) << raise.err;
  const Outcome third = RunProgram(folder.Path(), {folder / "third.wav"}, env, "third");
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_TRUE(WaitForFile(folder / "third.csf"));

  int status = 0;
  EXPECT_EQ(::waitpid(window, &status, WNOHANG), 0) << "the first copy still runs";
  ASSERT_EQ(::kill(window, SIGTERM), 0);
  ASSERT_EQ(::waitpid(window, &status, 0), window);
}

class OpenFilesTest : public ProgramTest {};

TEST_F(OpenFilesTest, FilesArriveAsADropWithTheirJobAndNoneBringsTheWindowForward) {
  const std::string wave = folder / "ding.wav";
  WriteMonoWave(wave, 3000);
  const std::string compressed = MakeCompressedFile(folder, "speech", 3000);

  app->OpenFiles({wave, compressed}, JobCompress);
  app->OpenFiles({wave}, JobPlay);
  app->OpenFiles({}, JobCompress);
  ProcessPendingEvents();
  const std::vector<CWorkItem*> items = Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::string(items[0]->Item), wave);
  EXPECT_EQ(items[0]->Job, JobCompress);
  EXPECT_EQ(std::string(items[1]->Item), compressed);
  EXPECT_EQ(items[1]->Job, JobDecompress);
  EXPECT_EQ(std::string(items[2]->Item), wave);
  EXPECT_EQ(items[2]->Job, JobPlay);
  EXPECT_TRUE(boxes->Records.empty());
}

// A flood of hand-offs of files that cannot be added, through the real channel, while the box
// that names the first such file is up: they all join that one box, whose list grows and
// says how many more there are; no box opens inside it.
TEST_F(OpenFilesTest, HandOffsThatCannotBeAddedJoinTheBoxAlreadyUp) {
  TestFolder runtime;
  TInstanceChannel channel("quorel", runtime.Path());
  std::string problem;
  ASSERT_EQ(channel.Open({}, problem), TInstanceChannel::TOpenResult::First) << problem;
  channel.Serve([this](const TInstanceRequest& request) { app->OpenFiles(request.Files, request.Kind); });

  constexpr int HandOffs = 200;
  std::atomic<int> handedOver{0};
  auto handOff = [&](int k) {
    TInstanceChannel later("quorel", runtime.Path());
    std::string ignored;
    const std::string missing = folder / ("missing-" + std::to_string(k) + ".wav");
    if (later.Open({JobCompress, {missing}}, ignored) == TInstanceChannel::TOpenResult::HandedOver)
      ++handedOver;
  };
  int deepest = 0;
  boxes->WhileShown = [&](const TMessageBoxRecord&) {
    deepest = std::max(deepest, int(boxes->Records.size()));
    if (boxes->Records.size() != 1) return;
    std::atomic<bool> done{false};
    std::thread flood([&] {
      for (int k = 1; k < HandOffs; ++k) handOff(k);
      done = true;
    });
    // The box's own loop serves the channel meanwhile.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
    flood.join();
    EXPECT_TRUE(finished);
    QTest::qWait(50);  // the last hand-off's drop
  };
  std::thread first([&] { handOff(0); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes->Records.empty(); }, 10000));
  first.join();

  EXPECT_EQ(handedOver.load(), HandOffs);
  ASSERT_EQ(boxes->Records.size(), 1u) << "one box, none inside it";
  EXPECT_EQ(deepest, 1);
  const std::string& text = boxes->Records[0].Text;
  EXPECT_NE(text.find(std::to_string(HandOffs) + " files were not added:"), std::string::npos) << text;
  EXPECT_NE(text.find("missing-0.wav"), std::string::npos) << text;
  EXPECT_NE(text.find("\nand " + std::to_string(HandOffs - 10) + " more"), std::string::npos) << text;
  EXPECT_EQ(boxes->Records[0].Caption, "Cannot open files!");
  EXPECT_TRUE(Items().empty());
}

}  // namespace quorel
