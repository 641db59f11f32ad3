// The sound files' transfers through their read window and gathered writes: every block
// read in any order is the file's bytes, writes land where they were asked for whatever
// reads come between, and a failed write of gathered data is still reported.

#include "sound/ccompressedsound.h"
#include "sound/cwave.h"
#include "sound/sound_file_buffers.h"
#include "sound_file_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

namespace quorel {

namespace {

class SoundFileBuffersTest : public SoundFileTest {};

// Larger than a few read windows and write buffers, and not a multiple of either.
const std::size_t Frames = 3 * std::max(CReadWindow::WindowBytes, CWriteBehind::BufferBytes) + 12345;

Bytes Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t(rng());
  return b;
}

Scompress_header MonoFormat() { return {1, 1, 11025, 8, 0, 0.0f}; }

TEST_F(SoundFileBuffersTest, BlocksReadForwardBackwardAndAtRandomAreTheFilesFrames) {
  const Bytes frames = Noise(Frames, 1);
  const std::string path = dir.File("in.wav");
  WriteBytes(path, RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, 11025, 8)}, {"data", frames}}));
  Cwave w(path.c_str());
  ASSERT_EQ(w.nSamples, Frames);
  auto expectBlock = [&](ulong pos, ulong count) {
    const auto* p = static_cast<const unsigned char*>(w.getSamples(pos, count));
    const ulong n = std::min<ulong>(count, pos < Frames ? ulong(Frames) - pos : 0);
    ASSERT_EQ(w.Position, pos + n);
    EXPECT_TRUE(std::equal(p, p + n, frames.begin() + pos)) << "block at " << pos << " of " << count;
  };
  for (ulong pos = 0; pos < Frames; pos += 2500) expectBlock(pos, 2500);       // the analysis
  for (ulong end = ulong(Frames); end > 0; end -= std::min<ulong>(end, 2500))  // the compression
    expectBlock(end - std::min<ulong>(end, 2500), std::min<ulong>(end, 2500));
  std::mt19937 rng(2);
  for (int i = 0; i < 500; ++i) {
    const ulong pos = ulong(rng() % (Frames + 10));
    expectBlock(pos, ulong(rng() % 70000));
  }
  expectBlock(0, ulong(Frames));  // larger than the window
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(SoundFileBuffersTest, WritesLandWhereAskedWithReadsBetween) {
  const std::string path = dir.File("out.csf");
  const std::size_t n = Frames / 2;  // words
  const Bytes data = Noise(2 * n, 3);
  const auto* words = reinterpret_cast<const std::uint16_t*>(data.data());
  {
    const Scompress_header h = MonoFormat();
    CCompressedSound c(&h, path.c_str());
    std::mt19937 rng(4);
    ulong at = 0;
    while (at < n) {
      const ulong count = std::min<ulong>(ulong(1 + rng() % 3000), ulong(n) - at);
      c.putSamples(c.Position, count, const_cast<std::uint16_t*>(words + at));
      at += count;
      if (rng() % 4 == 0) {  // read back something already written
        const ulong pos = ulong(rng() % at);
        const auto* got = static_cast<const std::uint16_t*>(c.getSamples(pos, 1));
        ASSERT_EQ(got[0], words[pos]);
        c.Position = at;
      }
    }
    EXPECT_EQ(c.nSamples, n);
    // Rewrite one word in the middle, then one at the end again.
    const std::uint16_t patch[2] = {0x1234, 0x5678};
    c.putSamples(7, 1, const_cast<std::uint16_t*>(patch));
    c.putSamples(ulong(n) - 1, 1, const_cast<std::uint16_t*>(patch + 1));
    const std::uint8_t typeHeader[8] = {};
    c.setCHeader(typeHeader);
  }
  EXPECT_EQ(ErrorNumber, -1);
  Bytes expected = data;
  expected[14] = 0x34;
  expected[15] = 0x12;
  expected[2 * n - 2] = 0x78;
  expected[2 * n - 1] = 0x56;
  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), 25 + 2 * n);
  EXPECT_EQ(Read32(file, 9), n);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 25));
}

// Writes to the file system fail from the moment `failing` is set; their sizes are kept.
bool failing = false;
std::vector<size_t> failedWrites;
ssize_t FailingWrite(int fd, const void* buffer, size_t count) {
  if (!failing) return PosixFileSystemCalls().Write(fd, buffer, count);
  failedWrites.push_back(count);
  errno = ENOSPC;
  return -1;
}

TEST_F(SoundFileBuffersTest, AFailedWriteOfGatheredFramesIsReportedByTheTimeTheFileIsClosed) {
  const std::string path = dir.File("full.wav");
  const Bytes frames = Noise(5000, 5);
  FileSystemCalls calls = PosixFileSystemCalls();
  calls.Write = FailingWrite;
  SetFileSystemCalls(calls);
  failedWrites.clear();
  {
    const Scompress_header fmt = MonoFormat();
    Cwave w(&fmt, path.c_str());
    ASSERT_EQ(ErrorNumber, -1);
    failing = true;
    w.putSamples(0, 2000, const_cast<unsigned char*>(frames.data()));
    w.putSamples(2000, 3000, const_cast<unsigned char*>(frames.data() + 2000));
  }
  failing = false;
  SetFileSystemCalls(PosixFileSystemCalls());
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_EQ(Originator(), "Cfile::Put)");
  // The frames went out as one write, before the headers were finished.
  ASSERT_FALSE(failedWrites.empty());
  EXPECT_EQ(failedWrites[0], 5000u);
}

}  // namespace

}  // namespace quorel
