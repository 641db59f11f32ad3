// The trailer through csf: what -t, -l and -V say of it, --no-trailer's stream alone, and
// damaged data words caught by -t and by decompressing.
#include "csf_fixture.h"

#include <filesystem>

namespace quorel {

namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::string>;

// Writes the low byte first whatever the host's byte order: 8000 (0x1F40) becomes 40 1F 00 00.
void Append32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// The canonical file of `samples` with a "LIST" chunk after its data.
Bytes WaveWithList(const Bytes& samples) {
  // The four zeros after "RIFF" hold the place of the total length, which is known only once every
  // chunk has been appended.
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
  // Sample rate, then bytes per second; they are equal because one mono 8-bit sample is one byte.
  Append32(b, 8000);
  Append32(b, 8000);
  b.insert(b.end(), {1, 0, 8, 0, 'd', 'a', 't', 'a'});
  Append32(b, std::uint32_t(samples.size()));
  b.insert(b.end(), samples.begin(), samples.end());
  b.insert(b.end(), {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'});
  // The RIFF length leaves out its own 8-byte head. For 5001 samples the file is 44 + 5001 + 12 =
  // 5057 bytes, so 5049 goes into bytes 4 to 7.
  const std::uint32_t riff = std::uint32_t(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + std::size_t(i)] = std::uint8_t(riff >> (8 * i));
  return b;
}

TEST_F(CsfTest, TestSaysWhetherTheSamplesWereChecked) {
  WriteWave(Path("a.wav"), TestSamples(7777));
  ASSERT_EQ(Run({"a.wav"}).status, 0);
  ASSERT_EQ(Run({"--no-trailer", "-o", "plain.csf", "a.wav"}).status, 0);
  // Both files pass with status 0, so only the wording tells a checked file from one that merely
  // decodes.
  RunResult checked = Run({"-t", "a.csf", "plain.csf"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out,
            "a.csf: ok (7777 samples, checked)\nplain.csf: decodes (7777 samples; it carries no check)\n");
  EXPECT_EQ(checked.err, "");
}

TEST_F(CsfTest, NoTrailerWritesTheStreamThatTheTrailerFollows) {
  WriteWave(Path("a.wav"), TestSamples(7777));
  ASSERT_EQ(Run({"-o", "with.csf", "a.wav"}).status, 0);
  ASSERT_EQ(Run({"--no-trailer", "-V", "-o", "without.csf", "a.wav"}).status, 0);
  const Bytes with = ReadBytes(Path("with.csf")), without = ReadBytes(Path("without.csf"));
  // Must stop the test on failure: the range below would run past the end of `with` if it were the
  // shorter one.
  ASSERT_GT(with.size(), without.size());
  EXPECT_EQ(Bytes(with.begin(), with.begin() + std::ptrdiff_t(without.size())), without);
}

TEST_F(CsfTest, AChangedDataByteFailsTestAndDecompressing) {
  const Bytes samples = TestSamples(9000);
  WriteWave(Path("a.wav"), samples);
  ASSERT_EQ(Run({"a.wav"}).status, 0);
  const Bytes good = ReadBytes(Path("a.csf"));
  // The offsets have to land in the data and not in the trailer, where a flipped bit only brings a
  // warning and status 0 (see ADamagedTrailerWarnsAndDecodesThePlainFile).
  for (const std::size_t at : {std::size_t(25), std::size_t(100), good.size() / 2, good.size() - 120}) {
    Bytes bad = good;
    // XOR with a nonzero mask always changes the byte, and each round starts from a fresh copy, so
    // exactly one bit is wrong.
    bad[at] ^= 0x08;
    WriteBytes(Path("bad.csf"), bad);
    RunResult test = Run({"-t", "bad.csf"});
    EXPECT_EQ(test.status, 1) << at;
    RunResult back = Run({"-f", "bad.csf"});
    EXPECT_EQ(back.status, 1) << at;
    EXPECT_FALSE(testkit::Exists(Path("bad.wav"))) << at;
    // Most damage shows in the samples; some stops the decoder first.
    if (back.err.find("does not decode") == std::string::npos) {
      EXPECT_EQ(back.err, "csf: bad.csf: damaged: its samples do not match the check it carries\n") << at;
    }
  }
}

TEST_F(CsfTest, TheOriginalFileComesBackAndTheChunksAreListed) {
  const Bytes original = WaveWithList(TestSamples(5001));
  WriteBytes(Path("a.wav"), original);
  RunResult compress = Run({"a.wav"});
  EXPECT_EQ(compress.status, 0);
  EXPECT_EQ(compress.err, "");  // nothing to say "not kept" of
  ASSERT_EQ(Run({"--no-trailer", "-o", "plain.csf", "a.wav"}).status, 0);
  RunResult listed = Run({"-l", "a.csf", "plain.csf"});
  ASSERT_EQ(listed.status, 0);
  const std::vector<std::string> lines = Lines(listed.out);
  // One heading and one line for each file; the indexing below relies on this count.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Check  Chunks"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("yes    fmt,LIST"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("no     -"), std::string::npos) << lines[2];
  // Without -f an existing output is refused, and with the input gone the bytes compared below can
  // only come from a.csf.
  fs::remove(Path("a.wav"));
  ASSERT_EQ(Run({"a.csf"}).status, 0);
  // Compares the whole file, header and LIST chunk included, where SoxSamples would compare the
  // samples alone.
  EXPECT_EQ(ReadBytes(Path("a.wav")), original);
}

TEST_F(CsfTest, ADamagedTrailerWarnsAndDecodesThePlainFile) {
  const Bytes samples = TestSamples(5000);
  WriteWave(Path("a.wav"), samples);
  ASSERT_EQ(Run({"a.wav"}).status, 0);
  Bytes bytes = ReadBytes(Path("a.csf"));
  // Counted from the end so that the flip hits the trailer and leaves the samples' data whole.
  bytes[bytes.size() - 20] ^= 1;
  WriteBytes(Path("a.csf"), bytes);
  RunResult test = Run({"-t", "a.csf"});
  EXPECT_EQ(test.status, 0);
  EXPECT_EQ(test.out, "a.csf: decodes (5000 samples; it carries no check)\n");
  EXPECT_EQ(
      test.err,
      "csf: a.csf: warning: the check it carries is damaged; decoded without it, with a plain header\n");
  fs::remove(Path("a.wav"));
  EXPECT_EQ(Run({"a.csf"}).status, 0);
  // Only the samples are compared, since the header is now a plain one and not the one kept in the
  // trailer.
  EXPECT_EQ(SoxSamples(Path("a.wav")), samples);
}
}  // namespace

}  // namespace quorel
