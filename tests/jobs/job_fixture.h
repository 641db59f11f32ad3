// Shared by the job tests: a fresh temporary folder per test, sound files written byte by
// byte (independently of the sound file classes, with the helpers of tests/common), and
// helpers that run work records.
#pragma once

#include "general/cdef.h"
#include "file_bytes.h"
#include "platform/msgtarget.h"
#include "temp_folder.h"
#include "test_samples.h"
#include "wave_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorel {

class CWorkRecord;

// A fresh folder, removed with everything in it at destruction.
class TempFolder : public testkit::TempFolder {
public:
  TempFolder() : testkit::TempFolder("quorel-jobs") {}
};

// 8-bit samples that vary enough for the compressor: a slow wave with seeded noise.
inline std::vector<byte> TestSamples(ulong frames, unsigned seed = 1) {
  return testkit::SlowWaveSamples(frames, seed);
}

// A canonical PCM WAVE file (44-byte header) holding `data` as it stands.
inline std::vector<byte> WaveBytes(ushort channels, ushort bits, ulong rate, const std::vector<byte>& data) {
  return testkit::WaveFileBytes(testkit::WaveFormatPcm, channels, rate, bits, data);
}
inline void WriteFile(const std::string& path, const std::vector<byte>& bytes) {
  ASSERT_TRUE(testkit::WriteBytes(path, bytes)) << path;
}
inline std::vector<byte> ReadFile(const std::string& path) { return testkit::ReadBytes(path); }
using testkit::Exists;

// Writes an 8-bit mono wave file of TestSamples(frames); returns its bytes.
std::vector<byte> WriteMonoWave(const std::string& path, ulong frames, ulong rate = 11025);

// Steps the record until Work returns 1 or an error is pending; returns the steps taken.
// Fails the test when maxSteps pass without an end.
int RunToEnd(CWorkRecord& record, int maxSteps = 100000);

// Compresses wavePath into "<same name>.csf" beside it with a work record; fails the test
// unless the job completes. Returns the output's name.
std::string CompressFile(const std::string& wavePath);

// Decompresses csfPath into "<same name>.wav" beside it, likewise.
std::string DecompressFile(const std::string& csfPath);

// Stands for the main window of a play: counts the media device's notices and hands the
// running play's own to its record (PlayFinished).
class NoticeTarget : public TMessageTarget {
public:
  void ReceivePostedMessage(UINT message, WPARAM, LPARAM lParam) override;
  CWorkRecord* record = nullptr;
  int notices = 0;
};

// Clears any pending error before and after each test.
class JobTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  TempFolder folder;
};

}  // namespace quorel
