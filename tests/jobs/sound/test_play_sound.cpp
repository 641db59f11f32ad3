// A play job against a real sound server: a private PulseAudio server with a null sink of
// the file's format is started for this process (before the media device first looks for a
// server), the sink's monitor is recorded, and the job is stepped as the scheduler would,
// with the device's end-of-play notice handed to PlayFinished.
#include "general/cerror.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "job_fixture.h"
#include "jobs/jobsettings.h"
#include "platform/mediadevice.h"
#include "platform/msgtarget.h"
#include "pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorel {

namespace {

namespace fs = std::filesystem;

constexpr ulong Rate = 11025;
constexpr byte Silence = 0x80;
constexpr int TimeoutMs = 15000;

[[maybe_unused]] auto* const server =
    ::testing::AddGlobalTestEnvironment(new testkit::PulseServer("jobs-pulse"));

// Records the sink's monitor into a file while it lives.
class MonitorRecording {
public:
  explicit MonitorRecording(const std::string& file) : file(file) {
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      testkit::KillWithParent(parent);
      const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out == -1 || dup2(out, STDOUT_FILENO) == -1) _exit(126);
      execlp("parec", "parec", "-d", "testsink.monitor", "--format=u8", "--rate=11025", "--channels=1",
             "--raw", "--latency-msec=20", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~MonitorRecording() { Stop(); }
  // The recorder takes a moment to start: wait until silence is arriving.
  bool WaitUntilRecording() {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(TimeoutMs)) {
      std::error_code error;
      if (fs::exists(file) && fs::file_size(file, error) > 1000) return true;
      PumpMessages(20);
    }
    return false;
  }
  std::vector<byte> Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    return ReadFile(file);
  }

private:
  std::string file;
  pid_t pid = -1;
};

std::vector<byte> WithoutSilenceAtTheEnds(const std::vector<byte>& bytes) {
  auto first = bytes.begin();
  while (first != bytes.end() && *first == Silence) ++first;
  auto last = bytes.end();
  while (last != first && *(last - 1) == Silence) --last;
  return {first, last};
}

TEST(PlayJobSound, PlaysTheFileToTheServerByteForByteAndEndsByTheNotice) {
  EnsureMessageQueue();
  ErrorNumber = -1;
  TempFolder folder;
  std::vector<byte> samples = TestSamples(Rate / 2, 7);  // half a second
  samples.front() = 0x10;  // not silence, so that the recording can be cut back exactly
  samples.back() = 0xF0;
  const std::string name = folder / "Chime.WAV";
  WriteFile(name, WaveBytes(1, 8, Rate, samples));

  MonitorRecording recording(folder / "monitor.raw");
  ASSERT_TRUE(recording.WaitUntilRecording()) << "parec did not start";

  NoticeTarget window;
  SetPlayNotifyWindow(window.Handle());
  CWorkItem item(name.c_str(), JobPlay);
  ASSERT_EQ(ErrorNumber, -1);
  {
    CWorkRecord record(&item);
    window.record = &record;
    const auto start = std::chrono::steady_clock::now();
    bool end = false;
    int steps = 0;
    while (!end && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(TimeoutMs)) {
      end = record.Work();
      ++steps;
      ASSERT_EQ(ErrorNumber, -1) << "step " << steps << ": " << (ErrorOriginator ? ErrorOriginator : "");
      PumpMessages(5);  // the scheduler's passes, with window messages between them
    }
    ASSERT_TRUE(end) << "the play job did not end";
    EXPECT_EQ(record.PercentDone, 255.0f);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(samples.size() * 1000 / Rate - 50))
        << "the job ended before the sound was played";
    EXPECT_LT(elapsed, std::chrono::milliseconds(samples.size() * 1000 / Rate + 300))
        << "the job ended well after the sound";
    PumpMessages(200);
    window.record = nullptr;
  }
  SetPlayNotifyWindow(nullptr);
  EXPECT_EQ(window.notices, 1) << "the device's notice reaches the play target";

  PumpMessages(300);  // let the last frames reach the monitor
  EXPECT_EQ(WithoutSilenceAtTheEnds(recording.Stop()), samples);
}

}  // namespace

}  // namespace quorel
