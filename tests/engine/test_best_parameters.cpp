// Smallest files: the coding with the fewest data words, chosen from the differences alone.
// The word count it predicts is the encoder's, the stream is never longer than the default's,
// quiet sounds are coded, and every stream decodes unchanged with the engine's reader and with
// an independent reader built from the format's description, at every thread count and kernel.
#include "best_parameters.h"
#include "engine_jobs.h"
#include "kernel_levels.h"
#include "random_walk.h"
#include "reference_reader.h"
#include "wavcmp_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace quorel {

namespace {

// The words the engine's encoder writes for `digits` digits of `base`, tail included.
std::uint64_t EncodedWords(ushort base, std::size_t digits) {
  CEngine E;
  E.EncodeSetup(base);
  if (!E.EncodingReady()) return 0;
  std::mt19937 rng(base);
  std::vector<ushort> in(digits ? digits : 1);
  for (auto& d : in) d = ushort(rng() % base);
  std::vector<ushort> out(E.EncodeWordLimit(base, digits) + 8);
  E.DEncIn = in.data();
  E.DEncOut = out.data();
  E.DEncOutSize = ulong(out.size());
  return E.Encode(ushort(digits), 1);
}

std::vector<uchar> Sine(std::size_t n, double amplitude, double period) {
  std::vector<uchar> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = uchar(std::lround(128 + amplitude * std::sin(6.283185307179586 * i / period)));
  return s;
}

std::vector<uchar> Noise(std::size_t n, int low, int high, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> v(low, high);
  std::vector<uchar> s(n);
  for (auto& x : s) x = uchar(v(rng));
  return s;
}

struct Sound {
  std::string name;
  std::vector<uchar> samples;
};

std::vector<Sound> Sounds() {
  return {
      {"the ten samples", {128, 131, 129, 124, 124, 126, 135, 120, 128, 130}},
      {"two samples", {0, 255}},
      {"silence", std::vector<uchar>(5000, 128)},
      {"steps of one", RandomWalk(20000, 1, 3)},
      {"steps of three", RandomWalk(9000, 3, 4)},
      {"speech-like walk", RandomWalk(70000, 20, 5)},
      {"sine", Sine(40000, 100, 18.1)},
      {"half-range noise", Noise(30000, 64, 192, 6)},
      {"full-range noise", Noise(30000, 0, 255, 7)},
      {"a square wave of 0 and 255", {0, 255, 255, 0, 0, 255, 0, 255, 0, 0}},
      {"differences -128 .. 127", {128, 0, 127, 127, 255, 128}},  // Base 256 would be refused
      {"differences 0 .. 15", {0, 15, 15, 30}},                   // Base 16 would be refused
  };
}

Job CompressSmallest(CEngine& E, const std::vector<uchar>& samples) {
  E.Smallest = true;
  return CompressWith(E, samples, SymbolType);
}

}  // namespace

TEST(BestParameters, PredictedWordsAreTheEncodersAtEveryBaseAndLength) {
  for (const ushort base : {3, 5, 7, 9, 11, 17, 25, 41, 127, 255, 257, 300, 511}) {
    ushort M[MaxCoderTableSize];
    const std::size_t size = EncoderPlaceValues(base, M);
    ASSERT_GT(size, 0u) << base;
    for (const std::size_t digits : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(6), size - 1,
                                     size, size + 1, 3 * size + 17, std::size_t(60000)})
      EXPECT_EQ(CoderWords(base, digits), EncodedWords(base, digits)) << "Base " << base << ", " << digits;
  }
  for (const ushort refused : {0, 1, 2, 4, 16, 256}) EXPECT_EQ(CoderWords(refused, 10), 0u) << refused;
}

// The window holds every difference's value modulo 256, and 0, in the fewest values the coder
// takes: the differences themselves where that is shortest, else round the circle.
TEST(BestParameters, DigitWindowIsTheSmallestTheCoderTakes) {
  struct Case {
    std::vector<int> differences;
    ushort min, max;
  };
  const Case cases[] = {
      {{0}, 0, 2},  // Base 1 and 2 refused: 3
      {{1}, 0, 2},
      {{-1, 1}, 1, 1},
      {{-2, 1}, 2, 2},  // Base 4 refused: 5
      {{-7, 8}, 7, 9},  // Base 16 refused: 17
      {{0, 15}, 0, 16},
      {{-128, 127}, 129, 0},  // 127 is -129 modulo 256 (and may be -127: no sign kept)
      {{-127, 128}, 129, 0},
      {{-255, 255}, 1, 1},                   // -255 is +1 and 255 is -1 modulo 256
      {{-200, 200}, 56, 56},                 // 200 is -56, -200 is 56
      {{-221, -3, 2, 221}, 35, 35},          // 221 is -35
      {{-100, 155}, 156, 0},                 // 155 is -101; 100 may be +100 (the counts keep no sign)
      {{0, 255, 1, 254, 127, 128}, 129, 1},  // -129 .. 1: 127 and 128 are -129 and -128
      {{-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 1, 15},  // Base 16 refused: 17
  };
  for (const Case& c : cases) {
    std::uint64_t magnitudes[256] = {};
    int dmin = 0, dmax = 0;
    for (const int d : c.differences) {
      ++magnitudes[d < 0 ? -d : d];
      dmin = std::min(dmin, d);
      dmax = std::max(dmax, d);
    }
    const DigitWindow w = SmallestDigitWindow(magnitudes, dmin, dmax);
    EXPECT_EQ(w.min, c.min) << ::testing::PrintToString(c.differences);
    EXPECT_EQ(w.max, c.max) << ::testing::PrintToString(c.differences);
  }
}

TEST(BestParameters, NoLongerThanTheDefaultHonestAndReadByEveryReader) {
  for (const Sound& s : Sounds()) {
    CEngine plain, smallest;
    const Job byDefault = CompressWith(plain, s.samples, SymbolType);
    const Job best = CompressSmallest(smallest, s.samples);
    ASSERT_EQ(best.error, -1) << s.name;
    ASSERT_TRUE(best.setup) << s.name;
    if (byDefault.error == -1) {
      EXPECT_LE(best.words.size(), byDefault.words.size()) << s.name;
    }
    // The Compression figure is the stream's own bytes per sample.
    EXPECT_EQ(best.header.Compression, float(double(best.words.size()) * 2 / double(s.samples.size())))
        << s.name;

    CEngine reader, threaded;
    EXPECT_EQ(DecompressWith(reader, best).samples, s.samples) << s.name;
    threaded.Threads = 3;
    threaded.RoundThreshold = 0;
    threaded.ChunkDigitLimit = 1500;
    EXPECT_EQ(DecompressWith(threaded, best).samples, s.samples) << s.name << " on threads";
    const ReferenceResult reference =
        ReferenceDecode(best.header.Type, best.header.Compression, best.typeHeader, best.words);
    EXPECT_EQ(reference.problem, "") << s.name;
    EXPECT_EQ(reference.samples, s.samples) << s.name;
  }
}

TEST(BestParameters, ChoosesTheParametersThatPay) {
  CEngine E;
  // Steps spread evenly over -20 .. 20: type 0 with Base 41, where type 1 needs N 42 (Base
  // 43) for one symbol each.
  const Job even = CompressSmallest(E, RandomWalk(30000, 20, 6));
  EXPECT_EQ(even.header.Type, DigitType);
  EXPECT_EQ(even.typeHeader, (std::vector<uchar>{20, 0, 20, 0, even.typeHeader[4], 0}));
  // Quiet sounds, which the default refuses, are coded: steps of one by type 0 with Base 3.
  const Job quiet = CompressSmallest(E, RandomWalk(20000, 1, 3));
  EXPECT_EQ(quiet.header.Type, DigitType);
  EXPECT_EQ(quiet.typeHeader, (std::vector<uchar>{1, 0, 1, 0, quiet.typeHeader[4], 0}));
  CEngine byDefault;
  EXPECT_EQ(CompressWith(byDefault, RandomWalk(20000, 1, 3), SymbolType).error, 5);
  // White noise over the whole range: type 0 with Base 257, its differences modulo 256, grows
  // by a few hundredths of a percent (the default's type 1 by a quarter).
  const std::vector<uchar> noise = Noise(100000, 0, 255, 8);
  const Job white = CompressSmallest(E, noise);
  EXPECT_EQ(white.header.Type, DigitType);
  EXPECT_EQ(white.typeHeader[0] + white.typeHeader[2] + 1, 257);
  EXPECT_LE(double(white.words.size()) * 2, double(noise.size()) * 1.005 + 64);
  // The ten samples: the default's N 8 is already the fewest words.
  E.Smallest = true;
  const Job ten = CompressWith(E, {128, 131, 129, 124, 124, 126, 135, 120, 128, 130}, SymbolType);
  EXPECT_EQ(ten.typeHeader, (std::vector<uchar>{0x0F, 0, 0x09, 0, 0x80, 0, 0x08, 0}));
  EXPECT_EQ(ten.words, (std::vector<ushort>{3879, 54406, 2746, 13, 1020}));
}

TEST(BestParameters, SameBytesAtEveryThreadCountAndKernel) {
  for (const Sound& s :
       {Sound{"speech-like walk", RandomWalk(90000, 20, 8)}, Sound{"sine", Sine(60000, 90, 33.3)},
        Sound{"steps of one", RandomWalk(50000, 1, 9)}}) {
    CEngine one;
    const Job reference = CompressSmallest(one, s.samples);
    for (const int threads : {2, 3, 15}) {
      CEngine E;
      E.Threads = threads;
      E.RoundThreshold = 0;
      E.RoundSampleLimit = 3001;
      const Job j = CompressSmallest(E, s.samples);
      EXPECT_TRUE(j.rounds) << s.name;
      EXPECT_TRUE(j == reference) << s.name << " on " << threads << " threads";
    }
    for (const Kernels* kernels : EveryKernelTable()) {
      CEngine E;
      E.Kernel = kernels;
      EXPECT_TRUE(CompressSmallest(E, s.samples) == reference) << s.name << ", " << KernelTrace(*kernels);
    }
  }
}

}  // namespace quorel
