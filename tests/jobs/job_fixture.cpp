#include "job_fixture.h"

#include "general/cerror.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "jobs/jobsettings.h"
#include "platform/mediadevice.h"

namespace quorel {

namespace {
// Every job test plays through the platform's media device (scripted or real), as the
// program does; the jobs library itself starts with none.
[[maybe_unused]] const bool MediaDeviceSet = (SetMediaDevice(mciSendCommand), true);
}  // namespace

std::vector<byte> WriteMonoWave(const std::string& path, ulong frames, ulong rate) {
  const std::vector<byte> bytes = WaveBytes(1, 8, rate, TestSamples(frames));
  WriteFile(path, bytes);
  return bytes;
}

int RunToEnd(CWorkRecord& record, int maxSteps) {
  for (int steps = 1; steps <= maxSteps; ++steps)
    if (record.Work() || ErrorNumber != -1) return steps;
  ADD_FAILURE() << "the job did not end within " << maxSteps << " steps";
  return maxSteps;
}

namespace {
std::string RunJob(const std::string& input, uchar job) {
  CWorkItem item(input.c_str(), job);
  EXPECT_EQ(ErrorNumber, -1) << "item for " << input;
  std::string output;
  {
    CWorkRecord record(&item);
    EXPECT_EQ(ErrorNumber, -1);
    // Round trips decompress over the very file they started from.
    record.Replace = OutputReplace::Existing;
    output = record.OFileName;
    RunToEnd(record);
    EXPECT_EQ(ErrorNumber, -1) << (ErrorOriginator ? ErrorOriginator : "");
    EXPECT_EQ(record.PercentDone, 255.0f);
  }
  return output;
}
}  // namespace

std::string CompressFile(const std::string& wavePath) { return RunJob(wavePath, JobCompress); }

std::string DecompressFile(const std::string& csfPath) { return RunJob(csfPath, JobDecompress); }

void NoticeTarget::ReceivePostedMessage(UINT message, WPARAM, LPARAM lParam) {
  if (message != MM_MCINOTIFY) return;
  ++notices;
  if (record && LOWORD(lParam) == record->wDeviceID) record->PlayFinished();
}

void JobTest::SetUp() { ErrorNumber = -1; }

void JobTest::TearDown() { ErrorNumber = -1; }

}  // namespace quorel
