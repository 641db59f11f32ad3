// Engines side by side: two engines on two threads at once, compressing and decompressing
// different sounds, give exactly the bytes that one engine gives alone; an engine's
// failure shows only in its own thread's error state; and the shared memory register
// comes out of it whole.

#include "general/cerror.h"
#include "random_walk.h"
#include "general/clist.h"
#include "general/cmemory.h"
#include "engine_jobs.h"
#include "memory_sound.h"
#include "engine/wavcmp.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace quorel {

namespace {

// Each thread runs its jobs this many times over, so that the two threads' jobs overlap
// in many different ways; every round must give the same bytes.
const int Rounds = 6;

ushort RegisteredBlocks() { return AllocatedMemoryList ? AllocatedMemoryList->nItems : 0; }

// What one thread does, and what it saw.
struct Work {
  std::vector<uchar> sound;
  uchar type;
  Job compressed;  // this thread's own compression, for its decompression
  Job corrupt;     // a stream to fail on, or none
  std::vector<Job> compressions, decompressions, failures;
};

void RunRounds(CEngine& E, Work& w, std::latch& start) {
  start.arrive_and_wait();
  for (int round = 0; round < Rounds; ++round) {
    w.compressions.push_back(CompressWith(E, w.sound, w.type));
    w.decompressions.push_back(DecompressWith(E, w.compressed));
    if (!w.corrupt.words.empty()) w.failures.push_back(DecompressWith(E, w.corrupt));
  }
}

TEST(Engines, TwoEnginesOnTwoThreadsGiveTheBytesOfOneEngineAlone) {
  ErrorNumber = -1;
  // Two different sounds under the two compression types, lengths not a multiple of a step.
  Work a{RandomWalk(61234, 9, 14), SymbolType, {}, {}, {}, {}, {}};
  Work b{RandomWalk(47001, 60, 41), DigitType, {}, {}, {}, {}, {}};

  // One engine alone, one job after the other: the reference bytes.
  Job aAlone, bAlone, aBack, bBack, failAlone;
  {
    CEngine alone;
    aAlone = CompressWith(alone, a.sound, a.type);
    bAlone = CompressWith(alone, b.sound, b.type);
    aBack = DecompressWith(alone, aAlone);
    bBack = DecompressWith(alone, bAlone);
    // A stream whose tail names a table size the coder never writes.
    b.corrupt = bAlone;
    b.corrupt.words.back() = ushort(b.corrupt.words.back() + 1);
    failAlone = DecompressWith(alone, b.corrupt);
  }
  ASSERT_TRUE(aAlone.setup && bAlone.setup);
  ASSERT_EQ(aAlone.error, -1);
  ASSERT_EQ(bAlone.error, -1);
  ASSERT_EQ(aBack.samples, a.sound);
  ASSERT_EQ(bBack.samples, b.sound);
  ASSERT_EQ(aAlone.header.Type, SymbolType);
  ASSERT_EQ(bAlone.header.Type, DigitType);
  ASSERT_NE(failAlone.error, -1);
  a.compressed = aAlone;
  b.compressed = bAlone;

  // Every block the threads take goes back, their error texts too when they end.
  const ushort blocksBefore = RegisteredBlocks();
  {
    CEngine first, second;
    std::latch start(2);
    std::thread one(RunRounds, std::ref(first), std::ref(a), std::ref(start));
    std::thread two(RunRounds, std::ref(second), std::ref(b), std::ref(start));
    one.join();
    two.join();
  }

  ASSERT_EQ(a.compressions.size(), std::size_t(Rounds));
  ASSERT_EQ(b.compressions.size(), std::size_t(Rounds));
  for (int round = 0; round < Rounds; ++round) {
    EXPECT_TRUE(a.compressions[round] == aAlone) << "round " << round;
    EXPECT_TRUE(b.compressions[round] == bAlone) << "round " << round;
    EXPECT_TRUE(a.decompressions[round] == aBack) << "round " << round;
    EXPECT_TRUE(b.decompressions[round] == bBack) << "round " << round;
    // The failing stream fails in its own thread exactly as alone, and the other thread,
    // running meanwhile, never saw an error (its jobs record error -1 above).
    EXPECT_TRUE(b.failures[round] == failAlone) << "round " << round;
  }
  EXPECT_TRUE(a.failures.empty());
  EXPECT_EQ(ErrorNumber, -1);  // this thread's state: neither worker's failure reaches it
  EXPECT_EQ(RegisteredBlocks(), blocksBefore);
}

// The job layer's engines: two CCompressEngines are independent of each other.
TEST(Engines, AJobLayerEngineLeavesAnotherAlone) {
  ErrorNumber = -1;
  MemorySound first(RandomWalk(9000, 7, 3)), second(RandomWalk(5000, 30, 4));
  CCompressEngine one, own;
  ASSERT_TRUE(one.SetupAnalysis(&first, SymbolType, CompressStep));
  ASSERT_TRUE(own.SetupAnalysis(&second, SymbolType, CompressStep));
  while (!one.Analyse()) {
  }
  while (!own.Analyse()) {
  }
  ASSERT_TRUE(one.CompressSetup(CompressStep));
  ASSERT_TRUE(own.CompressSetup(CompressStep));
  EXPECT_EQ(one.GetMainHeader()->nSamples, 9000u);
  EXPECT_EQ(own.GetMainHeader()->nSamples, 5000u);
  EXPECT_NE(one.GetMainHeader()->Compression, own.GetMainHeader()->Compression);
  own.ClearCompressMemory();
  EXPECT_EQ(one.GetMainHeader()->nSamples, 9000u);
  EXPECT_NE(one.GetTypeHeader(), nullptr);  // the first engine's job is still set up
  one.ClearCompressMemory();
  EXPECT_EQ(one.GetTypeHeader(), nullptr);
  EXPECT_EQ(ErrorNumber, -1);
}

// The whole job through the door: the words of the door's options (threads, small rounds,
// each kernel level) are those of a plain one-thread engine.
TEST(Engines, TheDoorsOptionsGiveTheBytesOfAPlainEngine) {
  ErrorNumber = -1;
  const std::vector<uchar> samples = RandomWalk(60001, 20, 5);
  auto compress = [&samples](const EngineOptions& options, bool& inRounds) {
    MemorySound sound{std::vector<uchar>(samples)};
    CCompressEngine engine(options);
    std::vector<ushort> words;
    inRounds = false;
    EXPECT_TRUE(engine.SetupAnalysis(&sound, SymbolType, CompressStep));
    while (!engine.Analyse()) {
    }
    EXPECT_TRUE(engine.CompressSetup(CompressStep));
    for (flag last = 0; !last;) {
      last = engine.Compress();
      inRounds = inRounds || engine.RoundProgress() >= 0;
      const ushort* const block = static_cast<const ushort*>(engine.GetCompressBuffer());
      words.insert(words.end(), block, block + engine.GetCompressBlockSize());
    }
    engine.ClearCompressMemory();
    return words;
  };
  bool rounds = false;
  EngineOptions plain;
  plain.Kernels = KernelLevel::Generic;
  const std::vector<ushort> reference = compress(plain, rounds);
  EXPECT_FALSE(rounds);
  for (KernelLevel level :
       {KernelLevel::Generic, KernelLevel::Sse2, KernelLevel::Avx2, KernelLevel::Avx512}) {
    EngineOptions options;
    options.Threads = 3;
    options.Kernels = level;
    options.RoundSamples = 7001;
    options.ChunkDigits = 1500;
    options.RoundThreshold = 0;
    EXPECT_TRUE(compress(options, rounds) == reference) << KernelLevelName(level);
    EXPECT_TRUE(rounds) << KernelLevelName(level);
  }
  EXPECT_EQ(ErrorNumber, -1);
}

}  // namespace

}  // namespace quorel
