// The block codec and the stream it writes: symbol splits, the golden ten-sample sound
// under both compression types, and round trips over generated sounds cut into blocks
// in different ways.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "general/cerror.h"
#include "codec_fixture.h"
#include "kernel_levels.h"
#include "wavcmp_codec.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

namespace quorel {

using namespace codec_fixture;

namespace {

class CodecTest : public ::testing::Test {
protected:
  CEngine E;
  void SetUp() override { ErrorNumber = -1; }
  void TearDown() override {
    E.ClearCodec();
    E.ClearCoder();
    E.SHeader = nullptr;
    ErrorNumber = -1;
  }
};

std::vector<byte> AsBytes(const Words& w) {
  std::vector<byte> b(w.size() * 2);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// The samples 128, 131, 129, 124, 124, 126, 135, 120, 128, 130: differences 3, -2, -5,
// 0, 2, 9, -15, 8, 2. The analysis of this sound chooses N 8 for compression type 1.
const SoundSamples TenSamples = {128, 131, 129, 124, 124, 126, 135, 120, 128, 130};
const short TenSamplesN = 8;

// The symbols of one difference as they reach the coder (last symbol first), from a
// two-sample sound compressed in one block under type 1.
Words SymbolsReachingTheCoder(CEngine& E, int diff, short N) {
  const uchar a = diff < 0 ? 255 : 0;
  const SoundSamples s = {a, uchar(a + diff)};
  SetParameters(E, s, 1, N);
  std::vector<byte> header(8);
  E.SHeader = header.data();
  E.EncodeSetup(CoderBase(E));
  Words symbols(200, 0xFFFF);
  Words out(E.CompressWordLimit(2));
  E.DEncIn = symbols.data();
  E.DEncInSize = symbols.size();
  E.DEncOut = out.data();
  E.DEncOutSize = out.size();
  E.ProcessStep = 2;
  E.CompressSST0(1, s.data(), 1);
  E.SHeader = nullptr;
  E.ClearCoder();
  return Words(symbols.begin(), std::find(symbols.begin(), symbols.end(), 0xFFFF));
}

Words Reversed(Words w) {
  std::reverse(w.begin(), w.end());
  return w;
}

TEST_F(CodecTest, DifferencesSplitIntoSymbols) {
  const struct {
    int diff;
    short N;
    Words symbols;  // S[0], S[1], ...
  } cases[] = {
      {3, 8, {3}},    {4, 8, {4, 1}},      {11, 8, {4, 8, 0}}, {-11, 8, {8, 8, 0}},
      {-3, 8, {7}},   {-2, 8, {6}},        {-5, 8, {8, 2}},    {0, 8, {0}},
      {9, 8, {4, 6}}, {-15, 8, {8, 8, 4}}, {8, 8, {4, 5}},     {-4, 8, {8, 1}},
      {1, 4, {1}},    {2, 4, {2, 1}},      {-1, 4, {3}},       {-2, 4, {4, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Reversed(SymbolsReachingTheCoder(E, c.diff, c.N)), c.symbols)
        << "diff " << c.diff << " N " << c.N;
    EXPECT_EQ(SymbolsForMagnitude(ushort(std::abs(c.diff)), ushort(c.N)), c.symbols.size());
  }
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CodecTest, TheLargestDifferenceUnderN4Takes65Symbols) {
  Words expected = {2};
  expected.insert(expected.end(), 63, 4);
  expected.push_back(2);
  EXPECT_EQ(Reversed(SymbolsReachingTheCoder(E, 255, 4)), expected);
  EXPECT_EQ(SymbolsForMagnitude(255, 4), 65);
  // The negative one escapes with N instead of h.
  Words negative = expected;
  negative[0] = 4;
  EXPECT_EQ(Reversed(SymbolsReachingTheCoder(E, -255, 4)), negative);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CodecTest, TenSamplesUnderType1GiveTheGoldenHeaderAndWords) {
  SetParameters(E, TenSamples, 1, TenSamplesN);
  ASSERT_EQ(E.Analysis.dmin, -15);
  ASSERT_EQ(E.Analysis.dmax, 9);
  std::vector<byte> header(8, 0xEE);
  E.SHeader = header.data();
  E.EncodeSetup(CoderBase(E));
  ASSERT_EQ(E.TableSize, 1020);
  Words symbols(64, 0xFFFF);
  Words out(E.CompressWordLimit(10));
  E.DEncIn = symbols.data();
  E.DEncInSize = symbols.size();
  E.DEncOut = out.data();
  E.DEncOutSize = out.size();
  E.ProcessStep = 10;
  E.CompressSST0(1, TenSamples.data(), 1);

  EXPECT_EQ(Words(symbols.begin(), symbols.begin() + 15),
            (Words{2, 5, 4, 4, 8, 8, 6, 4, 2, 0, 2, 8, 6, 3, 0xFFFF}));
  EXPECT_EQ(header, (std::vector<byte>{0x0F, 0x00, 0x09, 0x00, 0x80, 0x00, 0x08, 0x00}));
  ASSERT_EQ(E.BlockSize, 5);
  const Words words(out.begin(), out.begin() + E.BlockSize);
  EXPECT_EQ(words, (Words{3879, 54406, 2746, 13, 1020}));
  EXPECT_EQ(AsBytes(words), (std::vector<byte>{0x27, 0x0F, 0x86, 0xD4, 0xBA, 0x0A, 0x0D, 0x00, 0xFC, 0x03}));
  EXPECT_EQ(E.DiffStore, nullptr);  // released by the last call
  EXPECT_EQ(ErrorNumber, -1);

  E.SHeader = nullptr;
  EXPECT_EQ(DecompressStream(E, {header, words}, 625), TenSamples);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CodecTest, TenSamplesUnderType0GiveTheGoldenHeaderAndWords) {
  SetParameters(E, TenSamples, 0, 0);
  const Stream stream = CompressSound(E, TenSamples, 2500);
  EXPECT_EQ(stream.header, (std::vector<byte>{0x0F, 0x00, 0x09, 0x00, 0x80, 0x00}));
  EXPECT_EQ(stream.words, (Words{47912, 39857, 926, 8, 1020}));
  EXPECT_EQ(AsBytes(stream.words),
            (std::vector<byte>{0x28, 0xBB, 0xB1, 0x9B, 0x9E, 0x03, 0x08, 0x00, 0xFC, 0x03}));
  EXPECT_EQ(ErrorNumber, -1);

  // The digits were coded in the order 17, 23, 0, 24, 17, 15, 10, 13, 18; the decoder
  // gives them back last first.
  E.DecodeSetup(25, 8, 1020);
  Words data(stream.words.begin(), stream.words.end() - 2);
  Words digits(E.DecodeDigitLimit(25, data.size()));
  E.DEncIn = data.data();
  E.DEncOut = digits.data();
  E.DEncOutSize = digits.size();
  ASSERT_EQ(E.Decode(ushort(data.size()), 1, 1), 9u);
  EXPECT_EQ(Words(digits.begin(), digits.begin() + 9), Reversed({17, 23, 0, 24, 17, 15, 10, 13, 18}));

  EXPECT_EQ(DecompressStream(E, stream, 1), TenSamples);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CodecTest, ASoundOfOneSampleIsOnlyTheTailAndDecodesToItsFirstSample) {
  for (uchar type : {0, 1}) {
    const SoundSamples one = {77};
    // A sound without differences: type 1 still codes under N 4; type 0 would have a
    // range of one value, which the coder refuses, so it is given a wider one here.
    SetParameters(E, one, type, 4);
    if (type == 0) E.Analysis.dmax = 2;
    const Stream stream = CompressSound(E, one, 2500);
    ASSERT_EQ(ErrorNumber, -1) << int(type);
    ASSERT_EQ(stream.words.size(), 3u);
    EXPECT_EQ(stream.words[0], 0);
    EXPECT_EQ(stream.words[1], 0xFFFF);
    EXPECT_EQ(GetTypeHeaderField(stream.header.data(), TypeHeaderFirst), 77);
    EXPECT_EQ(DecompressStream(E, stream, 625), one) << int(type);
    EXPECT_EQ(ErrorNumber, -1);
  }
}

TEST_F(CodecTest, Type0RangesWithoutACoderTableAreRecorded) {
  const struct {
    SoundSamples s;
  } cases[] = {{{5, 5, 5}}, {{5, 6, 6}}, {{5, 4, 6}}, {{0, 255}}};  // ranges 1, 2, 4, 256
  for (const auto& c : cases) {
    ErrorNumber = -1;
    SetParameters(E, c.s, 0, 0);
    const Stream stream = CompressSound(E, c.s, 2500);
    EXPECT_EQ(ErrorNumber, 4);
    EXPECT_TRUE(stream.words.empty());
  }
}

TEST_F(CodecTest, ADifferenceOutsideTheAnalysedRangeIsRecorded) {
  // The sound's differences lie in -15 .. 9.
  const struct { int dmin, dmax; } ranges[] = {{-10, 9}, {-15, 8}};
  for (uchar type : {0, 1}) {
    for (const auto& r : ranges) {
      ErrorNumber = -1;
      SetParameters(E, TenSamples, type, 8);
      E.Analysis.dmin = r.dmin;
      E.Analysis.dmax = r.dmax;
      const Stream stream = CompressSound(E, TenSamples, 2500);
      EXPECT_EQ(ErrorNumber, 2) << int(type) << " " << r.dmin << " .. " << r.dmax;
      E.ClearCodec();
    }
  }
}

TEST_F(CodecTest, ASplitDifferenceIsCompletedByTheNextCall) {
  // -15 under N 8 is 8, 8, 4; feed it one symbol per call.
  std::vector<byte> header(8);
  SetTypeHeaderField(header.data(), TypeHeaderFirst, 135);
  E.SHeader = header.data();
  E.CompressType = 1;
  E.Analysis.N = 8;
  const Words symbols = {8, 8, 4, 4, 5};  // -15, then +8
  SoundSamples samples;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    uchar out[2];
    E.DeCompressSST0(&symbols[i], out, 1, i == 0);
    samples.insert(samples.end(), out, out + E.BlockSize);
  }
  EXPECT_EQ(samples, (SoundSamples{135, 120, 128}));
}

// Symbol streams for the parser: sound-like runs, long runs of h and of N (differences left
// open across pieces, up to magnitudes that wrap 16 bits), and damaged words above N.
Words SymbolStream(int kind, ushort N, std::size_t n, std::mt19937& rng) {
  const ushort h = ushort(N / 2);
  Words w(n);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned r = unsigned(rng());
    switch (kind) {
      case 0: w[i] = ushort(r % (N + 1)); break;
      case 1: w[i] = r % 4 == 0 ? h : r % 4 == 1 ? N : ushort(r % (N + 1)); break;
      case 2: w[i] = (i / 300) % 2 ? N : ushort(r % (N + 1)); break;  // escapes of 300 symbols
      case 3: w[i] = (i / 70) % 3 == 1 ? h : ushort(r % 3 ? r % (N + 1) : N); break;
      case 4: w[i] = r % 997 == 0 ? ushort(N + 1 + r % 3000) : ushort(r % (N + 1)); break;
      case 5: w[i] = r % 5000 == 0 ? 0xFFFF : r % 2 ? N : ushort(r % (N + 1)); break;
    }
  }
  return w;
}

// The samples of parsing w in calls of `call` symbols (the first sample is the header's 77).
SoundSamples Parse(CEngine& E, ushort N, const Words& w, std::size_t call, const Kernels& kernel) {
  std::vector<byte> header(8);
  SetTypeHeaderField(header.data(), TypeHeaderFirst, 77);
  E.SHeader = header.data();
  E.CompressType = 1;
  E.Analysis.N = N;
  const Kernels* const chosen = E.Kernel;
  E.Kernel = &kernel;
  SoundSamples samples;
  for (std::size_t at = 0; at < w.size(); at += call) {
    const std::size_t step = std::min(call, w.size() - at);
    std::vector<uchar> out(step + 1);
    E.DeCompressSST0(w.data() + at, out.data(), ushort(step), at == 0);
    samples.insert(samples.end(), out.begin(), out.begin() + E.BlockSize);
  }
  E.SHeader = nullptr;
  E.Kernel = chosen;
  return samples;
}

TEST_F(CodecTest, EveryParseKernelGivesTheSamplesOfParsingOneSymbolAtATime) {
  std::mt19937 rng(24);
  // Odd N too: the reader refuses them in files, but the kernels must agree on any N.
  for (ushort N : {4, 5, 6, 12, 40, 42, 253, 254, 256}) {
    for (int kind = 0; kind < 6; ++kind) {
      const Words w = SymbolStream(kind, N, 4000, rng);
      const SoundSamples expected = Parse(E, N, w, 1, KernelsAt(KernelLevel::Generic));
      for (const NamedKernels& kernel : EveryParseTable()) {
        for (std::size_t call :
             {std::size_t(4000), std::size_t(64), std::size_t(65), std::size_t(127), std::size_t(1000)}) {
          EXPECT_EQ(Parse(E, N, w, call, kernel.table), expected)
              << "N " << N << " kind " << kind << " " << kernel.name << " call " << call;
        }
      }
    }
  }
}

// A call may overwrite bytes past its last sample, but never from out + Step on: whole pieces
// of one sample each, pieces of a few samples (their stores reach furthest past the samples),
// pieces refused for a symbol above N, and the short pieces at the end of a call.
TEST_F(CodecTest, NoParseKernelWritesFromOutPlusStepOn) {
  const ushort N = 12, h = 6;
  std::mt19937 rng(5);
  for (std::size_t step : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(65),
                           std::size_t(128), std::size_t(200)}) {
    Words ends(step), fewEnds(step), refused(step);
    for (std::size_t i = 0; i < step; ++i) {
      ends[i] = ushort(rng() % h);
      fewEnds[i] = i % 50 == 0 ? h : N;  // an escape of 50 symbols, continued by N
      refused[i] = i == step - 1 ? ushort(N + 1) : ushort(rng() % h);
    }
    for (const Words* w : {&ends, &fewEnds, &refused}) {
      for (const NamedKernels& kernel : EveryParseTable()) {
        std::vector<byte> header(8);
        E.SHeader = header.data();
        E.CompressType = 1;
        E.Analysis.N = N;
        E.Kernel = &kernel.table;
        E.NewValue = 1;
        E.DiffValue = 0;
        E.PreviousStore[0] = 100;
        std::vector<uchar> out(step + 64, 0xA5);
        E.DeCompressSST0(w->data(), out.data(), ushort(step), 0);
        EXPECT_LE(E.BlockSize, step);
        for (std::size_t k = step; k < out.size(); ++k)
          ASSERT_EQ(out[k], 0xA5) << "step " << step << " " << kernel.name << " byte " << k;
      }
    }
  }
  E.SHeader = nullptr;
  E.Kernel = &ChosenKernels();
}

// Sounds of the kinds the program meets: random walks of several spreads, noise, and
// quiet sounds with rare loud steps.
SoundSamples Generate(int kind, std::size_t n, std::mt19937& rng) {
  SoundSamples s(n);
  int v = 128;
  for (std::size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: v += int(rng() % 3) - 1; break;    // spread 1
      case 1: v += int(rng() % 11) - 5; break;   // spread 5
      case 2: v += int(rng() % 61) - 30; break;  // spread 30
      case 3: v = int(rng() % 256); break;       // noise
      case 4: v += rng() % 500 == 0 ? int(rng() % 256) - 128 : int(rng() % 5) - 2; break;
    }
    v = std::clamp(v, 0, 255);
    s[i] = uchar(v);
  }
  return s;
}

TEST_F(CodecTest, GeneratedSoundsRoundTripWhateverTheCutting) {
  const std::size_t lengths[] = {2, 3, 2499, 2500, 2501, 4999, 5000, 5001, 7777};
  std::mt19937 rng(3);
  for (int kind = 0; kind < 5; ++kind) {
    for (std::size_t n : lengths) {
      const SoundSamples s = Generate(kind, n, rng);
      for (uchar type : {0, 1}) {
        const short Ns[] = {4, 8, 16};
        for (short N : Ns) {
          if (type == 0 && N != 4) continue;
          SetParameters(E, s, type, N);
          const ushort base = CoderBase(E);
          if (type == 0 && (base < 3 || base == 4 || base == 16 || base == 256)) continue;
          const Stream reference = CompressSound(E, s, 2500);
          ASSERT_EQ(ErrorNumber, -1) << kind << " " << n << " type " << int(type);
          ASSERT_GE(reference.words.size(), 3u);
          // Words do not depend on the blocks, nor on how the symbols are handed over.
          for (std::size_t block : {std::size_t(1), std::size_t(333), n}) {
            ASSERT_EQ(CompressSound(E, s, block).words, reference.words)
                << kind << " " << n << " type " << int(type) << " block " << block;
          }
          if (type == 1) {
            ASSERT_EQ(CompressSound(E, s, 2500, 70).words, reference.words) << kind << " " << n;
          }
          for (std::size_t chunk : {std::size_t(625), std::size_t(1), std::size_t(2), std::size_t(7)}) {
            ASSERT_EQ(DecompressStream(E, reference, chunk), s)
                << kind << " " << n << " type " << int(type) << " N " << N << " chunk " << chunk;
          }
          ASSERT_EQ(ErrorNumber, -1);
        }
      }
    }
  }
}

TEST_F(CodecTest, ALoudBlockInAQuietSoundStaysInsideItsArrays) {
  // Quiet everywhere but in one block that swings from 0 to 255 and back: far more
  // symbols and words than the sound's averages predict.
  std::mt19937 rng(11);
  SoundSamples s = Generate(0, 10000, rng);
  for (std::size_t i = 5000; i < 7500; ++i) s[i] = (i % 2) ? 255 : 0;
  SetParameters(E, s, 1, 4);
  const Stream stream = CompressSound(E, s, 2500, 512);
  ASSERT_EQ(ErrorNumber, -1);
  EXPECT_EQ(DecompressStream(E, stream, 625), s);
  EXPECT_EQ(ErrorNumber, -1);
}

}  // namespace

}  // namespace quorel
