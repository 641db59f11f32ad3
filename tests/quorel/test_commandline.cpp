// The program's command line: --help and --version without a display, usage errors, one line
// and status 1 without a display; files named on it land in the window's list as a drop would
// put them there; a second copy hands its files to the running window and ends. The real
// program runs (offscreen) with a runtime folder of its own.
#include "quorel_fixture.h"

#include "commandline.h"
#include "cmainwin.h"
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

// Stops at the end of the file and on a read error alike, returning what came before.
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
  // With WNOHANG, waitpid returns 0 while the child still runs, so this polls every 10 ms until
  // the child ends or the deadline passes.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      // Replaces the status of the killed child, so that the outcome keeps its -1. A child ended
      // by some other signal also keeps -1, because WIFEXITED is false for it.
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (status != -1 && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  // The output is read from files after the child has ended. With pipes, a child that wrote a lot
  // could block on a full pipe while the loop above waits for it.
  for (auto [suffix, text] : {std::pair{".out", &outcome.out}, std::pair{".err", &outcome.err}}) {
    const int fd = ::open((folder + "/" + tag + suffix).c_str(), O_RDONLY);
    *text = fd >= 0 ? ReadAll(fd) : "";
    if (fd >= 0) ::close(fd);
  }
  return outcome;
}

// Runs may share a tag when they follow one another: Finish has read both files before the next
// Start truncates them.
Outcome RunProgram(const std::string& folder, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::string& tag = "run") {
  return Finish(Start(folder, args, env, tag), folder, tag);
}

// Returns as soon as the name exists, which does not mean that the file is completely written.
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
      {{"--help"}, noDisplay, 0, "Usage: quorel [--play | --compress] [FILE...]\n", ""},
      {{"-h"}, noDisplay, 0, "Usage: quorel", ""},
      {{"--version"}, noDisplay, 0, "quorel (Quorel) ", ""},
      {{"--bogus"},
       noDisplay,
       2,
       "",
       "quorel: unknown option --bogus\nTry 'quorel --help' for more information.\n"},
      {{"--compress", "--play", "ding.wav"},
       noDisplay,
       2,
       "",
       "quorel: --play and --compress cannot be used together\nTry 'quorel --help' for more information.\n"},
      {{"--compress", "ding.wav"},
       noDisplay,
       1,
       "",
       "quorel: cannot open the window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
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

  // Started without Finish, because this copy has to keep running while the others come and go.
  const pid_t window = Start(folder.Path(), {"first.wav"}, env, "window");
  // Guards the kill at the end: a failed fork gives -1, and kill with -1 signals every process the
  // user may signal.
  ASSERT_GT(window, 0);
  // Also sets the order: once this file exists the first copy is up and working, so the next one
  // finds a running window.
  EXPECT_TRUE(WaitForFile(folder / "first.csf")) << "the window's own command line";

  // Relative names are the second copy's: made absolute before they travel.
  TestFolder elsewhere;
  // The path climbs out of one temporary folder into the other, so both must have the same parent
  // folder.
  const Outcome second = RunProgram(
      elsewhere.Path(), {"../" + std::filesystem::path(folder.Path()).filename().string() + "/second.wav"},
      env, "second");
  // A copy that stayed open as a window of its own would be killed after 20 seconds and give -1
  // here.
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(WaitForFile(folder / "second.csf")) << "compressed by the running window";

  // With no files there is nothing to hand over, yet the copy must still find the running window
  // and end with 0.
  const Outcome raise = RunProgram(folder.Path(), {}, env, "raise");
  EXPECT_EQ(raise.status, 0) << raise.err;
  const Outcome third = RunProgram(folder.Path(), {folder / "third.wav"}, env, "third");
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_TRUE(WaitForFile(folder / "third.csf"));

  int status = 0;
  EXPECT_EQ(::waitpid(window, &status, WNOHANG), 0) << "the first copy still runs";
  // Only the end of the process is awaited; its status is not checked, so an exit and a death by
  // the signal both pass.
  ASSERT_EQ(::kill(window, SIGTERM), 0);
  ASSERT_EQ(::waitpid(window, &status, 0), window);
}

class OpenFilesTest : public ProgramTest {};

TEST_F(OpenFilesTest, FilesArriveAsADropWithTheirJobAndNoneBringsTheWindowForward) {
  const std::string wave = folder / "ding.wav";
  WriteMonoWave(wave, 3000);
  // Leaves only speech.csf of this pair, as the helper removes the wave it was made from.
  const std::string compressed = MakeCompressedFile(folder, "speech", 3000);

  // Both files are given the same job, but the compressed one must be listed for decompression, as
  // checked below.
  app->OpenFiles({wave, compressed}, JobCompress);
  app->OpenFiles({wave}, JobPlay);
  // An empty list must add no entry, which is why three are expected and not four.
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

// --compress: the file manager's hidden "Compress with Quorel", which GIO may run on a
// double-click. The files are named in a question; only Compress adds them.
class CompressQuestionTest : public ProgramTest {
protected:
  // What the entry point does with the command line `quorel ARGS...` on a fresh start.
  void StartWith(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>("quorel")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    StartOptions options;
    std::string problem;
    ASSERT_EQ(ParseStartOptions(int(argv.size()), argv.data(), options, problem), StartAction::Run)
        << problem;
    app->OpenRequested(options.files, RequestKind(options));
  }
  // Passes until the work list is idle and nothing more is to be asked.
  // (A pass that asks leaves the added files to the events after it, hence the second pass.)
  void Settle() {
    PassUntil([&] { return !Pass() && app->UnfinishedCount() == 0 && !Pass(); });
  }
  std::vector<std::string> ItemNames() const {
    std::vector<std::string> names;
    for (const CWorkItem* item : Items()) names.push_back(item->Item);
    return names;
  }
};

TEST_F(CompressQuestionTest, AFreshStartAsksAndOnlyCompressWritesAFile) {
  struct Case {
    std::vector<int> answers;  // none: Escape (the recorder's OK is no button of the question)
    bool compressed;
  };
  const Case cases[] = {{{IDCANCEL}, false}, {{}, false}, {{AnswerCompress}, true}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string wave = folder / ("ding" + std::to_string(n++) + ".wav");
    const std::string output = wave.substr(0, wave.size() - 4) + ".csf";
    WriteMonoWave(wave, 3000);
    const std::vector<byte> original = ReadBytes(wave);
    boxes->Records.clear();
    boxes->Answers = c.answers;
    StartWith({"--compress", wave});
    ProcessPendingEvents();
    EXPECT_TRUE(Items().empty()) << "nothing is added before the answer";
    Settle();
    ASSERT_EQ(boxes->Records.size(), 1u) << wave;
    const TMessageBoxRecord& box = boxes->Records[0];
    EXPECT_EQ(box.Caption, "Compress with Quorel?");
    EXPECT_EQ(box.Text,
              "Compress 1 file with Quorel? It is written beside itself as a .csf file; the original is "
              "kept.\n\n" +
                  wave);
    EXPECT_EQ(box.Buttons, (std::vector<std::string>{"&Compress", "Cancel"}));
    EXPECT_EQ(box.EscapeId, IDCANCEL);
    EXPECT_EQ(box.DefaultId, IDCANCEL) << "Enter cancels";
    EXPECT_EQ(box.Owner, main->HWindow);
    EXPECT_EQ(ReadBytes(wave), original);
    if (c.compressed) {
      ASSERT_EQ(ItemNames(), std::vector<std::string>{wave});
      EXPECT_EQ(Items()[0]->Status, StatusFinished);
      EXPECT_TRUE(FileExists(output));
    } else {
      EXPECT_TRUE(Items().empty());
      EXPECT_FALSE(FileExists(output));
      EXPECT_NE(app->MainWin(), nullptr) << "the window stays open, empty";
    }
  }
}

TEST_F(CompressQuestionTest, ManyFilesAreNamedUpToTenThenCounted) {
  std::vector<std::string> args{"--compress"};
  for (int i = 1; i <= 12; ++i) args.push_back(folder / ("take" + std::to_string(i) + ".wav"));
  boxes->Answers = {IDCANCEL};
  StartWith(args);
  Settle();
  ASSERT_EQ(boxes->Records.size(), 1u);
  std::string expected =
      "Compress 12 files with Quorel? Each is written beside itself as a .csf file; the originals are "
      "kept.\n";
  for (int i = 1; i <= 10; ++i) expected += "\n" + args[size_t(i)];
  expected += "\nand 2 more";
  EXPECT_EQ(boxes->Records[0].Text, expected);
}

// The real program, started as a later copy with --compress, hands its files to this one over
// the real channel: they are asked about too, and while one question is up further ones join
// the next question instead of opening inside it.
TEST_F(CompressQuestionTest, AHandOffAsksTooAndQuestionsNeverNest) {
  ASSERT_TRUE(FileExists(Program)) << Program;
  TestFolder runtime;
  TInstanceChannel channel("quorel", runtime.Path());
  std::string problem;
  ASSERT_EQ(channel.Open(TInstanceRequest{}, problem), TInstanceChannel::TOpenResult::First) << problem;
  channel.Serve([this](const TInstanceRequest& request) { app->OpenRequested(request.Files, request.Kind); });
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.Path()};
  const std::string first = folder / "first.wav", second = folder / "second.wav",
                    third = folder / "third.wav";
  for (const std::string& wave : {first, second, third}) WriteMonoWave(wave, 3000);

  // A later copy, its channel served by this event loop until it has ended.
  auto handOff = [&](const std::vector<std::string>& args, const std::string& tag) {
    const pid_t child = Start(folder.Path(), args, env, tag);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << tag << " did not end";
        return;
      }
      ProcessPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tag << ": " << status;
  };

  size_t shownWhileUp = 0;
  boxes->WhileShown = [&](const TMessageBoxRecord&) {
    if (boxes->Records.size() != 1) return;
    handOff({"--compress", second}, "second");
    handOff({"--compress", third, second}, "third");
    shownWhileUp = boxes->Records.size();
  };
  boxes->Answers = {IDCANCEL, AnswerCompress};
  handOff({"--compress", first}, "first");
  Settle();

  EXPECT_EQ(shownWhileUp, 1u) << "no box opened inside the question";
  ASSERT_EQ(boxes->Records.size(), 2u);
  EXPECT_NE(boxes->Records[0].Text.find("\n" + first), std::string::npos) << boxes->Records[0].Text;
  EXPECT_EQ(boxes->Records[1].Text,
            "Compress 2 files with Quorel? Each is written beside itself as a .csf file; the originals are "
            "kept.\n\n" +
                second + "\n" + third);
  EXPECT_EQ(ItemNames(), (std::vector<std::string>{second, third}));
  EXPECT_FALSE(FileExists(folder / "first.csf")) << "cancelled";
  EXPECT_TRUE(FileExists(folder / "second.csf"));
  EXPECT_TRUE(FileExists(folder / "third.csf"));
}

}  // namespace quorel
