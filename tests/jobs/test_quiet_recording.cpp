// A long, mostly silent recording through the compress and decompress jobs. Its stored
// Compression comes out far below what the decompression's average-sized buffers once
// allowed, and the file it gave was refused as damaged. The sound is generated as it is
// read (the input is a sparse file whose reads the file layer's seam fills), so it needs
// no disk space; the compressed and the decompressed files are real.
#include "sound/ccompressedsound.h"
#include "general/cerror.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "general/file.h"
#include "job_fixture.h"

#include <algorithm>
#include <set>
#include <unistd.h>

namespace quorel {

namespace {

// Long enough for the analysis's counts to saturate and Compression to fall below 0.025.
constexpr std::uint64_t QuietFrames = 230000000;
constexpr std::uint64_t Header = testkit::WaveHeaderBytes;

const FileSystemCalls Posix = PosixFileSystemCalls();
std::string GeneratedPath;
std::set<int> GeneratedDescriptors;

int GeneratedOpen(const char* path, int flags, mode_t mode) {
  const int fd = Posix.Open(path, flags, mode);
  if (fd != -1 && GeneratedPath == path) GeneratedDescriptors.insert(fd);
  return fd;
}
int GeneratedClose(int fd) {
  GeneratedDescriptors.erase(fd);
  return Posix.Close(fd);
}
// Reads of the generated file: its header, then the recording's samples.
ssize_t GeneratedRead(int fd, void* buffer, size_t count) {
  if (!GeneratedDescriptors.count(fd)) return Posix.Read(fd, buffer, count);
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  const std::uint64_t end = Header + QuietFrames;
  const size_t n =
      size_t(std::min<std::uint64_t>(count, std::uint64_t(at) < end ? end - std::uint64_t(at) : 0));
  static const std::vector<byte> header =
      testkit::WaveHeader(testkit::WaveFormatPcm, 1, 8000, 8, QuietFrames);
  byte* out = static_cast<byte*>(buffer);
  size_t done = 0;
  for (; done < n && std::uint64_t(at) + done < Header; ++done) out[done] = header[size_t(at) + done];
  if (done < n)
    testkit::QuietRecordingSamples(std::uint64_t(at) + done - Header, out + done, n - done, false);
  ::lseek(fd, off_t(n), SEEK_CUR);
  return ssize_t(n);
}

class QuietRecordingJobs : public JobTest {
protected:
  void SetUp() override {
    JobTest::SetUp();
    GeneratedPath = folder / "quiet.wav";
    WriteFile(GeneratedPath, {});
    ASSERT_EQ(::truncate(GeneratedPath.c_str(), off_t(Header + QuietFrames)), 0);
    FileSystemCalls calls = Posix;
    calls.Open = GeneratedOpen;
    calls.Read = GeneratedRead;
    calls.Close = GeneratedClose;
    SetFileSystemCalls(calls);
  }
  void TearDown() override {
    SetFileSystemCalls(Posix);
    GeneratedDescriptors.clear();
    JobTest::TearDown();
  }
};

TEST_F(QuietRecordingJobs, ALongQuietRecordingCompressesIntoAFileThatDecompresses) {
  const std::string compressed = folder / "quiet.csf";
  {
    CWorkItem item(GeneratedPath.c_str(), JobCompress);
    ASSERT_EQ(ErrorNumber, -1);
    ASSERT_EQ(item.nSamples, QuietFrames);
    CWorkRecord record(&item);
    RunToEnd(record, 1000000);
    ASSERT_EQ(ErrorNumber, -1) << (ErrorOriginator ? ErrorOriginator : "");
    ASSERT_EQ(record.PercentDone, 255.0f);
  }
  {
    CCompressedSound written(compressed.c_str());
    ASSERT_EQ(ErrorNumber, -1);
    EXPECT_LT(written.Compression, 0.025f) << "the sound is too short to show the fault";
    EXPECT_GT(written.Compression, 0.0f);
  }

  // The generated input gives way to the decoded sound (the user's Replace).
  CWorkItem item(compressed.c_str(), JobDecompress);
  ASSERT_EQ(ErrorNumber, -1);
  {
    CWorkRecord record(&item);
    record.Replace = OutputReplace::Existing;
    RunToEnd(record, 2000000);
    ASSERT_EQ(ErrorNumber, -1) << (ErrorOriginator ? ErrorOriginator : "");
    ASSERT_EQ(record.PercentDone, 255.0f);
  }
  SetFileSystemCalls(Posix);
  GeneratedPath.clear();  // the file at its name is the decoded one now

  // Every sample, read back in large blocks.
  FILE* decoded = std::fopen((folder / "quiet.wav").c_str(), "rb");
  ASSERT_NE(decoded, nullptr);
  std::vector<byte> got(1 << 22), want(got.size());
  ASSERT_EQ(std::fread(got.data(), 1, Header, decoded), Header);
  std::uint64_t at = 0;
  bool same = true;
  while (same) {
    const size_t n = std::fread(got.data(), 1, got.size(), decoded);
    if (n == 0) break;
    testkit::QuietRecordingSamples(at, want.data(), n, false);
    same = std::equal(got.begin(), got.begin() + std::ptrdiff_t(n), want.begin());
    EXPECT_TRUE(same) << "samples differ in the block from " << at;
    at += n;
  }
  std::fclose(decoded);
  EXPECT_EQ(at, QuietFrames);
}

}  // namespace

}  // namespace quorel
