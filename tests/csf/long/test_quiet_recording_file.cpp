// A 54-hour quiet recording at 8 kHz as a real 1.5 GB file through csf: compressed, tested,
// decompressed and compared sample by sample. Its stored Compression is a tiny fraction of
// a byte per sample; the file it gave was once refused as damaged by csf's own -t and
// decompression. About 3.8 GB of temporary space at the peak (the input, the compressed
// file, and -t's scratch copy), so this runs in the optimised test build only.
#include "csf_fixture.h"

#include "test_samples.h"
#include "wave_bytes.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/statvfs.h>

namespace quorel {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t Frames = 1572864000;  // 1,572,864,044 bytes with the header
constexpr std::uint64_t PeakBytes = 3800000000ull;
constexpr size_t Block = size_t(1) << 22;

std::uint64_t FreeBytes(const std::string& path) {
  struct statvfs info;
  return ::statvfs(path.c_str(), &info) == 0 ? std::uint64_t(info.f_bavail) * info.f_frsize : 0;
}

void WriteQuietRecording(const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const Bytes header = testkit::WaveHeader(testkit::WaveFormatPcm, 1, 8000, 8, std::uint32_t(Frames));
  ASSERT_EQ(std::fwrite(header.data(), 1, header.size(), out), header.size());
  Bytes block(Block);
  for (std::uint64_t at = 0; at < Frames; at += Block) {
    const size_t n = size_t(std::min<std::uint64_t>(Block, Frames - at));
    testkit::QuietRecordingSamples(at, block.data(), n, true);
    ASSERT_EQ(std::fwrite(block.data(), 1, n, out), n);
  }
  ASSERT_EQ(std::fclose(out), 0);
}

// The samples of the decoded file against the generator; the count compared.
std::uint64_t CompareWithQuietRecording(const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return 0;
  Bytes got(Block), want(Block);
  std::uint64_t at = 0;
  if (std::fread(got.data(), 1, testkit::WaveHeaderBytes, in) == testkit::WaveHeaderBytes)
    for (;;) {
      const size_t n = std::fread(got.data(), 1, Block, in);
      if (n == 0) break;
      testkit::QuietRecordingSamples(at, want.data(), n, true);
      if (!std::equal(got.begin(), got.begin() + std::ptrdiff_t(n), want.begin())) {
        ADD_FAILURE() << "samples differ in the block from " << at;
        break;
      }
      at += n;
    }
  std::fclose(in);
  return at;
}

TEST_F(CsfTest, ALongQuietRecordingFileCompressesIntoAFileThatDecompresses) {
  const std::uint64_t free = FreeBytes(work);
  // Too little room is a failed set-up, and says so: the test never passes unrun.
  ASSERT_GE(free, PeakBytes) << "needs " << PeakBytes / 1000000 << " MB of temporary space in " << work
                             << ", has " << free / 1000000 << " MB";
  WriteQuietRecording(Path("quiet.wav"));

  const RunResult compressed = Run({"quiet.wav"});
  ASSERT_EQ(compressed.status, 0) << compressed.err;
  EXPECT_EQ(compressed.err, "");
  const RunResult listed = Run({"-l", "quiet.csf"});
  ASSERT_EQ(listed.status, 0);
  const std::vector<std::string> lines = Lines(listed.out);
  ASSERT_EQ(lines.size(), 2u);
  const float percent = std::stof(lines[1].substr(lines[1].find_last_of(' ') + 1));
  EXPECT_LT(percent, 2.5f) << "Compression is not below what the old estimates allowed";

  const RunResult tested = Run({"-t", "quiet.csf"});
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_EQ(tested.out, "quiet.csf: decodes (" + std::to_string(Frames) + " samples)\n");

  fs::remove(Path("quiet.wav"));
  const RunResult decompressed = Run({"quiet.csf"});
  ASSERT_EQ(decompressed.status, 0) << decompressed.err;
  EXPECT_EQ(fs::file_size(Path("quiet.wav")), Frames + testkit::WaveHeaderBytes);
  EXPECT_EQ(CompareWithQuietRecording(Path("quiet.wav")), Frames);
}

}  // namespace

}  // namespace quorel
