// The media device against a real sound server: a private PulseAudio server with a null
// sink of the files' format, started for this process before Qt first looks for a server
// (it looks once per process), and what reached the sink recorded from its monitor.
#include "mediadevice_p.h"
#include "platform/mediadevice.h"
#include "platform/msgtarget.h"
#include "pulse_server.h"
#include "wavefixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace quorel {

namespace {

namespace fs = std::filesystem;
using namespace wavefixture;

constexpr int kRate = 11025;
constexpr std::uint8_t kSilence8 = 0x80;
constexpr int kNoticeTimeoutMs = 10000;

auto* const server = static_cast<testkit::PulseServer*>(
    ::testing::AddGlobalTestEnvironment(new testkit::PulseServer("mci-pulse")));
// The server's runtime folder, where the tests keep their files.
fs::path ServerDir() { return server->Dir(); }

struct Notice {
  WPARAM code;
  LPARAM device;
};

class NoticeTarget : public TMessageTarget {
public:
  void ReceivePostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == MM_MCINOTIFY) notices.push_back({wParam, lParam});
  }
  std::vector<Notice> notices;
};

// Records the sink's monitor into a file while it lives.
class MonitorRecording {
public:
  explicit MonitorRecording(const fs::path& file) : file(file) {
    parec.setStandardOutputFile(QString::fromStdString(file.string()));
    const pid_t parent = getpid();
    parec.setChildProcessModifier([parent] { testkit::KillWithParent(parent); });
    parec.start("parec", {"-d", "testsink.monitor", "--format=u8", "--rate=11025", "--channels=1", "--raw",
                          "--latency-msec=20"});
  }
  ~MonitorRecording() { Stop(); }
  // The recorder takes a moment to start: wait until silence is arriving.
  bool WaitUntilRecording() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
      std::error_code error;
      if (fs::exists(file) && fs::file_size(file, error) > 1000) return true;
      PumpMessages(20);
    }
    return false;
  }
  std::vector<std::uint8_t> Stop() {
    if (parec.state() != QProcess::NotRunning) {
      parec.terminate();
      parec.waitForFinished(5000);
    }
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

private:
  fs::path file;
  QProcess parec;
};

std::vector<std::uint8_t> WithoutSilenceAtTheEnds(std::vector<std::uint8_t> bytes) {
  auto first = bytes.begin();
  while (first != bytes.end() && *first == kSilence8) ++first;
  auto last = bytes.end();
  while (last != first && *(last - 1) == kSilence8) --last;
  return {first, last};
}

// 8-bit samples of a fixed seed; the first and the last are not silence, so that the
// recording can be cut back to exactly the sound.
std::vector<std::uint8_t> Samples(int count) {
  std::mt19937 random(1234);
  std::vector<std::uint8_t> samples(count);
  for (auto& sample : samples) sample = static_cast<std::uint8_t>(random());
  samples.front() = 0x10;
  samples.back() = 0xF0;
  return samples;
}

DWORD Status(UINT device, DWORD item) {
  MCI_STATUS_PARMS status{};
  status.dwItem = item;
  EXPECT_EQ(mciSendCommand(device, MCI_STATUS, MCI_STATUS_ITEM, &status), 0u);
  return status.dwReturn;
}

class MciSound : public ::testing::Test {
protected:
  void SetUp() override { EnsureMessageQueue(); }
  void TearDown() override {
    for (const fs::path& file : files) fs::remove(file);
  }

  fs::path Wave(const std::string& name, std::uint16_t tag, int channels, int rate, int bits,
                const std::vector<std::uint8_t>& data) {
    const fs::path path = ServerDir() / name;
    WriteWave(path, tag, channels, rate, bits, data);
    files.push_back(path);
    return path;
  }

  UINT Open(const fs::path& path) {
    MCI_OPEN_PARMS open{};
    open.lpstrElementName = path.c_str();
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &open), 0u);
    EXPECT_NE(open.wDeviceID, 0u);
    MCI_SET_PARMS set{};
    set.dwTimeFormat = MCI_FORMAT_SAMPLES;
    EXPECT_EQ(mciSendCommand(open.wDeviceID, MCI_SET, MCI_SET_TIME_FORMAT, &set), 0u);
    return open.wDeviceID;
  }

  void Play(UINT device, DWORD flags = MCI_NOTIFY) {
    MCI_PLAY_PARMS play{};
    play.dwCallback = window.Handle();
    ASSERT_EQ(mciSendCommand(device, MCI_PLAY, flags, &play), 0u);
  }

  bool WaitForNotice(int timeoutMs = kNoticeTimeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (window.notices.empty() && clock.elapsed() < timeoutMs) PumpMessages(10);
    return !window.notices.empty();
  }

  void Close(UINT device) {
    MCI_GENERIC_PARMS generic{};
    EXPECT_EQ(mciSendCommand(device, MCI_CLOSE, MCI_WAIT, &generic), 0u);
  }

  NoticeTarget window;
  std::vector<fs::path> files;
};

TEST_F(MciSound, PlayReachesTheServerByteForByteAndNotifiesAtTheEnd) {
  const int frames = 5000;
  const std::vector<std::uint8_t> samples = Samples(frames);
  const fs::path wave = Wave("Some Sound.wav", kFormatPcm, 1, kRate, 8, samples);
  MonitorRecording recording(ServerDir() / "monitor.raw");
  ASSERT_TRUE(recording.WaitUntilRecording()) << "parec did not start";

  const UINT device = Open(wave);
  EXPECT_EQ(Status(device, MCI_STATUS_LENGTH), DWORD{frames});
  EXPECT_EQ(Status(device, MCI_STATUS_POSITION), 0u);
  Play(device);
  EXPECT_EQ(Status(device, MCI_STATUS_MODE), MCI_MODE_PLAY);

  // While it plays, the position only moves forward and stays short of the end; it
  // reaches the end when play is over (the notice may still be in the queue then).
  DWORD last = 0;
  bool moved = false;
  QElapsedTimer clock;
  clock.start();
  while (window.notices.empty() && clock.elapsed() < kNoticeTimeoutMs) {
    const DWORD position = Status(device, MCI_STATUS_POSITION);
    EXPECT_GE(position, last);
    if (Status(device, MCI_STATUS_MODE) == MCI_MODE_PLAY)
      EXPECT_LT(position, DWORD{frames});
    else
      EXPECT_EQ(position, DWORD{frames});
    moved = moved || position > 0;
    last = position;
    PumpMessages(5);
  }
  ASSERT_EQ(window.notices.size(), 1u) << "no completion notice";
  EXPECT_TRUE(moved);
  EXPECT_EQ(window.notices[0].code, MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(window.notices[0].device, LPARAM{device});
  EXPECT_GE(clock.elapsed(), frames * 1000 / kRate - 50) << "the notice came before the sound was played";
  EXPECT_LT(clock.elapsed(), frames * 1000 / kRate + 300) << "the notice came well after the sound";
  EXPECT_EQ(Status(device, MCI_STATUS_POSITION), DWORD{frames});
  EXPECT_EQ(Status(device, MCI_STATUS_MODE), MCI_MODE_STOP);

  PumpMessages(300);  // let the recorder take in the silence after the sound
  const std::vector<std::uint8_t> heard = WithoutSilenceAtTheEnds(recording.Stop());
  EXPECT_EQ(heard.size(), samples.size());
  EXPECT_TRUE(heard == samples) << "the recording differs from the file's samples";
  Close(device);
}

TEST_F(MciSound, StopHoldsThePositionAndAWaitingPlayResumesToTheEnd) {
  const int frames = 6000;
  const UINT device = Open(Wave("stop.wav", kFormatPcm, 1, kRate, 8, Samples(frames)));
  Play(device);
  QElapsedTimer clock;
  clock.start();
  while (Status(device, MCI_STATUS_POSITION) < 1000 && clock.elapsed() < kNoticeTimeoutMs) PumpMessages(5);

  MCI_GENERIC_PARMS generic{};
  ASSERT_EQ(mciSendCommand(device, MCI_STOP, MCI_WAIT, &generic), 0u);
  const DWORD stoppedAt = Status(device, MCI_STATUS_POSITION);
  EXPECT_GE(stoppedAt, 1000u);
  EXPECT_LT(stoppedAt, DWORD{frames});
  EXPECT_EQ(Status(device, MCI_STATUS_MODE), MCI_MODE_STOP);
  EXPECT_FALSE(WaitForNotice(400)) << "a stopped play posts no notice";
  EXPECT_EQ(Status(device, MCI_STATUS_POSITION), stoppedAt);

  // The rest of the sound, waited for.
  clock.restart();
  Play(device, MCI_NOTIFY | MCI_WAIT);
  EXPECT_GE(clock.elapsed(), (frames - stoppedAt) * 1000 / kRate - 50);
  EXPECT_EQ(Status(device, MCI_STATUS_POSITION), DWORD{frames});
  ASSERT_TRUE(WaitForNotice());
  EXPECT_EQ(window.notices[0].code, MCI_NOTIFY_SUCCESSFUL);

  // At the end, play has nothing left to do and is done at once.
  window.notices.clear();
  Play(device);
  ASSERT_TRUE(WaitForNotice(200));
  Close(device);
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_STATUS_POSITION;
  EXPECT_EQ(mciSendCommand(device, MCI_STATUS, MCI_STATUS_ITEM, &status), MCIERR_INVALID_DEVICE_ID);
}

TEST_F(MciSound, ClosingDuringPlayEndsItQuietly) {
  const UINT device = Open(Wave("close.wav", kFormatPcm, 1, kRate, 8, Samples(8000)));
  Play(device);
  PumpMessages(50);
  Close(device);
  EXPECT_FALSE(WaitForNotice(400));
  const UINT next = Open(Wave("next.wav", kFormatPcm, 1, kRate, 8, Samples(100)));
  EXPECT_NE(next, device) << "a closed device's number is not handed out again at once";
  Close(next);
}

// A play on a stream that the user's $PULSE_LATENCY_MSEC makes a few milliseconds long (a
// stream that Qt's sink never filled, so that the server waited for it for ever) still ends
// within a bound: to its end, or as a failure should the server not get it going.
TEST_F(MciSound, APlayTheServerNeverStartsEndsInsteadOfLastingForEver) {
  const UINT device = Open(Wave("stuck.wav", kFormatPcm, 1, kRate, 8, Samples(5000)));
  ASSERT_EQ(setenv("PULSE_LATENCY_MSEC", "20", 1), 0);
  Play(device);
  ASSERT_EQ(unsetenv("PULSE_LATENCY_MSEC"), 0);
  ASSERT_TRUE(WaitForNotice(15000)) << "the play did not end";
  if (window.notices[0].code == MCI_NOTIFY_FAILURE) {
    EXPECT_LT(Status(device, MCI_STATUS_POSITION), 5000u);
  } else {
    EXPECT_EQ(window.notices[0].code, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(Status(device, MCI_STATUS_POSITION), 5000u);
  }
  EXPECT_EQ(Status(device, MCI_STATUS_MODE), MCI_MODE_STOP);
  Close(device);
}

TEST_F(MciSound, OtherSampleFormatsPlayToTheEnd) {
  const struct {
    const char* name;
    std::uint16_t tag;
    int channels;
    int rate;
    int bits;
  } cases[] = {
      {"16-bit stereo 22050 Hz", kFormatPcm, 2, 22050, 16},
      {"24-bit mono 8000 Hz", kFormatPcm, 1, 8000, 24},
      {"32-bit float mono 11025 Hz", kFormatFloat, 1, 11025, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int frames = c.rate / 10;
    // Quiet samples: zero bytes are silence for every signed format.
    const fs::path wave = Wave("format.wav", c.tag, c.channels, c.rate, c.bits,
                               std::vector<std::uint8_t>(frames * c.channels * c.bits / 8, 0));
    window.notices.clear();
    const UINT device = Open(wave);
    EXPECT_EQ(Status(device, MCI_STATUS_LENGTH), DWORD(frames));
    Play(device);
    ASSERT_TRUE(WaitForNotice());
    EXPECT_EQ(window.notices[0].code, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(Status(device, MCI_STATUS_POSITION), DWORD(frames));
    Close(device);
  }
}

TEST_F(MciSound, OpenRefusesAFileItCannotPlay) {
  MCI_OPEN_PARMS open{};
  const fs::path missing = ServerDir() / "missing.wav";
  open.lpstrElementName = missing.c_str();
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &open), MCIERR_FILE_NOT_FOUND);
  const fs::path alaw = Wave("alaw.wav", kFormatALaw, 1, 8000, 8, std::vector<std::uint8_t>(100, 0x55));
  open.lpstrElementName = alaw.c_str();
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &open), MCIERR_INVALID_FILE);
  EXPECT_EQ(open.wDeviceID, 0u);

  // Headers the output cannot take: refused at open, never handed to the sink (a rate of
  // a few hertz made it divide by zero, more than 8 channels made the server refuse).
  const struct {
    const char* what;
    int channels;
    int rate;
  } unsuitable[] = {{"8 Hz", 1, 8}, {"49 Hz", 1, 49}, {"9 channels", 9, 11025}, {"4 MHz", 1, 4000000}};
  for (const auto& c : unsuitable) {
    const fs::path wave =
        Wave("odd.wav", kFormatPcm, c.channels, c.rate, 8, std::vector<std::uint8_t>(90 * c.channels));
    open.lpstrElementName = wave.c_str();
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &open), MCIERR_UNSUITABLE_OUTPUT)
        << c.what;
  }
}

}  // namespace

}  // namespace quorel
