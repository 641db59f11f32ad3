// csf --best: the smallest files, read unchanged by the program's reader and by a reader built
// from the format's description, the same bytes at every thread count; quiet sounds coded; the
// default untouched.
#include "csf_fixture.h"
#include "reference_reader.h"

#include <cstring>
#include <random>
#include <sstream>

namespace quorel {

namespace {

// The stream of a ".csf" file as the format lays it out: its main header's type and
// Compression, its type header and its data words.
struct Stream {
  uchar type = 0;
  float compression = 0;
  std::vector<uchar> typeHeader;
  std::vector<ushort> words;
};

Stream ReadStream(const Bytes& file) {
  Stream s;
  if (file.size() < 25) return s;
  s.type = file[4];
  const std::uint32_t count = file[9] | file[10] << 8 | file[11] << 16 | std::uint32_t(file[12]) << 24;
  std::memcpy(&s.compression, &file[13], 4);
  const std::size_t headerBytes = s.type == 0 ? 6 : 8;
  s.typeHeader.assign(file.begin() + 17, file.begin() + 17 + std::ptrdiff_t(headerBytes));
  const std::size_t start = 17 + headerBytes;
  for (std::size_t i = 0; i < count && start + 2 * i + 1 < file.size(); ++i)
    s.words.push_back(ushort(file[start + 2 * i] | file[start + 2 * i + 1] << 8));
  return s;
}

// Steps of -1, 0 and 1 only: too quiet for the default coding.
Bytes QuietSamples(size_t count) {
  std::mt19937 random(5);
  Bytes samples(count);
  int v = 128;
  for (auto& s : samples) s = std::uint8_t(v = std::clamp(v + int(random() % 3) - 1, 100, 150));
  return samples;
}

}  // namespace

TEST_F(CsfTest, BestIsNeverLargerAndEveryReaderReadsIt) {
  struct Case {
    std::string name;
    Bytes samples;
  };
  const std::vector<Case> cases = {{"wave", TestSamples(50000)}, {"quiet", QuietSamples(30000)}};
  for (const Case& c : cases) {
    WriteWave(Path(c.name + ".wav"), c.samples);
    const RunResult byDefault = Run({"-f", "-o", c.name + ".d.csf", c.name + ".wav"});
    const RunResult best = Run({"--best", "-V", "-o", c.name + ".csf", c.name + ".wav"});
    ASSERT_EQ(best.status, 0) << best.err;
    const Bytes file = ReadBytes(Path(c.name + ".csf"));
    if (byDefault.status == 0) {
      EXPECT_LE(file.size(), ReadBytes(Path(c.name + ".d.csf")).size()) << c.name;
    }
    const Stream s = ReadStream(file);
    const ReferenceResult reference = ReferenceDecode(s.type, s.compression, s.typeHeader, s.words);
    EXPECT_EQ(reference.problem, "") << c.name;
    EXPECT_EQ(reference.samples, c.samples) << c.name;
    for (const char* threads : {"1", "15"}) {
      ASSERT_EQ(Run({"--best", "-T", threads, "-f", "-o", c.name + ".t.csf", c.name + ".wav"}).status, 0);
      EXPECT_EQ(ReadBytes(Path(c.name + ".t.csf")), file) << c.name << ", -T " << threads;
    }
    ASSERT_EQ(Run({"-d", "-o", c.name + ".back.wav", c.name + ".csf"}).status, 0);
    EXPECT_EQ(SoxSamples(Path(c.name + ".back.wav")), c.samples) << c.name;
  }
}

TEST_F(CsfTest, QuietSoundsAreCodedOnlyWithBest) {
  WriteWave(Path("quiet.wav"), QuietSamples(8000));
  const RunResult byDefault = Run({"quiet.wav"});
  EXPECT_EQ(byDefault.status, 1);
  EXPECT_NE(byDefault.err.find("too quiet"), std::string::npos) << byDefault.err;
  EXPECT_FALSE(testkit::Exists(Path("quiet.csf")));

  ASSERT_EQ(Run({"--best", "quiet.wav"}).status, 0);
  // Steps of one: type 0 with Base 3 (min 1, max 1), about 0.2 bytes a sample.
  const Stream s = ReadStream(ReadBytes(Path("quiet.csf")));
  EXPECT_EQ(s.type, 0);
  EXPECT_EQ(s.typeHeader[0] | s.typeHeader[1] << 8, 1);
  EXPECT_EQ(s.typeHeader[2] | s.typeHeader[3] << 8, 1);
  EXPECT_LT(s.words.size() * 2, 8000u * 21 / 100);
  EXPECT_EQ(Run({"-t", "quiet.csf"}).status, 0);
}

TEST_F(CsfTest, ListShowsTheCodingTypeAndNChosen) {
  WriteWave(Path("quiet.wav"), QuietSamples(8000));
  WriteWave(Path("wave.wav"), TestSamples(8000));
  ASSERT_EQ(Run({"--best", "quiet.wav"}).status, 0);
  ASSERT_EQ(Run({"--best", "wave.wav"}).status, 0);
  const Stream wave = ReadStream(ReadBytes(Path("wave.csf")));
  ASSERT_EQ(wave.type, 1);
  const unsigned N = wave.typeHeader[6] | wave.typeHeader[7] << 8;
  const RunResult list = Run({"-l", "quiet.csf", "wave.csf"});
  EXPECT_EQ(list.status, 0) << list.err;
  const std::vector<std::string> lines = Lines(list.out);
  ASSERT_EQ(lines.size(), 3u) << list.out;
  EXPECT_NE(lines[0].find("  Coding type  "), std::string::npos) << lines[0];
  // Name, rate, channels, bits, type, coding type, N, estimate.
  auto fields = [](const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    return f;
  };
  EXPECT_EQ(fields(lines[1]), (std::vector<std::string>{"quiet.csf", "8000", "1", "8", "csf", "0", "-",
                                                        fields(lines[1]).back()}));
  EXPECT_EQ(fields(lines[2]), (std::vector<std::string>{"wave.csf", "8000", "1", "8", "csf", "1",
                                                        std::to_string(N), fields(lines[2]).back()}));
}

}  // namespace quorel
