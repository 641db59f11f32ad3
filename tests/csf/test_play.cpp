// -p against a real sound server of its own (a PulseAudio server with a null sink): a wave
// file and a compressed file both reach the sink with exactly their samples, one after
// the other, and the compressed file's scratch copy is gone afterwards. Each play ends when
// its sound ends, also on a sink that renders ahead and takes back what a new stream replaces.
#include "csf_fixture.h"
#include "leftovers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace quorel {

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;
constexpr int Rate = 8000;
constexpr std::uint8_t Silence = 0x80;
// parec takes a moment to start recording; the play starts once this much has arrived.
constexpr size_t RecordingStarted = 1000;

// The platform suite's script, beside this suite's folder.
std::string ServerScript() {
  return (fs::path(QUOREL_TEST_DATA_DIR).parent_path().parent_path() / "platform" / "pulse-test-server")
      .string();
}

size_t Count(const Bytes& haystack, const Bytes& needle) {
  size_t found = 0;
  for (auto at = haystack.begin();
       (at = std::search(at, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++at)
    ++found;
  return found;
}

class CsfPlayTest : public CsfTest {
protected:
  void SetUp() override {
    CsfTest::SetUp();
    if (std::system("command -v pulseaudio >/dev/null 2>&1 && command -v parec >/dev/null 2>&1") != 0)
      FAIL() << "pulseaudio and parec are missing (scripts/install-deps installs them)";
    server = root + "/pulse";
    fs::create_directory(server);
    fs::permissions(server, fs::perms::owner_all);
    const std::string start = ServerScript() + " start '" + server + "' " + std::to_string(Rate) + " 1 u8" +
                              (rewinds ? " rewinds" : "");
    testkit::Leftovers::Server(server);
    ASSERT_EQ(std::system(start.c_str()), 0);
    started = true;
    env = {"XDG_RUNTIME_DIR=" + server, "PULSE_SERVER=unix:" + server + "/pulse/native"};
  }
  void TearDown() override {
    if (recorder > 0) {
      ::kill(recorder, SIGTERM);
      ::waitpid(recorder, nullptr, 0);
    }
    if (started) std::system((ServerScript() + " stop '" + server + "'").c_str());
    if (!server.empty()) testkit::Leftovers::ForgetServer(server);
    CsfTest::TearDown();
  }

  void StartRecording() {
    recording = root + "/recording.raw";
    const pid_t parent = ::getpid();
    recorder = ::fork();
    if (recorder == 0) {
      testkit::KillWithParent(parent);
      for (const std::string& setting : env) ::putenv(::strdup(setting.c_str()));
      std::freopen(recording.c_str(), "w", stdout);
      ::execlp("parec", "parec", "-d", "testsink.monitor", "--format=u8",
               ("--rate=" + std::to_string(Rate)).c_str(), "--channels=1", "--raw", "--latency-msec=20",
               nullptr);
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const auto recorded = [&] {
      std::error_code error;
      const auto size = fs::file_size(recording, error);  // (uintmax_t)-1 on an error
      return error ? 0 : size;
    };
    while (std::chrono::steady_clock::now() < deadline && recorded() < RecordingStarted)
      std::this_thread::sleep_for(20ms);
    ASSERT_GE(recorded(), RecordingStarted) << "parec did not start";
  }

  // The recorder lags behind the sink by its latency, more on a busy machine: it stops once
  // `copies` copies of `samples` have arrived (or after 20 s).
  Bytes StopRecording(const Bytes& samples, size_t copies) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && Count(ReadBytes(recording), samples) < copies)
      std::this_thread::sleep_for(20ms);
    ::kill(recorder, SIGTERM);
    ::waitpid(recorder, nullptr, 0);
    recorder = -1;
    return ReadBytes(recording);
  }

  std::string server, recording;
  std::vector<std::string> env;
  pid_t recorder = -1;
  bool started = false;
  bool rewinds = false;  // the sink as the module makes it by default
};

// A server that stops answering in the middle of a play (stopped, not gone: its connection
// stays open) fails that file within seconds; between its reports the client library's clock
// runs on by itself, and that clock alone once kept the play going for ever.
TEST_F(CsfPlayTest, AServerThatStopsAnsweringMidPlayFailsTheFile) {
  WriteWave(Path("long.wav"), TestSamples(20 * Rate, 3), 1, 8, Rate);
  const pid_t play = Start({"-p", "long.wav"}, env);
  std::this_thread::sleep_for(1s);
  const Bytes pidText = ReadBytes(server + "/pulse/pid");
  const pid_t serverPid = std::stoi(std::string(pidText.begin(), pidText.end()));
  ASSERT_EQ(::kill(serverPid, SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    for (int waited = 0; waited < 300 && !ended; ++waited) std::this_thread::sleep_for(100ms);
    if (!ended) ::kill(play, SIGKILL);
  });
  const RunResult played = Wait(play);
  ended = true;
  watchdog.join();
  ::kill(serverPid, SIGCONT);

  EXPECT_EQ(played.status, 1) << played.out << played.err;
  EXPECT_EQ(played.err, "csf: long.wav: cannot play: no sound output (is a sound server running?)\n");
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 15s) << "the play outlasted the server by far";
}

// Over the project's test sink, which takes nothing back, and a null sink as the module makes
// it by default (what a machine without a sound card plays to): that one renders up to 2 s of
// silence ahead, and a play that it did not take back over started and ended that much late.
class CsfPlayEndsInTimeTest : public CsfPlayTest, public ::testing::WithParamInterface<bool> {
protected:
  CsfPlayEndsInTimeTest() { rewinds = GetParam(); }
};

TEST_F(CsfPlayTest, PlaysWaveAndCompressedFilesToTheSoundServer) {
  Bytes samples = TestSamples(6000, 5);
  samples.front() = samples.back() = 200;  // not silence, so the ends can be found
  WriteWave(Path("a.wav"), samples, 1, 8, Rate);
  ASSERT_EQ(Run({"-q", "-o", "b.csf", "a.wav"}).status, 0);
  const auto before = WorkFiles();

  ASSERT_NO_FATAL_FAILURE(StartRecording());
  RunResult played = Run({"-p", "a.wav", "b.csf"}, env);
  const Bytes recorded = StopRecording(samples, 2);

  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out, "a.wav: played (0.8 s)\nb.csf: played\n");
  EXPECT_EQ(played.err, "");
  EXPECT_EQ(Count(recorded, samples), 2u) << "each file's samples, byte for byte";
  EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(), [](std::uint8_t s) { return s != Silence; }),
            2 * std::count_if(samples.begin(), samples.end(), [](std::uint8_t s) { return s != Silence; }))
      << "and nothing else";
  EXPECT_EQ(WorkFiles(), before);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

// A sound server that goes away in the middle of a play fails that file; it is not "played".
TEST_F(CsfPlayTest, AServerThatGoesAwayMidPlayFailsTheFile) {
  WriteWave(Path("long.wav"), TestSamples(20 * Rate, 3), 1, 8, Rate);
  ASSERT_NO_FATAL_FAILURE(StartRecording());
  const pid_t play = Start({"-p", "long.wav"}, env);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const auto sounding = [&] {
    const Bytes recorded = ReadBytes(recording);
    return std::count_if(recorded.begin(), recorded.end(), [](std::uint8_t s) { return s != Silence; }) > 800;
  };
  while (std::chrono::steady_clock::now() < deadline && !sounding()) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(sounding()) << "the play did not reach the server";
  std::system((ServerScript() + " stop '" + server + "'").c_str());
  started = false;
  const RunResult played = Wait(play);

  EXPECT_EQ(played.status, 1) << played.out << played.err;
  EXPECT_EQ(played.out, "");
  // Which the device sees first, the failure notice or the stopped sink, decides the
  // reason's words ("no sound output" or "the sound stopped before its end"); either way the
  // file fails with its name.
  EXPECT_NE(played.err.find("csf: long.wav: cannot play: "), std::string::npos) << played.err;
  EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

TEST_P(CsfPlayEndsInTimeTest, EachPlayEndsWithItsSoundAndTheSinkGetsItsEnd) {
  Bytes samples = TestSamples(Rate / 2, 9);  // half a second
  samples.front() = samples.back() = 200;
  WriteWave(Path("a.wav"), samples, 1, 8, Rate);

  // With nobody listening, as on a machine without a sound card (a recorder's latency is the
  // sink's too, and a short one keeps it from rendering far ahead).
  const auto start = std::chrono::steady_clock::now();
  const RunResult played = Run({"-p", "-q", "a.wav", "a.wav"}, env);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(played.status, 0) << played.err;
  // Each play within 0.3 s of its sound's end, and half a second for csf to start.
  EXPECT_LT(elapsed, 2 * (500ms + 300ms) + 500ms);

  // The end of each play reached the sink, with no long silence between them. (A sink that
  // takes back may lose the first frames of a play from its monitor, which cannot take back
  // what it gave out; never the last.)
  const Bytes end(samples.end() - Rate / 10, samples.end());
  ASSERT_NO_FATAL_FAILURE(StartRecording());
  const RunResult again = Run({"-p", "-q", "a.wav", "a.wav"}, env);
  const Bytes recorded = StopRecording(end, 2);
  EXPECT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(Count(recorded, end), 2u);
  const auto first = std::search(recorded.begin(), recorded.end(), end.begin(), end.end());
  const auto second = std::search(first + 1, recorded.end(), end.begin(), end.end());
  EXPECT_LT(second - first, std::ptrdiff_t(samples.size() + 3 * Rate / 10)) << "silence between the plays";
}

INSTANTIATE_TEST_SUITE_P(Sinks, CsfPlayEndsInTimeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& sink) {
                           return sink.param ? "OnASinkThatTakesBack" : "OnTheTestSink";
                         });
}  // namespace

}  // namespace quorel
