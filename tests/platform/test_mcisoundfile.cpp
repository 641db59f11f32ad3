/*
 * Writes small wave files with known bytes into a temporary folder and checks what MciSoundFile
 * reads back from them. A file is opened first; reading and seeking then count in frames, where a
 * frame is one sample for each channel. The tests cover the conversion of sample formats, the
 * limits of seeking, a header that promises more data than there is, and the error given for
 * unusable paths.
 */
#include "mcisoundfile.h"
#include "platform/mediadevice.h"
#include "leftovers.h"
#include "wavefixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorel {

namespace {

namespace fs = std::filesystem;

using namespace wavefixture;

class MciSoundFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/mcisoundfile-XXXXXX";
    // A failure here skips the test body but not TearDown, which sees the empty dir and leaves at
    // once.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    testkit::Leftovers::Folder(dir);
  }
  void TearDown() override {
    if (dir.empty()) return;
    fs::remove_all(dir);
    testkit::Leftovers::ForgetFolder(dir);
  }
  fs::path dir;
};

// One stored format and the bytes expected from Read. The two byte lists differ in length when
// samples are widened.
struct ConversionCase {
  const char* name;
  std::uint16_t formatTag;
  int channels;
  int bits;
  std::vector<std::uint8_t> data;  // as stored in the file
  MciSoundFile::SampleKind kind;
  std::vector<std::uint8_t> expected;  // as handed to the output (little-endian host)
};

// Lays out the low width bytes of each word, lowest byte first, as wave files store them: 0x000001
// with width 3 gives 01 00 00.
std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint32_t> words, int width) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : words) PutLe(out, w, width);
  return out;
}

TEST_F(MciSoundFileTest, EachPcmWidthComesInAFormatTheOutputTakes) {
  using Kind = MciSoundFile::SampleKind;
  const float half = 0.5f, minusOne = -1.0f;
  std::uint32_t halfBits, minusOneBits;
  // Copies the bit patterns so that floats can go through Bytes like integers: 0.5 is 0x3F000000
  // and -1.0 is 0xBF800000.
  std::memcpy(&halfBits, &half, 4);
  std::memcpy(&minusOneBits, &minusOne, 4);
  // The 24-bit row shows the widening: a sample moves up by eight bits, so 0x000001 becomes
  // 0x00000100 and 0x800000 becomes 0x80000000, which keeps the sign in the top bit.
  const std::vector<ConversionCase> cases = {
      {"8-bit mono, every byte kept",
       kFormatPcm,
       1,
       8,
       {0x00, 0x7F, 0x80, 0x81, 0xFF},
       Kind::UInt8,
       {0x00, 0x7F, 0x80, 0x81, 0xFF}},
      {"8-bit stereo", kFormatPcm, 2, 8, {0x01, 0xFE, 0x40, 0xC0}, Kind::UInt8, {0x01, 0xFE, 0x40, 0xC0}},
      {"16-bit stereo", kFormatPcm, 2, 16, Bytes({0x8000, 0x7FFF, 0x0001, 0xFFFF}, 2), Kind::Int16,
       Bytes({0x8000, 0x7FFF, 0x0001, 0xFFFF}, 2)},
      {"24-bit mono, widened to 32 bits", kFormatPcm, 1, 24, Bytes({0x800000, 0x7FFFFF, 0x000001}, 3),
       Kind::Int32, Bytes({0x80000000u, 0x7FFFFF00u, 0x00000100u}, 4)},
      {"32-bit, three channels", kFormatPcm, 3, 32, Bytes({0x80000000u, 0x7FFFFFFFu, 0x12345678u}, 4),
       Kind::Int32, Bytes({0x80000000u, 0x7FFFFFFFu, 0x12345678u}, 4)},
      {"32-bit float", kFormatFloat, 1, 32, Bytes({halfBits, minusOneBits}, 4), Kind::Float,
       Bytes({halfBits, minusOneBits}, 4)},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "sound.wav";
    WriteWave(path, c.formatTag, c.channels, 8000, c.bits, c.data);
    MciSoundFile file;
    ASSERT_EQ(file.Open(path.c_str()), 0u);
    EXPECT_EQ(file.Rate(), 8000);
    EXPECT_EQ(file.Channels(), c.channels);
    EXPECT_EQ(file.Kind(), c.kind);
    // Counted from the stored size, not the output size. Eight bytes of 16-bit stereo are 8 / (2 *
    // 16 / 8) = 2 frames, and nine bytes of 24-bit mono are 3.
    const std::int64_t frames = static_cast<std::int64_t>(c.data.size()) / (c.channels * c.bits / 8);
    EXPECT_EQ(file.Frames(), frames);
    // Room for four frames more than the file holds, because the read below asks for that many.
    // The 0xAA filling makes bytes that Read failed to write show up in the comparison.
    std::vector<std::uint8_t> out((frames + 4) * file.BytesPerFrame(), 0xAA);
    ASSERT_EQ(file.Read(out.data(), frames + 4), frames);
    out.resize(frames * file.BytesPerFrame());
    EXPECT_EQ(out, c.expected);
    // At the end of the data Read returns 0, which is how callers know to stop.
    EXPECT_EQ(file.Read(out.data(), 1), 0);
  }
}

TEST_F(MciSoundFileTest, SeekStartsReadingAtThatFrame) {
  std::vector<std::uint8_t> data(100);
  // In 8-bit mono a frame is one byte, so each byte's value is its own frame number and shows
  // where reading began.
  for (int i = 0; i < 100; ++i) data[i] = static_cast<std::uint8_t>(i);
  const fs::path path = dir / "ramp.wav";
  WriteWave(path, kFormatPcm, 1, 11025, 8, data);
  MciSoundFile file;
  ASSERT_EQ(file.Open(path.c_str()), 0u);
  ASSERT_TRUE(file.Seek(60));
  std::uint8_t out[10];
  ASSERT_EQ(file.Read(out, 10), 10);
  EXPECT_EQ(out[0], 60);
  EXPECT_EQ(out[9], 69);
  // Frame 100 is just past the last one and is a valid place to stand, with nothing left to read.
  // Frame 101 and negative frames are refused.
  EXPECT_TRUE(file.Seek(100));
  EXPECT_EQ(file.Read(out, 10), 0);
  EXPECT_FALSE(file.Seek(101));
  EXPECT_FALSE(file.Seek(-1));
}

TEST_F(MciSoundFileTest, DataChunkLongerThanTheFileReadsOnlyWhatIsThere) {
  const fs::path path = dir / "cut.wav";
  // The last argument is the data length claimed by the header, far above the 300 bytes really
  // written.
  WriteWave(path, kFormatPcm, 1, 11025, 8, std::vector<std::uint8_t>(300, 0x42), 1000000);
  MciSoundFile file;
  ASSERT_EQ(file.Open(path.c_str()), 0u);
  // An upper bound is enough here; the loop below establishes the exact amount by adding up reads
  // until one returns 0.
  EXPECT_LE(file.Frames(), 300);
  std::vector<std::uint8_t> out(2000);
  std::int64_t total = 0;
  while (const std::int64_t got = file.Read(out.data(), 2000)) total += got;
  EXPECT_EQ(total, 300);
}

TEST_F(MciSoundFileTest, RefusesWhatIsNotAReadablePcmWaveFile) {
  const fs::path text = dir / "text.wav";
  std::ofstream(text) << "this is not a sound, only some words in a file with the wrong name\n";
  const fs::path alaw = dir / "alaw.wav";
  WriteWave(alaw, kFormatALaw, 1, 8000, 8, std::vector<std::uint8_t>(100, 0x55));
  const fs::path empty = dir / "empty.wav";
  std::ofstream(empty).close();
  const fs::path fifo = dir / "pipe.wav";
  // Opening a pipe for reading normally blocks until a writer appears, so a plain open would hang
  // on this path.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // Two kinds of refusal: a regular file with unusable content is invalid, while a missing path, a
  // folder or a pipe counts as not found.
  const struct {
    fs::path path;
    DWORD result;
  } cases[] = {
      {text, MCIERR_INVALID_FILE},
      {alaw, MCIERR_INVALID_FILE},
      {empty, MCIERR_INVALID_FILE},
      {dir / "missing.wav", MCIERR_FILE_NOT_FOUND},
      {dir, MCIERR_FILE_NOT_FOUND},
      {fifo, MCIERR_FILE_NOT_FOUND},  // refused at once: nothing will ever write to it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    MciSoundFile file;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(file.Open(c.path.c_str()), c.result);
    // The time limit catches an open that waits, though a wait without end would hang the test
    // before reaching this line.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

}  // namespace

}  // namespace quorel
