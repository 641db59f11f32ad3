// The signal analysis: differences, the distribution of their magnitudes, and the coding
// parameters settled from them, over sounds held in memory.

#include "memory_sound.h"
#include "random_walk.h"
#include "wavcmp_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace quorel {

namespace {

const std::vector<uchar> TenSamples = {128, 131, 129, 124, 124, 126, 135, 120, 128, 130};
const ushort Step = 2500;

// Runs a whole analysis pass; returns the number of Analyse calls.
int AnalyseAll(CEngine& E, MemorySound& sound, uchar type, ushort step) {
  EXPECT_TRUE(E.SetupAnalysis(&sound, type, step));
  int calls = 0;
  while (!E.Analyse()) {
    ++calls;
    if (calls > 100000) {
      ADD_FAILURE() << "the pass does not end";
      break;
    }
  }
  return calls + 1;
}

// The cumulative distribution of the difference magnitudes, divided by the sample count.
std::vector<float> Distribution(const std::vector<uchar>& s, int maxabs) {
  std::vector<float> f(256, 0.0f);
  for (std::size_t i = 1; i < s.size(); ++i) f[std::abs(int(s[i]) - int(s[i - 1]))] += 1.0f;
  const float ns = float(s.size());
  f[0] = f[0] / ns;
  for (int k = 1; k <= maxabs; ++k) f[k] = f[k] / ns + f[k - 1];
  return f;
}

// A fresh engine for each test.
class Analysis : public ::testing::Test {
protected:
  CEngine E;
};

TEST_F(Analysis, TenSamplesUnderType1) {
  MemorySound sound(TenSamples);
  EXPECT_EQ(AnalyseAll(E, sound, 1, Step), 1);
  EXPECT_EQ(E.Analysis.dmin, -15);
  EXPECT_EQ(E.Analysis.dmax, 9);
  EXPECT_EQ(E.Analysis.N, 8);
  EXPECT_NEAR(E.Analysis.comp, 0.5547, 1e-4);
  EXPECT_NEAR(E.Analysis.buffsz, 1.4, 1e-5);
  // The file's Compression bytes: 32-bit float steps give 0x3F0E033E, where the same
  // sums in double would give 0x3F0E033C.
  std::uint32_t bits;
  std::memcpy(&bits, &E.Analysis.comp, sizeof bits);
  EXPECT_EQ(bits, 0x3F0E033Eu);
  EXPECT_EQ(E.CompSampleRange(1), 9);
  EXPECT_EQ(E.GetComRatio(), E.Analysis.comp);
  EXPECT_EQ(E.GetBuffRatio(), E.Analysis.buffsz);
}

TEST_F(Analysis, TenSamplesCandidateTable) {
  const std::vector<float> f = Distribution(TenSamples, 15);
  struct Candidate {
    int n;
    double symbols, bytes;
  };
  const Candidate table[] = {{4, 2.2, 0.6385},  {6, 1.7, 0.5966},  {8, 1.4, 0.5547},
                             {10, 1.4, 0.6054}, {12, 1.2, 0.5551}, {14, 1.2, 0.5860}};
  for (const Candidate& c : table) {
    const float symbols = CandidateSymbols(f.data(), 15, c.n);
    EXPECT_NEAR(symbols, c.symbols, 1e-5) << "n " << c.n;
    EXPECT_NEAR(CandidateBytes(symbols, c.n), c.bytes, 1e-4) << "n " << c.n;
  }
  // The pass settles on the cheapest candidate, at exactly its cost.
  MemorySound sound(TenSamples);
  AnalyseAll(E, sound, 1, Step);
  EXPECT_EQ(E.Analysis.comp, CandidateBytes(CandidateSymbols(f.data(), 15, 8), 8));
}

TEST_F(Analysis, TenSamplesUnderType0) {
  MemorySound sound(TenSamples);
  AnalyseAll(E, sound, 0, Step);
  EXPECT_EQ(E.Analysis.dmin, -15);
  EXPECT_EQ(E.Analysis.dmax, 9);
  EXPECT_EQ(E.Analysis.comp, float(std::log(25.0) / std::log(256.0)));
  EXPECT_NEAR(E.Analysis.comp, 0.5805, 1e-4);
  EXPECT_EQ(E.Analysis.buffsz, 1.0f);
  EXPECT_EQ(E.GetBuffRatio(), 1.0f);
  EXPECT_EQ(E.CompSampleRange(0), 25);
}

// With no difference of 4 or more no candidate is tried.
TEST_F(Analysis, NoCandidateForSmallDifferences) {
  const std::vector<std::vector<uchar>> sounds = {
      {77}, {}, {128, 128, 128}, {128, 131, 128, 125, 128, 129}, {0, 3, 6, 9, 12, 15}};
  for (const auto& s : sounds) {
    MemorySound sound(s);
    AnalyseAll(E, sound, 1, Step);
    EXPECT_EQ(E.Analysis.N, 4) << s.size() << " samples";
    EXPECT_EQ(E.Analysis.comp, 20.0f);
    EXPECT_NEAR(E.Analysis.buffsz, 20.0 * std::log(256.0) / std::log(5.0), 1e-4);
  }
}

// A difference of exactly 4 is the smallest for which the candidate 4 is tried.
TEST_F(Analysis, CandidateTriedFromMagnitudeFour) {
  MemorySound sound(std::vector<uchar>{100, 104, 104, 104});
  AnalyseAll(E, sound, 1, Step);
  EXPECT_EQ(E.Analysis.N, 4);
  EXPECT_LT(E.Analysis.comp, 20.0f);
}

TEST_F(Analysis, BlocksOfTheStep) {
  struct Case {
    std::size_t length;
    std::vector<MemorySound::Read> reads;
  };
  const Case cases[] = {
      {2500, {{0, 2500}}},
      {2501, {{0, 2500}, {2500, 1}}},
      {5000, {{0, 2500}, {2500, 2500}}},
      {7001, {{0, 2500}, {2500, 2500}, {5000, 2001}}},
  };
  for (const Case& c : cases) {
    MemorySound sound(RandomWalk(c.length, 6, 1));
    EXPECT_EQ(AnalyseAll(E, sound, 1, Step), int(c.reads.size())) << c.length;
    EXPECT_EQ(sound.Reads, c.reads) << c.length;
  }
}

// The blocks join without a gap: any cutting gives the same results as one block.
TEST_F(Analysis, CuttingDoesNotChangeTheResults) {
  const std::vector<std::vector<uchar>> sounds = {RandomWalk(6000, 3, 7), RandomWalk(6000, 40, 8),
                                                  RandomWalk(2, 200, 9), RandomWalk(3001, 12, 10)};
  for (const auto& s : sounds) {
    for (uchar type : {uchar(0), uchar(1)}) {
      MemorySound whole(s);
      AnalyseAll(E, whole, type, ushort(s.size()));
      const Sanalysis expected = E.Analysis;
      for (ushort step : {ushort(1), ushort(2), ushort(7), ushort(2500)}) {
        MemorySound cut(s);
        AnalyseAll(E, cut, type, step);
        EXPECT_EQ(E.Analysis.dmin, expected.dmin);
        EXPECT_EQ(E.Analysis.dmax, expected.dmax);
        EXPECT_EQ(E.Analysis.comp, expected.comp) << "step " << step;
        EXPECT_EQ(E.Analysis.buffsz, expected.buffsz);
        if (type == 1) {
          EXPECT_EQ(E.Analysis.N, expected.N);
        }
      }
    }
  }
}

// The largest magnitude may lie on either side, and a wide spread picks a wide N.
TEST_F(Analysis, ExtremesAndWideSpreads) {
  MemorySound up(std::vector<uchar>{0, 255, 255});
  AnalyseAll(E, up, 0, Step);
  EXPECT_EQ(E.Analysis.dmin, 0);
  EXPECT_EQ(E.Analysis.dmax, 255);
  EXPECT_EQ(E.CompSampleRange(0), 256);

  MemorySound down(std::vector<uchar>{255, 0, 0});
  AnalyseAll(E, down, 1, Step);
  EXPECT_EQ(E.Analysis.dmin, -255);
  EXPECT_EQ(E.Analysis.dmax, 0);

  std::mt19937 rng(3);
  std::vector<uchar> noise(4000);
  for (auto& x : noise) x = uchar(rng());
  MemorySound loud(noise);
  AnalyseAll(E, loud, 1, Step);
  EXPECT_GT(E.Analysis.N, 100);
  EXPECT_EQ(E.Analysis.N % 2, 0);
  EXPECT_LE(E.Analysis.N, 254);
  EXPECT_NEAR(E.Analysis.buffsz * std::log(E.Analysis.N + 1.0) / std::log(256.0), E.Analysis.comp, 1e-5);
}

TEST_F(Analysis, OnlyOneChannelOfAtMostEightBits) {
  struct Case {
    uchar channels, bits;
    bool supported;
    int type;
  };
  const Case cases[] = {{1, 8, true, 0},   {1, 1, true, 0},  {2, 8, false, 1}, {1, 16, false, 2},
                        {2, 16, false, 3}, {1, 9, false, 2}, {3, 8, false, 0}, {0, 8, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(E.GetSSoundType(c.channels, c.bits), c.supported) << int(c.channels) << "/" << int(c.bits);
    EXPECT_EQ(E.SSoundType, c.type);
    MemorySound sound(TenSamples, c.channels, c.bits);
    EXPECT_EQ(E.SetupAnalysis(&sound, 1, Step), c.supported);
    if (c.supported) {
      AnalyseAll(E, sound, 1, Step);
    }
  }
}

TEST_F(Analysis, SetupRefusesNoSoundAndNoStep) {
  MemorySound sound(TenSamples);
  EXPECT_FALSE(E.SetupAnalysis(nullptr, 1, Step));
  EXPECT_FALSE(E.SetupAnalysis(&sound, 1, 0));
  // Without a pass under way, Analyse reads nothing and reports the end.
  EXPECT_TRUE(E.Analyse());
  EXPECT_TRUE(sound.Reads.empty());
}

TEST_F(Analysis, AnalyseAfterTheEndReadsNothing) {
  MemorySound sound(TenSamples);
  AnalyseAll(E, sound, 1, Step);
  EXPECT_TRUE(E.Analyse());
  EXPECT_EQ(sound.Reads.size(), 1u);
  EXPECT_EQ(E.Analysis.N, 8);
}

}  // namespace

}  // namespace quorel
