// The compression driver over sounds held in memory: the analysis pass, the setups, the
// blocks in both directions, the exact words of both compression types, round trips, and
// damaged compressed sounds.

#include "sound/ccompressedsound.h"
#include "random_walk.h"
#include "general/cerror.h"
#include "memory_sound.h"
#include "temp_dir.h"
#include "engine/wavcmp.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace quorel {

namespace {

const std::vector<uchar> TenSamples = {128, 131, 129, 124, 124, 126, 135, 120, 128, 130};
const ushort CompressStep = 2500;
const ushort DecompressStep = 625;
// More calls than any job here needs: a driver that never reports its last block fails.
const int CallLimit = 100000;

struct Compressed {
  flag setup = 0;
  short error = -1;  // ErrorNumber after the job
  Scompress_header header = {};
  std::vector<uchar> typeHeader;
  std::vector<ushort> words;
  std::vector<ushort> blockSizes;
  std::vector<MemorySound::Read> reads;  // of the compression pass
  ulong bufferSize = 0, outputSize = 0;
};

// A compression job as the job layer runs it, over an in-memory sound.
Compressed CompressSound(CEngine& E, const std::vector<uchar>& samples, uchar type,
                         ushort step = CompressStep) {
  ErrorNumber = -1;
  Compressed c;
  MemorySound sound(samples);
  EXPECT_TRUE(E.SetupAnalysis(&sound, type, step));
  int calls = 0;
  while (!E.Analyse() && ++calls < CallLimit) {
  }
  sound.Reads.clear();
  c.setup = E.CompressSetup(step);
  c.header = *E.GetMainHeader();
  c.bufferSize = E.BufferSize;
  c.outputSize = E.OutputSize;
  if (c.setup && ErrorNumber == -1) {
    for (calls = 0; calls < CallLimit; ++calls) {
      const flag last = E.Compress();
      const ushort n = E.GetCompressBlockSize();
      const ushort* block = static_cast<const ushort*>(E.GetCompressBuffer());
      c.blockSizes.push_back(n);
      c.words.insert(c.words.end(), block, block + n);
      if (last) break;
    }
    EXPECT_LT(calls, CallLimit) << "Compress never reported its last block";
    const uchar* h = static_cast<const uchar*>(E.GetTypeHeader());
    if (h) c.typeHeader.assign(h, h + TypeHeaderBytes(type));
  }
  c.reads = sound.Reads;
  c.error = ErrorNumber;
  E.ClearCompressMemory();
  ErrorNumber = -1;
  return c;
}

struct Decompressed {
  flag setup = 0;
  short error = -1;
  std::vector<uchar> samples;
  std::vector<ushort> blockSizes;
  std::vector<MemorySound::Read> reads;
  Scompress_header header = {};
  ulong bufferSize = 0, outputSize = 0;
};

Decompressed DecompressWords(CEngine& E, const std::vector<ushort>& words, uchar type, float compression,
                             const std::vector<uchar>& typeHeader, ushort step = DecompressStep,
                             uchar channels = 1, uchar bits = 8) {
  ErrorNumber = -1;
  Decompressed d;
  MemorySound sound = MemorySound::Words(words, channels, bits);
  d.setup = E.DeCompressSetupWords(&sound, type, compression,
                                   typeHeader.empty() ? nullptr : typeHeader.data(), step);
  d.header = *E.GetMainHeader();
  d.bufferSize = E.BufferSize;
  d.outputSize = E.OutputSize;
  if (d.setup && ErrorNumber == -1) {
    int calls = 0;
    for (; calls < CallLimit; ++calls) {
      const flag last = E.DeCompress();
      const ushort n = E.GetCompressBlockSize();
      const uchar* block = static_cast<const uchar*>(E.GetCompressBuffer());
      d.blockSizes.push_back(n);
      if (n) d.samples.insert(d.samples.end(), block, block + n);
      if (last) break;
    }
    EXPECT_LT(calls, CallLimit) << "DeCompress never reported its last block";
  }
  d.reads = sound.Reads;
  d.error = ErrorNumber;
  E.ClearCompressMemory();
  ErrorNumber = -1;
  return d;
}

Decompressed Decompress(CEngine& E, const Compressed& c, ushort step = DecompressStep) {
  return DecompressWords(E, c.words, c.header.Type, c.header.Compression, c.typeHeader, step);
}

// Signals for the round trips, all from fixed seeds.

std::vector<uchar> Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uchar> s(n);
  for (auto& x : s) x = uchar(rng());
  return s;
}

// A quiet walk with a rare jump of up to the full range.
std::vector<uchar> RareLoudSteps(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uchar> s = RandomWalk(n, 2, seed);
  int offset = 0;
  for (auto& x : s) {
    if (rng() % 500 == 0) offset = int(rng() % 256) - 128;
    x = uchar(std::clamp(int(x) + offset, 0, 255));
  }
  return s;
}

// A quiet sound with one loud passage: the loud blocks need far more symbols and words
// than the whole sound's average allows.
std::vector<uchar> LoudPassage(std::size_t n, std::size_t at, std::size_t length) {
  std::vector<uchar> s = RandomWalk(n, 2, 4);
  for (std::size_t i = at; i < at + length && i < n; ++i) s[i] = (i % 2) ? 255 : 0;
  return s;
}

// A fresh engine for each test.
class Driver : public ::testing::Test {
protected:
  CEngine E;
};

TEST_F(Driver, TenSamplesType1) {
  const Compressed c = CompressSound(E, TenSamples, 1);
  ASSERT_TRUE(c.setup);
  EXPECT_EQ(c.error, -1);
  EXPECT_EQ(c.bufferSize, 8750u);
  EXPECT_EQ(c.outputSize, 3640u);
  EXPECT_EQ(c.header.Type, 1);
  EXPECT_EQ(c.header.Channels, 1);
  EXPECT_EQ(c.header.Rate, 11025);
  EXPECT_EQ(c.header.Bits, 8);
  EXPECT_EQ(c.header.nSamples, 10u);
  EXPECT_NEAR(c.header.Compression, 0.5547, 1e-4);
  EXPECT_EQ(c.blockSizes, std::vector<ushort>{5});
  EXPECT_EQ(c.words, (std::vector<ushort>{3879, 54406, 2746, 13, 1020}));
  EXPECT_EQ(c.typeHeader, (std::vector<uchar>{0x0F, 0x00, 0x09, 0x00, 0x80, 0x00, 0x08, 0x00}));
  EXPECT_EQ(c.reads, (std::vector<MemorySound::Read>{{0, 10}}));

  const Decompressed d = Decompress(E, c);
  ASSERT_TRUE(d.setup);
  EXPECT_EQ(d.error, -1);
  EXPECT_EQ(d.bufferSize, 1656u);
  EXPECT_EQ(d.outputSize, 2957u);
  EXPECT_EQ(d.header.Type, 1);
  EXPECT_EQ(d.header.nSamples, 5u);  // data words
  EXPECT_EQ(d.header.Compression, c.header.Compression);
  EXPECT_EQ(d.blockSizes, std::vector<ushort>{10});
  EXPECT_EQ(d.samples, TenSamples);
}

TEST_F(Driver, TenSamplesType0) {
  const Compressed c = CompressSound(E, TenSamples, 0);
  ASSERT_TRUE(c.setup);
  EXPECT_EQ(c.error, -1);
  EXPECT_EQ(c.header.Type, 0);
  EXPECT_EQ(c.header.Compression, float(std::log(25.0) / std::log(256.0)));
  EXPECT_EQ(c.words, (std::vector<ushort>{47912, 39857, 926, 8, 1020}));
  EXPECT_EQ(c.typeHeader, (std::vector<uchar>{0x0F, 0x00, 0x09, 0x00, 0x80, 0x00}));
  const Decompressed d = Decompress(E, c);
  ASSERT_TRUE(d.setup);
  EXPECT_EQ(d.samples, TenSamples);
}

// The analysis is rebuilt from the type header and the main header's Compression.
TEST_F(Driver, DecompressionRebuildsTheAnalysis) {
  const Compressed c = CompressSound(E, TenSamples, 1);
  MemorySound words = MemorySound::Words(c.words);
  ASSERT_TRUE(E.DeCompressSetupWords(&words, 1, c.header.Compression, c.typeHeader.data(), 625));
  EXPECT_EQ(E.Analysis.dmin, -15);
  EXPECT_EQ(E.Analysis.dmax, 9);
  EXPECT_EQ(E.Analysis.N, 8);
  EXPECT_EQ(E.Analysis.comp, c.header.Compression);
  EXPECT_EQ(E.Analysis.buffsz, float(std::log(256.0) / std::log(9.0) * double(c.header.Compression)));
  EXPECT_EQ(E.CompSampleRange(1), 9);
  E.ClearCompressMemory();
}

TEST_F(Driver, CompressionBlocksRunFromTheEnd) {
  struct Case {
    std::size_t length;
    std::vector<MemorySound::Read> reads;
  };
  const Case cases[] = {
      {2500, {{0, 2500}}},
      {2501, {{1, 2500}, {0, 1}}},
      {5000, {{2500, 2500}, {0, 2500}}},
      {5001, {{2501, 2500}, {1, 2500}, {0, 1}}},
  };
  for (const Case& k : cases) {
    const Compressed c = CompressSound(E, RandomWalk(k.length, 9, 2), 1);
    ASSERT_TRUE(c.setup);
    EXPECT_EQ(c.reads, k.reads) << k.length;
    EXPECT_EQ(c.blockSizes.size(), k.reads.size());
  }
}

// The first sound of a generated family whose compression is exactly `words` words long.
Compressed CompressedOfWords(CEngine& E, std::size_t words) {
  for (std::size_t n = 1000; n < 6000; ++n) {
    Compressed c = CompressSound(E, RandomWalk(n, 9, 5), 1);
    if (c.words.size() == words) return c;
    if (c.words.size() > words + 10) break;
  }
  ADD_FAILURE() << "no sound of " << words << " words";
  return {};
}

TEST_F(Driver, DecompressionBlocksRunFromTheEnd) {
  // The setup reads the last two words; the blocks are the words before them.
  const Compressed c627 = CompressedOfWords(E, 627);
  const Decompressed d627 = Decompress(E, c627);
  EXPECT_EQ(d627.reads, (std::vector<MemorySound::Read>{{625, 2}, {0, 625}}));
  EXPECT_EQ(d627.samples.size(), c627.header.nSamples);

  const Compressed c628 = CompressedOfWords(E, 628);
  const Decompressed d628 = Decompress(E, c628);
  EXPECT_EQ(d628.reads, (std::vector<MemorySound::Read>{{626, 2}, {1, 625}, {0, 1}}));
  EXPECT_EQ(d628.blockSizes.size(), 2u);
  EXPECT_EQ(d628.samples.size(), c628.header.nSamples);
}

// Every generated sound comes back sample for sample under both types, for every cutting
// of the decompression; the words do not depend on the compression's cutting.
TEST_F(Driver, RoundTrips) {
  const std::size_t lengths[] = {2, 3, 2499, 2500, 2501, 4999, 5000, 5001, 12345};
  int compressed = 0;
  for (std::size_t length : lengths) {
    const std::vector<std::vector<uchar>> signals = {
        RandomWalk(length, 4, unsigned(length)), RandomWalk(length, 13, 11), RandomWalk(length, 70, 12),
        Noise(length, 13), RareLoudSteps(length, unsigned(length) + 1)};
    for (const auto& s : signals) {
      for (uchar type : {uchar(0), uchar(1)}) {
        const Compressed c = CompressSound(E, s, type);
        // Sounds the engine declines are the subject of other tests.
        if (!c.setup || c.error == 5) continue;
        ASSERT_EQ(c.error, -1) << length;
        ++compressed;
        for (ushort step : {DecompressStep, ushort(1), ushort(2)}) {
          const Decompressed d = Decompress(E, c, step);
          ASSERT_TRUE(d.setup);
          EXPECT_EQ(d.error, -1);
          ASSERT_EQ(d.samples, s) << "length " << length << " type " << int(type) << " step " << step;
        }
        if (length == 5001) {
          EXPECT_EQ(CompressSound(E, s, type, 7).words, c.words);
          EXPECT_EQ(CompressSound(E, s, type, 1).words, c.words);
        }
      }
    }
  }
  EXPECT_GT(compressed, 80);
}

// Under type 1 the loud blocks of a quiet sound produce several times the symbols and
// words that the whole sound's average allows for a block.
TEST_F(Driver, LoudPassageInAQuietSound) {
  const std::vector<std::vector<uchar>> sounds = {
      LoudPassage(100000, 50000, 2500), LoudPassage(60000, 0, 3000), LoudPassage(60000, 58000, 2000)};
  for (const auto& s : sounds) {
    for (uchar type : {uchar(0), uchar(1)}) {
      const Compressed c = CompressSound(E, s, type);
      ASSERT_TRUE(c.setup);
      ASSERT_EQ(c.error, -1);
      if (type == 1) {
        const std::size_t widest = *std::max_element(c.blockSizes.begin(), c.blockSizes.end());
        EXPECT_GT(widest * 2, c.outputSize);
      }
      EXPECT_EQ(Decompress(E, c).samples, s);
    }
  }
  // Silence inside noise: many samples from few words.
  std::vector<uchar> s = Noise(30000, 6);
  std::fill(s.begin() + 10000, s.begin() + 20000, uchar(77));
  for (uchar type : {uchar(0), uchar(1)}) {
    const Compressed c = CompressSound(E, s, type);
    ASSERT_TRUE(c.setup);
    EXPECT_EQ(Decompress(E, c).samples, s);
  }
}

// Under type 1 a sound without a difference of 4 or more expects about 68.9 symbols per
// sample: the estimates pass the limit and the job ends before any block.
TEST_F(Driver, EstimatesAtTheLimitAreError5) {
  const std::vector<std::vector<uchar>> sounds = {{128}, {1, 2, 3, 2, 1}, RandomWalk(9000, 1, 3)};
  for (const auto& s : sounds) {
    ErrorNumber = -1;
    MemorySound sound(s);
    ASSERT_TRUE(E.SetupAnalysis(&sound, 1, CompressStep));
    while (!E.Analyse()) {
    }
    EXPECT_TRUE(E.CompressSetup(CompressStep));
    EXPECT_EQ(ErrorNumber, 5);
    EXPECT_STREQ(ErrorOriginator, "CompressSetup()");
    EXPECT_EQ(E.GetMainHeader()->Compression, 20.0f);
    EXPECT_EQ(E.GetMainHeader()->nSamples, ulong(s.size()));
    // Nothing was allocated for blocks, and none runs.
    EXPECT_EQ(E.GetCompressBuffer(), nullptr);
    sound.Reads.clear();
    EXPECT_TRUE(E.Compress());
    EXPECT_EQ(E.GetCompressBlockSize(), 0);
    EXPECT_TRUE(sound.Reads.empty());
    E.ClearCompressMemory();
  }
  ErrorNumber = -1;
}

TEST_F(Driver, CompressSetupRefusals) {
  // An unknown compression type: the analysis runs, the setup refuses.
  MemorySound sound(TenSamples);
  ASSERT_TRUE(E.SetupAnalysis(&sound, 2, CompressStep));
  while (!E.Analyse()) {
  }
  EXPECT_FALSE(E.CompressSetup(CompressStep));

  // A setup before the analysis pass is over.
  MemorySound longer(RandomWalk(6000, 9, 1));
  ASSERT_TRUE(E.SetupAnalysis(&longer, 1, CompressStep));
  EXPECT_FALSE(E.Analyse());
  EXPECT_FALSE(E.CompressSetup(CompressStep));
  EXPECT_TRUE(E.Compress());
  EXPECT_EQ(E.GetCompressBlockSize(), 0);

  // Type 0 ranges the coder cannot code: a sound that never changes (Base 1) and the
  // powers of two.
  ErrorNumber = -1;
  const std::vector<std::vector<uchar>> unusable = {
      {5, 5, 5}, {9}, {0, 255, 255}, {10, 11, 12}, {10, 12, 11, 10}};
  for (const auto& s : unusable) {
    const Compressed c = CompressSound(E, s, 0);
    EXPECT_FALSE(c.setup) << s.size();
    EXPECT_TRUE(c.words.empty());
  }
  ErrorNumber = -1;
}

// A sound that changed between the two passes (a difference beyond the analysed range)
// ends the job with a recorded error at the block that meets it.
TEST_F(Driver, SoundChangedAfterTheAnalysis) {
  for (uchar type : {uchar(0), uchar(1)}) {
    ErrorNumber = -1;
    MemorySound sound(RandomWalk(6000, 6, 9));
    ASSERT_TRUE(E.SetupAnalysis(&sound, type, CompressStep));
    while (!E.Analyse()) {
    }
    ASSERT_TRUE(E.CompressSetup(CompressStep));
    sound.Data[1000] = uchar(sound.Data[1000] + 128);
    int calls = 0;
    while (!E.Compress() && ++calls < 10) {
    }
    // Blocks 3500-5999, then 1000-3499, which holds the change.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ErrorNumber, 2);
    E.ClearCompressMemory();
  }
  ErrorNumber = -1;
}

// Decompression of damaged compressed sounds: each is refused at setup or ends with a
// recorded error; none reads or writes outside a buffer, loops or allocates out of
// proportion (the sanitizers and the call limit watch that).
TEST_F(Driver, DamagedCompressedSounds) {
  const Compressed good = CompressSound(E, TenSamples, 1);
  const Compressed good0 = CompressSound(E, TenSamples, 0);
  const std::vector<ushort>& w = good.words;
  const float comp = good.header.Compression;
  const std::vector<uchar>& th = good.typeHeader;
  auto header = [](ushort min, ushort max, ushort first, ushort n) {
    return std::vector<uchar>{uchar(min),   uchar(min >> 8),   uchar(max), uchar(max >> 8),
                              uchar(first), uchar(first >> 8), uchar(n),   uchar(n >> 8)};
  };
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<ushort> words;
    uchar type;
    float compression;
    std::vector<uchar> typeHeader;
    uchar channels = 1, bits = 8;
  };
  const std::vector<Case> cases = {
      {"no words", {}, 1, comp, th},
      {"one word", {1020}, 1, comp, th},
      {"two words", {13, 1020}, 1, comp, th},
      {"compression type 2", w, 2, comp, th},
      {"no type header", w, 1, comp, {}},
      {"stereo", w, 1, comp, th, 2, 8},
      {"16 bits", w, 1, comp, th, 1, 16},
      {"no channels", w, 1, comp, th, 0, 8},
      {"three channels", w, 1, comp, th, 3, 8},
      {"Compression NaN", w, 1, std::numeric_limits<float>::quiet_NaN(), th},
      {"Compression infinite", w, 1, inf, th},
      {"Compression 0", w, 1, 0.0f, th},
      {"Compression negative", w, 1, -0.5f, th},
      {"Compression too large for a ratio", w, 1, 3e38f, th},
      {"N 0", w, 1, comp, header(15, 9, 128, 0)},
      {"N 2", w, 1, comp, header(15, 9, 128, 2)},
      {"N odd", w, 1, comp, header(15, 9, 128, 9)},
      {"N 256", w, 1, comp, header(15, 9, 128, 256)},
      {"N 65534", w, 1, comp, header(15, 9, 128, 65534)},
      {"min beyond a byte", w, 1, comp, header(300, 9, 128, 8)},
      {"max beyond a byte", w, 1, comp, header(15, 300, 128, 8)},
      {"first beyond a byte", w, 1, comp, header(15, 9, 999, 8)},
      {"type 0 Base 1", good0.words, 0, comp, header(0, 0, 128, 0)},
      {"type 0 Base 16", good0.words, 0, comp, header(7, 8, 128, 0)},
      {"type 0 Base 256", good0.words, 0, comp, header(128, 127, 128, 0)},
      {"type 0 min 65535", good0.words, 0, comp, header(65535, 1, 128, 0)},
      {"table size 0", {3879, 54406, 2746, 13, 0}, 1, comp, th},
      {"table size 1021", {3879, 54406, 2746, 13, 1021}, 1, comp, th},
      {"table size 65535", {3879, 54406, 2746, 13, 65535}, 1, comp, th},
      {"position past the table", {3879, 54406, 2746, 1019, 1020}, 1, comp, th},
      {"position 65534", {3879, 54406, 2746, 65534, 1020}, 1, comp, th},
      {"words missing before the tail", {2746, 5, 1020}, 1, comp, th},
      {"only the tail of a stream that emitted", {0, 5, 1020}, 1, comp, th},
  };
  for (const Case& k : cases) {
    const Decompressed d =
        DecompressWords(E, k.words, k.type, k.compression, k.typeHeader, DecompressStep, k.channels, k.bits);
    EXPECT_TRUE(!d.setup || d.error != -1) << k.what;
    if (d.setup) {
      EXPECT_LE(d.samples.size(), 65536u) << k.what;
    }
  }
  ErrorNumber = -1;
}

// The stored Compression is a figure: whatever positive value it holds (a long quiet sound
// stores a tiny one, whose estimates pass every limit), the buffers come from the coder's
// bound and the same stream decodes to the same samples.
TEST_F(Driver, AnyPositiveCompressionDecodesTheSameStream) {
  const std::vector<uchar> sound = RandomWalk(7000, 5, 9);
  const Compressed c = CompressSound(E, sound, 1);
  ASSERT_TRUE(c.setup);
  ASSERT_EQ(c.error, -1);
  for (const float compression : {c.header.Compression, 1e-30f, 0.001f, 0.02f, 50.0f}) {
    const Decompressed d = DecompressWords(E, c.words, 1, compression, c.typeHeader);
    EXPECT_TRUE(d.setup) << compression;
    EXPECT_EQ(d.error, -1) << compression;
    EXPECT_EQ(d.samples, sound) << compression;
  }
}

// Words that are not a stream at all, behind a tail the coder accepts: whatever comes
// out, every call ends, and no block is larger than its buffer (the sanitizers watch).
TEST_F(Driver, ArbitraryWordsBehindAGoodTail) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 300; ++trial) {
    const uchar type = uchar(trial % 2);
    const Compressed& model = type ? CompressSound(E, TenSamples, 1) : CompressSound(E, TenSamples, 0);
    std::vector<ushort> words(3 + rng() % 3000);
    for (auto& x : words) x = ushort(rng());
    const ushort tableSize = model.words.back();
    words[words.size() - 1] = tableSize;
    words[words.size() - 2] = ushort(rng() % (tableSize - 1));
    const ushort step = (trial % 3 == 0) ? ushort(1 + rng() % 700) : DecompressStep;
    const Decompressed d = DecompressWords(E, words, type, model.header.Compression, model.typeHeader, step);
    EXPECT_TRUE(d.setup);
    EXPECT_LE(d.blockSizes.size(), words.size());
  }
  ErrorNumber = -1;
}

// A good stream with a Compression figure far from the truth only sizes the buffers
// differently: the samples still come back.
TEST_F(Driver, CompressionFigureOnlySizesTheBuffers) {
  const std::vector<uchar> s = RareLoudSteps(9000, 3);
  const Compressed c = CompressSound(E, s, 1);
  ASSERT_TRUE(c.setup);
  for (float figure : {1e30f, 100.0f, 0.05f}) {
    const Decompressed d = DecompressWords(E, c.words, 1, figure, c.typeHeader);
    ASSERT_TRUE(d.setup) << figure;
    EXPECT_EQ(d.error, -1);
    EXPECT_EQ(d.samples, s) << figure;
  }
}

TEST_F(Driver, DecompressWithoutASetupDoesNothing) {
  E.ClearCompressMemory();
  EXPECT_TRUE(E.DeCompress());
  EXPECT_EQ(E.GetCompressBlockSize(), 0);
  EXPECT_EQ(E.GetCompressBuffer(), nullptr);
  EXPECT_EQ(E.GetTypeHeader(), nullptr);
  EXPECT_FALSE(E.DeCompressSetup(nullptr, DecompressStep));
  EXPECT_TRUE(isValidCompressType(0));
  EXPECT_TRUE(isValidCompressType(1));
  EXPECT_FALSE(isValidCompressType(2));
  EXPECT_FALSE(isValidCompressType(255));
}

// The driver reads a real compressed sound file through its sampled-sound view.
TEST_F(Driver, DecompressesACompressedSoundFile) {
  TempDir dir;
  const std::string name = dir.File("ten.csf");
  const Compressed c = CompressSound(E, TenSamples, 1);
  {
    CCompressedSound out(&c.header, name.c_str());
    std::vector<ushort> words = c.words;
    out.putSamples(out.Position, ulong(words.size()), words.data());
    out.setCHeader(c.typeHeader.data());
  }
  ErrorNumber = -1;
  CCompressedSound in(name.c_str());
  ASSERT_TRUE(in.isCompressedSound);
  ASSERT_TRUE(E.DeCompressSetup(&in, DecompressStep));
  EXPECT_EQ(E.GetMainHeader()->nSamples, 5u);
  EXPECT_TRUE(E.DeCompress());
  const uchar* samples = static_cast<const uchar*>(E.GetCompressBuffer());
  EXPECT_EQ(std::vector<uchar>(samples, samples + E.GetCompressBlockSize()), TenSamples);
  EXPECT_EQ(ErrorNumber, -1);
  E.ClearCompressMemory();
}

// A file cut short: the compressed sound counts only the words it holds and reports the
// damage; whatever the driver then makes of them, nothing worse than an error follows.
TEST_F(Driver, TruncatedCompressedSoundFile) {
  TempDir dir;
  const std::string name = dir.File("cut.csf");
  const Compressed c = CompressSound(E, RareLoudSteps(9000, 5), 1);
  {
    CCompressedSound out(&c.header, name.c_str());
    std::vector<ushort> words = c.words;
    out.putSamples(out.Position, ulong(words.size()), words.data());
    out.setCHeader(c.typeHeader.data());
  }
  std::vector<unsigned char> bytes = ReadBytes(name);
  for (std::size_t keep : {bytes.size() - 1, bytes.size() / 2, std::size_t(30), std::size_t(25)}) {
    WriteBytes(name, std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(keep)));
    ErrorNumber = -1;
    CCompressedSound in(name.c_str());
    EXPECT_NE(ErrorNumber, -1) << keep;
    EXPECT_LE(in.nSamples, (keep - 25) / 2);
    if (E.DeCompressSetup(&in, DecompressStep)) {
      for (int calls = 0; calls < CallLimit && !E.DeCompress(); ++calls) {
      }
    }
    E.ClearCompressMemory();
  }
  ErrorNumber = -1;
}

}  // namespace

}  // namespace quorel
