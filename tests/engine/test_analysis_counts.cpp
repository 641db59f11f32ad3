// The analysis's counts of difference magnitudes: how they are gathered (every kernel gives
// the totals and extremes of counting one difference at a time), and that they behave as
// 32-bit floats that step by 1.0: past 2^24 a count no longer grows. A long, mostly silent
// sound shows the latter in the settled parameters, which become the file's Compression bytes.

#include "kernel_levels.h"
#include "memory_sound.h"
#include "random_walk.h"
#include "wavcmp_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quorel {

namespace {

std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// What the analysis settles for compression type 1 from the counts of each magnitude.
struct Settled {
  int N;
  float comp;
};

Settled SettleFromCounts(std::vector<float> f, float ns, int maxabs) {
  f[0] = f[0] / ns;
  for (int k = 1; k <= maxabs; ++k) f[k] = f[k] / ns + f[k - 1];
  float oc = NoCandidateCost;
  int on = SmallestSymbolParameter;
  for (int n = SmallestSymbolParameter; n <= maxabs; n += 2) {
    const float nc = CandidateBytes(CandidateSymbols(f.data(), maxabs, n), n);
    if (nc < oc) {
      oc = nc;
      on = n;
    }
  }
  return {on, oc};
}

// ---- Gathering the counts ----

using Totals = std::array<std::uint64_t, MagnitudeCount>;

struct Gathered {
  Totals totals{};
  std::int32_t dmin, dmax;
};

// The counts and extremes of s[0 .. n - 1] one difference at a time, added to `start`.
Gathered Reference(const uchar* s, std::size_t n, Gathered start) {
  for (std::size_t i = 1; i < n; ++i) {
    const int diff = int(s[i]) - int(s[i - 1]);
    ++start.totals[std::size_t(std::abs(diff))];
    start.dmin = std::min(start.dmin, diff);
    start.dmax = std::max(start.dmax, diff);
  }
  return start;
}

// The counting kernel of `kernel` into tables that already hold counts, the table totals summed.
Gathered ByKernel(const uchar* s, std::size_t n, const Kernels& kernel,
                  const std::uint32_t (&held)[MagnitudeCountTables][MagnitudeCount], std::int32_t dmin,
                  std::int32_t dmax) {
  std::uint32_t counts[MagnitudeCountTables][MagnitudeCount];
  std::memcpy(counts, held, sizeof counts);
  Gathered g;
  g.dmin = dmin;
  g.dmax = dmax;
  kernel.Count(counts, s, ulong(n), g.dmin, g.dmax);
  for (int t = 0; t < MagnitudeCountTables; ++t)
    for (int k = 0; k < MagnitudeCount; ++k) g.totals[std::size_t(k)] += counts[t][k];
  return g;
}

struct Kind {
  const char* name;
  std::vector<uchar> (*make)(std::size_t n);
};

std::vector<uchar> Uniform(std::size_t n, int range, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uchar> s(n);
  for (auto& x : s) x = uchar(rng() % unsigned(range));
  return s;
}

const Kind Kinds[] = {
    {"random", [](std::size_t n) { return Uniform(n, 256, 1); }},
    {"half-range noise", [](std::size_t n) { return Uniform(n, 128, 2); }},
    {"speech-like", [](std::size_t n) { return RandomWalk(n, 6, 3); }},
    {"silent", [](std::size_t n) { return std::vector<uchar>(n, 128); }},
    {"0 and 255 in turn",
     [](std::size_t n) {
       std::vector<uchar> s(n);
       for (std::size_t i = 0; i < n; ++i) s[i] = i % 2 ? 255 : 0;
       return s;
     }},
    {"every magnitude",  // 0, 0, 1, 0, 2, 0, 3 ... 255, 0, 0 ...: each of 0 .. 255 in turn
     [](std::size_t n) {
       std::vector<uchar> s(n, 0);
       for (std::size_t i = 0; i < n; i += 2) s[i] = uchar(i / 2);
       return s;
     }},
};

// The lengths around the vector widths (32 and 64 differences), a byte counter's run (255
// vectors of either) and two of them.
const std::size_t Lengths[] = {0,     1,     2,     3,     32,    33,    34,    63,    64,    65,
                               66,    127,   128,   129,   130,   200,   2500,  8160,  8161,  8162,
                               16319, 16320, 16321, 16322, 16385, 32640, 32641, 32642, 32705, 40000};

TEST(CountMagnitudes, EveryKernelGivesTheCountsAndExtremesOfOneDifferenceAtATime) {
  std::uint32_t empty[MagnitudeCountTables][MagnitudeCount] = {};
  for (const Kind& kind : Kinds) {
    // Three bytes more than the longest, so that the samples can start at odd addresses.
    const std::vector<uchar> sound = kind.make(40000 + 3);
    for (std::size_t offset : {0, 1, 3}) {
      for (std::size_t n : Lengths) {
        const uchar* s = sound.data() + offset;
        const Gathered expected = Reference(s, n, Gathered{{}, 0, 0});
        for (const Kernels* kernel : EveryKernelTable()) {
          SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(n) + " samples from byte " +
                       std::to_string(offset) + ", " + KernelTrace(*kernel));
          const Gathered g = ByKernel(s, n, *kernel, empty, 0, 0);
          EXPECT_EQ(g.totals, expected.totals);
          EXPECT_EQ(g.dmin, expected.dmin);
          EXPECT_EQ(g.dmax, expected.dmax);
          const RiseAndFall steps = kernel->Steps(s, ulong(n));
          EXPECT_EQ(steps.rise, expected.dmax);
          EXPECT_EQ(steps.fall, -expected.dmin);
        }
      }
    }
  }
}

TEST(CountMagnitudes, EveryKernelFindsALoneStepAtTheStartMiddleOrEndOfTheSound) {
  // Extremes of a busy sound are reached early; here the only step can be anywhere.
  std::uint32_t empty[MagnitudeCountTables][MagnitudeCount] = {};
  for (std::size_t n : Lengths) {
    if (n < 2) continue;
    for (std::size_t at : {std::size_t(1), n / 2, n - 1}) {
      if (at == 0) continue;
      std::vector<uchar> sound(n + 1, 128);
      sound[at + 1] = 200;  // up by 72 and, unless last, down again
      const uchar* s = sound.data() + 1;
      const Gathered expected = Reference(s, n, Gathered{{}, 0, 0});
      for (const Kernels* kernel : EveryKernelTable()) {
        SCOPED_TRACE(std::to_string(n) + " samples, step at " + std::to_string(at) + ", " +
                     KernelTrace(*kernel));
        const Gathered g = ByKernel(s, n, *kernel, empty, 0, 0);
        EXPECT_EQ(g.totals, expected.totals);
        EXPECT_EQ(g.dmax, 72);
        EXPECT_EQ(g.dmin, expected.dmin);
        const RiseAndFall steps = kernel->Steps(s, ulong(n));
        EXPECT_EQ(steps.rise, 72);
        EXPECT_EQ(steps.fall, -expected.dmin);
      }
    }
  }
}

TEST(CountMagnitudes, AddsToTheCountsHeldAndWidensTheExtremesGiven) {
  // Tables with counts in them, and extremes wider than the sound's on one side only.
  std::uint32_t held[MagnitudeCountTables][MagnitudeCount];
  Gathered start{{}, -40, 2};
  for (int t = 0; t < MagnitudeCountTables; ++t)
    for (int k = 0; k < MagnitudeCount; ++k) {
      held[t][k] = std::uint32_t(1000 * t + k);
      start.totals[std::size_t(k)] += held[t][k];
    }
  const std::vector<uchar> sound = RandomWalk(5000, 9, 4);
  const Gathered expected = Reference(sound.data(), sound.size(), start);
  ASSERT_EQ(expected.dmin, -40);
  ASSERT_GT(expected.dmax, 2);
  for (const Kernels* kernel : EveryKernelTable()) {
    SCOPED_TRACE(KernelTrace(*kernel));
    const Gathered g = ByKernel(sound.data(), sound.size(), *kernel, held, start.dmin, start.dmax);
    EXPECT_EQ(g.totals, expected.totals);
    EXPECT_EQ(g.dmin, expected.dmin);
    EXPECT_EQ(g.dmax, expected.dmax);
  }
}

// A fresh engine for each test.
class AnalysisCounts : public ::testing::Test {
protected:
  CEngine E;
};

TEST_F(AnalysisCounts, ACountStopsGrowingAt2To24AsAFloatDoes) {
  // Six repeated samples and a jump up and back, over and over: more than 2^24 differences
  // of magnitude 0, and jumps of 5 to 40.
  const std::size_t n = std::size_t(24) << 20;
  std::vector<uchar> s(n, 128);
  int jump = 5;
  for (std::size_t i = 6; i < n; i += 8) {
    s[i] = uchar(128 + jump);
    jump = jump == 40 ? 5 : jump + 1;
  }
  std::vector<float> floatCounts(256, 0.0f);
  std::vector<double> exactCounts(256, 0.0);
  int maxabs = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const int m = std::abs(int(s[i]) - int(s[i - 1]));
    floatCounts[m] += 1.0f;
    exactCounts[m] += 1.0;
    maxabs = std::max(maxabs, m);
  }
  ASSERT_GT(exactCounts[0], 16777216.0);
  ASSERT_EQ(floatCounts[0], 16777216.0f);
  const Settled expected = SettleFromCounts(floatCounts, float(n), maxabs);
  const Settled unsaturated =
      SettleFromCounts(std::vector<float>(exactCounts.begin(), exactCounts.end()), float(n), maxabs);
  ASSERT_NE(Bits(expected.comp), Bits(unsaturated.comp));  // the sound shows the difference

  MemorySound sound(std::move(s));
  ASSERT_TRUE(E.SetupAnalysis(&sound, 1, 2500));
  while (!E.Analyse()) {
  }
  EXPECT_EQ(E.Analysis.dmin, -40);
  EXPECT_EQ(E.Analysis.dmax, 40);
  EXPECT_EQ(E.Analysis.N, expected.N);
  EXPECT_EQ(Bits(E.Analysis.comp), Bits(expected.comp));
}

}  // namespace

}  // namespace quorel
