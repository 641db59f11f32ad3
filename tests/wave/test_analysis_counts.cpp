// The analysis's counts of difference magnitudes behave as 32-bit floats that step by 1.0:
// past 2^24 a count no longer grows. A long, mostly silent sound shows it in the settled
// parameters, which become the file's Compression bytes.

#include "memory_sound.h"
#include "wavcmp_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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
