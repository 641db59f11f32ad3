#include "job_fixture.h"

#include "cerror.h"
#include "cworkitem.h"
#include "cworkrecord.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "quorel-jobs-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::vector<std::string> TempFolder::Entries(const std::string& sub) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(sub.empty() ? path : path + "/" + sub))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<byte> TestSamples(ulong frames, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<byte> samples(frames);
  for (ulong i = 0; i < frames; ++i) {
    const int value = 128 + int(70 * std::sin(double(i) * 0.031)) + noise(random);
    samples[i] = byte(std::clamp(value, 0, 255));
  }
  return samples;
}

namespace {
void Put16(std::vector<byte>& out, unsigned v) {
  out.push_back(byte(v));
  out.push_back(byte(v >> 8));
}
void Put32(std::vector<byte>& out, ulong v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<byte>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
}  // namespace

std::vector<byte> WaveBytes(ushort channels, ushort bits, ulong rate, const std::vector<byte>& data) {
  const unsigned frameBytes = unsigned((bits + 7) / 8) * channels;
  std::vector<byte> out;
  PutTag(out, "RIFF");
  Put32(out, ulong(36 + data.size()));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, channels);
  Put32(out, rate);
  Put32(out, rate * frameBytes);
  Put16(out, frameBytes);
  Put16(out, bits);
  PutTag(out, "data");
  Put32(out, ulong(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

void WriteFile(const std::string& path, const std::vector<byte>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::vector<byte> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<byte>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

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

void JobTest::SetUp() { ErrorNumber = -1; }

void JobTest::TearDown() { ErrorNumber = -1; }
