// Type-1 symbols made in vector lanes are the symbols made one difference at a time from
// the table: in DEncIn, in the words, in the rounds, whatever the N, the sound, the block
// length and the room in DEncIn.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec_fixture.h"
#include "engine_jobs.h"
#include "kernel_levels.h"
#include "general/cerror.h"
#include "random_walk.h"
#include "wavcmp_codec.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

namespace quorel {

using namespace codec_fixture;

namespace {

// Entries past DEncIn's room, which nothing may write.
const std::size_t Guard = 64;
const ushort GuardValue = 0xBEEF;

struct OneBlock {
  Words symbols;  // DEncIn after the block: the symbols of its last piece
  Words words;    // the block's words
  int error;
};

// Compresses s as one block with `room` entries in DEncIn (followed by a guard).
OneBlock CompressOneBlock(CEngine& E, const SoundSamples& s, short N, std::size_t room,
                          const Kernels& kernels) {
  ErrorNumber = -1;
  SetParameters(E, s, 1, N);
  std::vector<byte> header(TypeHeaderBytes(1), 0xEE);
  E.SHeader = header.data();
  E.EncodeSetup(CoderBase(E));
  E.Kernel = &kernels;
  Words symbols(room + Guard, GuardValue);
  Words out(E.CompressWordLimit(ushort(s.size())));
  E.DEncIn = symbols.data();
  E.DEncInSize = ulong(room);
  E.DEncOut = out.data();
  E.DEncOutSize = ulong(out.size());
  E.ProcessStep = ushort(s.size());
  E.CompressSST0(1, s.data(), 1);
  OneBlock b{symbols, Words(out.begin(), out.begin() + E.BlockSize), ErrorNumber};
  // The arrays are the test's: the engine must not release them.
  E.SHeader = nullptr;
  E.DEncIn = E.DEncOut = nullptr;
  E.DEncInSize = E.DEncOutSize = 0;
  E.Kernel = &ChosenKernels();
  E.ClearCodec();
  E.ClearCoder();
  return b;
}

// The symbols of the block's differences, however many.
std::size_t SymbolCount(const SoundSamples& s, short N) {
  std::size_t total = 0;
  for (std::size_t i = 1; i < s.size(); ++i)
    total += SymbolsForMagnitude(ushort(std::abs(int(s[i]) - int(s[i - 1]))), ushort(N));
  return total;
}

SoundSamples Sound(int kind, std::size_t n, std::mt19937& rng) {
  SoundSamples s(n);
  switch (kind) {
    case 0: {  // uniform noise over the whole range
      std::uniform_int_distribution<int> u(0, 255);
      for (auto& x : s) x = uchar(u(rng));
      break;
    }
    case 1: s = RandomWalk(n, 9, unsigned(rng())); break;      // speech-like
    case 2: std::fill(s.begin(), s.end(), uchar(128)); break;  // silence
    case 3:                                                    // the largest differences, both ways
      for (std::size_t i = 0; i < n; ++i) s[i] = i % 2 ? 255 : 0;
      break;
    case 4:  // every difference from -255 to 255 in turn, each from 0 or 255, then again
      for (std::size_t i = 0; i + 1 < n; i += 2) {
        const int d = int(i / 2 % 511) - 255;
        s[i] = d < 0 ? 255 : 0;
        s[i + 1] = uchar(s[i] + d);
      }
      break;
  }
  return s;
}

const char* const KindNames[] = {"noise", "walk", "silence", "0/255", "every difference"};

TEST(SymbolLanes, GiveTheSymbolsAndWordsOfTheTableForEveryNSoundAndLength) {
  std::mt19937 rng(512);
  // Differences around the step of 32: 1, 2, 31, 32, 33, 63, 64, 65, and longer blocks.
  const std::size_t lengths[] = {2, 3, 32, 33, 34, 64, 65, 66, 97, 2500, 20001};
  for (short N : {4, 6, 8, 12, 40, 96, 254, 510}) {
    for (int kind = 0; kind < 5; ++kind) {
      for (std::size_t n : lengths) {
        const SoundSamples s = Sound(kind, n, rng);
        const std::size_t total = SymbolCount(s, N);
        const std::string what =
            std::string(KindNames[kind]) + ", N " + std::to_string(N) + ", " + std::to_string(n) + " samples";
        CEngine E;
        // Room for every symbol, just enough and one short (the block then goes to the coder
        // in two pieces), and a little over the largest difference.
        const std::size_t fewest = SymbolsForMagnitude(255, ushort(N));
        for (std::size_t room : {total + 100, total, total - 1, fewest + 31}) {
          if (room < fewest || room == 0) continue;
          const OneBlock table = CompressOneBlock(E, s, N, room, KernelsAt(KernelLevel::Generic));
          ASSERT_EQ(table.error, -1) << what << ", room " << room;
          for (const Kernels* kernels : EveryKernelTable()) {
            const std::string where = what + ", room " + std::to_string(room) + ", " + KernelTrace(*kernels);
            const OneBlock lanes = CompressOneBlock(E, s, N, room, *kernels);
            ASSERT_EQ(lanes.error, -1) << where;
            EXPECT_TRUE(lanes.words == table.words) << where << ": the words differ";
            EXPECT_TRUE(lanes.symbols == table.symbols) << where << ": DEncIn differs";
            EXPECT_TRUE(std::all_of(lanes.symbols.begin() + long(room), lanes.symbols.end(),
                                    [](ushort w) { return w == GuardValue; }))
                << where << ": written past DEncIn";
          }
        }
      }
    }
  }
  EXPECT_EQ(ErrorNumber, -1);
}

// Every even N of 8-bit differences on a block of every difference (the reciprocal's
// quotients and the escapes), with DEncIn holding the whole block.
TEST(SymbolLanes, EveryNGivesTheTableSymbolsOfEveryDifference) {
  std::mt19937 rng(1);
  const SoundSamples s = Sound(4, 1100, rng);
  for (short N = 4; N <= MaxSymbolParameterSeen; N = short(N + 2)) {
    CEngine E;
    const std::size_t room = SymbolCount(s, N);
    const OneBlock table = CompressOneBlock(E, s, N, room, KernelsAt(KernelLevel::Generic));
    for (const Kernels* kernels : EveryKernelTable()) {
      const OneBlock lanes = CompressOneBlock(E, s, N, room, *kernels);
      ASSERT_EQ(lanes.error, -1) << "N " << N << ", " << KernelTrace(*kernels);
      ASSERT_TRUE(lanes.symbols == table.symbols) << "N " << N << ", " << KernelTrace(*kernels);
      ASSERT_TRUE(lanes.words == table.words) << "N " << N << ", " << KernelTrace(*kernels);
    }
  }
  EXPECT_EQ(ErrorNumber, -1);
}

// The rounds make their symbols with the same call: their words at every level are the
// one-thread words of the plain kernels.
TEST(SymbolLanes, RoundsGiveTheWordsOfOneThreadAtEveryLevel) {
  ErrorNumber = -1;
  const struct {
    std::vector<uchar> sound;
    const char* name;
  } sounds[] = {{RandomWalk(40001, 60, 7), "a loud walk"}, {RandomWalk(40001, 9, 8), "a walk"}};
  for (const auto& [sound, name] : sounds) {
    CEngine one;
    one.Kernel = &KernelsAt(KernelLevel::Generic);
    const Job reference = CompressWith(one, sound, SymbolType);
    ASSERT_EQ(reference.error, -1) << name;
    for (const Kernels* kernels : EveryKernelTable()) {
      CEngine E;
      E.Threads = 3;
      E.RoundThreshold = 0;
      E.RoundSampleLimit = 3001;
      E.ChunkDigitLimit = 1500;
      E.Kernel = kernels;
      const Job compressed = CompressWith(E, sound, SymbolType);
      EXPECT_TRUE(compressed.rounds) << name;
      EXPECT_TRUE(compressed.words == reference.words) << name << ", " << KernelTrace(*kernels);
    }
  }
}

}  // namespace

}  // namespace quorel
