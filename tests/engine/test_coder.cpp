// The value coder: golden words, table rules, the awkward positions, refusals, corrupt
// tails, and round trips over many bases, lengths and cuttings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "general/cerror.h"
#include "general/cmemory.h"
#include "coder_fixture.h"
#include "kernel_levels.h"
#include "wavcmp_engine.h"

namespace quorel {

using coder_fixture::DecodeWords;
using coder_fixture::EncodeDigits;
using Words = std::vector<ushort>;

namespace {

class CoderTest : public ::testing::Test {
protected:
  CEngine E;
  void SetUp() override { ErrorNumber = -1; }
  void TearDown() override {
    E.ClearCoder();
    ErrorNumber = -1;
  }
};

Words Reversed(Words v) {
  std::reverse(v.begin(), v.end());
  return v;
}

ushort EncoderTableSize(CEngine& E, ushort base) {
  E.EncodeSetup(base);
  return E.TableSize;
}

Words FirstPlaceValues(CEngine& E, ushort base, int count) {
  E.EncodeSetup(base);
  return Words(E.Multiplier, E.Multiplier + count);
}

// The first rescaled position of the base's table: the first word is emitted on
// entering it.
ushort FirstRescaledPosition(CEngine& E, ushort base) {
  E.EncodeSetup(base);
  ushort k = 2;
  while (E.Multiplier[k] > base) ++k;
  return k;
}

const Words WorkedDigits = {3, 1, 4, 1, 0, 4, 2, 2, 3, 1, 4, 0, 2};

TEST_F(CoderTest, WorkedExampleGivesTheGoldenWordsAndDecodesBackwards) {
  const Words words = EncodeDigits(E, 5, WorkedDigits, WorkedDigits.size());
  EXPECT_EQ(words, (Words{43983, 13584, 12, 1019}));
  EXPECT_EQ(ErrorNumber, -1);

  Words digits;
  ASSERT_TRUE(DecodeWords(E, 5, words, words.size(), digits));
  EXPECT_EQ(digits, (Words{2, 0, 4, 1, 3, 2, 2, 4, 0, 1, 4, 1, 3}));
  EXPECT_EQ(digits, Reversed(WorkedDigits));
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CoderTest, WordsDoNotDependOnHowTheDigitsAreCut) {
  for (std::size_t chunk = 1; chunk <= WorkedDigits.size(); ++chunk)
    EXPECT_EQ(EncodeDigits(E, 5, WorkedDigits, chunk), (Words{43983, 13584, 12, 1019})) << "chunk " << chunk;
}

TEST_F(CoderTest, EncoderTableSizes) {
  const struct {
    ushort base, size;
  } cases[] = {{5, 1019}, {9, 1020}, {11, 1021}, {41, 1020}, {8, 15}, {32, 15}, {65535, 1}};
  for (const auto& c : cases) EXPECT_EQ(EncoderTableSize(E, c.base), c.size) << "base " << c.base;
}

TEST_F(CoderTest, PlaceValuesRescaleWhenAProductPasses16Bits) {
  EXPECT_EQ(FirstPlaceValues(E, 5, 16),
            (Words{1, 5, 25, 125, 625, 3125, 15625, 2, 10, 50, 250, 1250, 6250, 31250, 3, 15}));
  EXPECT_EQ(FirstPlaceValues(E, 9, 9), (Words{1, 9, 81, 729, 6561, 59049, 9, 81, 729}));
}

TEST_F(CoderTest, SetMultiplierEndsThePowerOfTwoTableAtExactly65536) {
  E.Base = 8;
  E.TableSize = MaxCoderTableSize;
  E.SetMultiplier();
  EXPECT_EQ(E.TableSize, 21);  // 8^5 = 32768, rescaled 5 ... 20480 * 8 ... reaches 65536
  E.Base = 2;
  E.TableSize = MaxCoderTableSize;
  E.SetMultiplier();
  EXPECT_EQ(E.TableSize, 16);
  EXPECT_EQ(E.Multiplier[15], 32768);
}

TEST_F(CoderTest, BasesWithoutAUsableTableAreRefused) {
  for (ushort base : {0, 1, 2, 4, 16, 256}) {
    ErrorNumber = -1;
    E.EncodeSetup(base);
    EXPECT_EQ(ErrorNumber, 4) << "base " << base;
    EXPECT_FALSE(E.EncodingReady());
    Words digits = {0, 0, 0};
    Words out(8, 0xAAAA);
    E.DEncIn = digits.data();
    E.DEncOut = out.data();
    E.DEncOutSize = out.size();
    EXPECT_EQ(E.Encode(3, 1), 0) << "base " << base;
    EXPECT_EQ(out, Words(8, 0xAAAA));

    ErrorNumber = -1;
    E.DecodeSetup(base, 0xFFFF, 15);
    EXPECT_EQ(ErrorNumber, 4) << "base " << base;
    Words in = {1, 2, 3};
    E.DEncIn = in.data();
    EXPECT_EQ(E.Decode(3, 1, 1), 0u);
    EXPECT_EQ(out, Words(8, 0xAAAA));
  }
}

TEST_F(CoderTest, FewerDigitsThanTheFirstRescaledPositionGiveOnlyTheTail) {
  const ushort rescaled = FirstRescaledPosition(E, 5);
  ASSERT_EQ(rescaled, 7);
  for (ushort n = 0; n < rescaled; ++n) {
    const Words digits(WorkedDigits.begin(), WorkedDigits.begin() + n);
    const Words words = EncodeDigits(E, 5, digits, 100);
    ASSERT_EQ(words.size(), 3u) << n;
    EXPECT_EQ(words[1], ushort(n - 1));  // 0xFFFF for the empty stream
    Words back;
    ASSERT_TRUE(DecodeWords(E, 5, words, 100, back));
    EXPECT_EQ(back, Reversed(digits)) << n;
    EXPECT_EQ(ErrorNumber, -1);
  }
}

TEST_F(CoderTest, TheEmptyStreamDecodesToNoDigits) {
  const Words words = EncodeDigits(E, 9, {}, 1);
  EXPECT_EQ(words, (Words{0, 0xFFFF, 1020}));
  Words back{7};
  ASSERT_TRUE(DecodeWords(E, 9, words, 1, back));
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CoderTest, AnEmissionExactlyAtTheEndLeavesOnlyTheCarryInTheTail) {
  // Seven digits of base 5 fill positions 0 to 6; entering 7 emits them all.
  const Words digits = {4, 4, 4, 4, 4, 4, 4};
  const Words words = EncodeDigits(E, 5, digits, 7);
  ASSERT_EQ(words, (Words{ushort(78124 & 0xFFFF), 78124 >> 16, 6, 1019}));
  for (std::size_t chunk : {1, 2, 3}) {
    Words back;
    ASSERT_TRUE(DecodeWords(E, 5, words, chunk, back));
    EXPECT_EQ(back, digits) << "chunk " << chunk;
  }
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CoderTest, TheLastDigitOnTheLastPositionWrapsTheTail) {
  const ushort size = EncoderTableSize(E, 41);
  std::mt19937 rng(41);
  Words digits(size);
  for (auto& d : digits) d = ushort(rng() % 41);
  const Words words = EncodeDigits(E, 41, digits, 625);
  ASSERT_GE(words.size(), 4u);
  const std::size_t n = words.size();
  EXPECT_EQ(words[n - 3], 0);
  EXPECT_EQ(words[n - 2], 0xFFFF);
  EXPECT_EQ(words[n - 1], size);
  for (std::size_t chunk : {1, 2, 625}) {
    Words back;
    ASSERT_TRUE(DecodeWords(E, 41, words, chunk, back));
    EXPECT_EQ(back, Reversed(digits)) << "chunk " << chunk;
  }
  EXPECT_EQ(ErrorNumber, -1);
}

// Every base that is not refused, odd and even, round-trips random digit streams of many
// lengths, decoded in many cuttings; the limits the driver sizes its arrays by hold.
TEST_F(CoderTest, RoundTripOverBasesLengthsAndCuttings) {
  const ushort bases[] = {3,   5,    6,    7,    8,    9,    10,    11,    12,    13,    15,    17,   25,
                          31,  32,   33,   41,   64,   100,  127,   128,   129,   255,   257,   300,  511,
                          512, 1000, 1024, 4095, 4096, 4097, 30000, 32768, 40000, 65533, 65534, 65535};
  const std::size_t lengths[] = {0,  1,  2,    5,    6,    7,    8,    13,   14,   15,  16,
                                 40, 99, 1018, 1019, 1020, 1021, 1022, 2047, 2500, 5003};
  std::mt19937 rng(20240601);
  for (ushort base : bases) {
    for (std::size_t len : lengths) {
      Words digits(len);
      // Uniform digits, and sometimes only the largest, which stresses the carries.
      const bool extreme = rng() % 4 == 0;
      for (auto& d : digits) d = extreme ? ushort(base - 1) : ushort(rng() % base);
      const Words words = EncodeDigits(E, base, digits, len ? 1 + rng() % len : 1);
      ASSERT_EQ(ErrorNumber, -1) << "base " << base << " length " << len;
      ASSERT_EQ(words, EncodeDigits(E, base, digits, 2500)) << "base " << base;
      std::vector<std::size_t> chunks = {625, 1, 2, 3, words.size()};
      if (words.size() <= 40)
        for (std::size_t c = 4; c < words.size(); ++c) chunks.push_back(c);
      for (std::size_t chunk : chunks) {
        Words back;
        ASSERT_TRUE(DecodeWords(E, base, words, chunk, back));
        ASSERT_EQ(ErrorNumber, -1) << "base " << base << " length " << len << " chunk " << chunk;
        ASSERT_EQ(back, Reversed(digits)) << "base " << base << " length " << len << " chunk " << chunk;
      }
    }
  }
}

// Encode codes whole segments at once, their sums in lanes or one digit at a time;
// EncodeDigit codes one digit at a time. All give the same words for every base (segments of
// 1 to 11 digits), whatever digit a call starts on and however few digits it has, for random
// digits and for the largest ones (the longest carries).
TEST_F(CoderTest, RunsOfDigitsGiveTheWordsOfCodingThemOneByOne) {
  std::vector<ushort> bases;
  for (ushort base = 3; base <= 520; ++base) bases.push_back(base);
  for (ushort base : {1000, 4095, 4097, 30000, 65533, 65535}) bases.push_back(base);
  std::mt19937 rng(20261225);
  for (ushort base : bases) {
    E.EncodeSetup(base);
    if (!E.EncodingReady()) {  // a refused base
      ErrorNumber = -1;
      continue;
    }
    const ushort size = E.TableSize, longest = E.Schedule.Longest;
    for (const bool extreme : {false, true}) {
      Words digits(2 * std::size_t(size) + 37);
      for (auto& d : digits) d = extreme ? ushort(base - 1) : ushort(rng() % base);
      E.EncodeSetup(base);
      Words expected(E.EncodeWordLimit(base, ulong(digits.size())));
      ushort* out = expected.data();
      for (ushort d : digits) E.EncodeDigit(d, out);
      out += E.EncodeTail(out);
      expected.resize(std::size_t(out - expected.data()));
      for (const Kernels* kernels : EveryKernelTable()) {
        E.Kernel = kernels;
        for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(longest),
                                  std::size_t(longest + 1), std::size_t(2 * longest + 1), std::size_t(17),
                                  std::size_t(997), std::size_t(size), digits.size()})
          ASSERT_EQ(EncodeDigits(E, base, digits, chunk), expected)
              << "base " << base << " chunk " << chunk << ", " << KernelTrace(*kernels);
      }
      E.Kernel = &ChosenKernels();
    }
  }
  EXPECT_EQ(ErrorNumber, -1);
}

// Decodes a whole stream as DecodeWords does, `chunk` words per call, with room in each call
// for the segments of its words and a whole table more: the stream's first segment of a
// damaged stream may reach down through all of it, and no cutting then runs out of room.
// With `rooms`, call k gets rooms[k] entries instead, and without, each call's count of digits
// goes into `counts` when given.
Words DecodeWithRoom(CEngine& E, ushort base, const Words& stream, std::size_t chunk,
                     const std::vector<ulong>* rooms = nullptr, std::vector<ulong>* counts = nullptr) {
  const std::size_t n = stream.size();
  E.DecodeSetup(base, stream[n - 2], stream[n - 1]);
  Words digits;
  for (std::size_t end = n - 2, call = 0; end > 0; ++call) {
    const std::size_t len = std::min(chunk, end);
    Words out(rooms ? (*rooms)[call] : E.DecodeDigitLimit(base, ulong(len)) + MaxCoderTableSize);
    E.DEncIn = const_cast<ushort*>(stream.data()) + (end - len);
    E.DEncOut = out.data();
    E.DEncOutSize = ulong(out.size());
    const ulong got = E.Decode(ushort(len), end == n - 2, len == end);
    digits.insert(digits.end(), out.begin(), out.begin() + got);
    if (counts) counts->push_back(got);
    end -= len;
  }
  E.DEncIn = E.DEncOut = nullptr;  // the arrays were the test's
  E.DEncOutSize = 0;
  return digits;
}

// Decode cuts a call's words into chains at the tops of cycles and takes them in turns, with
// each segment's digits in lanes where the processor has them. Whatever the words, that gives
// the digits and the errors of taking one segment per call, one after the other, one digit
// at a time within it: for damaged words (any 16-bit values, any tail position) and for
// streams of the smallest and largest digits, whose values sit exactly on and just below
// the multiples of the powers of the base.
TEST_F(CoderTest, ChainsAndLanesGiveTheDigitsOfOneSegmentAtATime) {
  std::vector<ushort> bases;
  for (ushort base = 3; base <= 300; base += base < 50 ? 1 : 7) bases.push_back(base);
  for (ushort base : {1000, 4097, 65535}) bases.push_back(base);
  std::mt19937 rng(20261225);
  for (ushort base : bases) {
    const ushort size = EncoderTableSize(E, base);
    if (size == 0) {  // a refused base
      ErrorNumber = -1;
      continue;
    }
    for (int round = 0; round < 4; ++round) {
      Words stream;
      if (round < 2) {
        // Damaged: random words (runs of 0 and 0xFFFF among them) and a random tail.
        stream.resize(3 * std::size_t(size) / 2 + rng() % 700);
        for (auto& w : stream) w = rng() % 8 == 0 ? ushort(rng() % 2 ? 0xFFFF : 0) : ushort(rng());
        stream.push_back(rng() % 3 == 0 ? ushort(0xFFFF) : ushort(rng() % std::max(1, size - 1)));
        stream.push_back(size);
      } else {
        Words digits(3 * std::size_t(size) + rng() % 1000);
        for (std::size_t i = 0; i < digits.size();) {
          const ushort d = rng() % 2 ? ushort(base - 1) : ushort(0);
          for (std::size_t run = 1 + rng() % 12; run > 0 && i < digits.size(); --run) digits[i++] = d;
        }
        stream = EncodeDigits(E, base, digits, digits.size());
        ASSERT_EQ(DecodeWithRoom(E, base, stream, 625), Reversed(digits)) << "base " << base;
      }
      E.Kernel = &KernelsAt(KernelLevel::Generic);
      ErrorNumber = -1;
      const Words expected = DecodeWithRoom(E, base, stream, 1);
      const int expectedError = ErrorNumber;
      for (const Kernels* kernels : EveryKernelTable()) {
        // Every count of chains, not only the table's own: each kernel takes any.
        Kernels table = *kernels;
        for (table.DigitChains = 1; table.DigitChains <= MaxDigitChains; ++table.DigitChains) {
          E.Kernel = &table;
          for (std::size_t chunk : {std::size_t(63), std::size_t(64), std::size_t(625), std::size_t(size),
                                    std::size_t(4000), stream.size()}) {
            ErrorNumber = -1;
            std::vector<ulong> counts;
            const Words back = DecodeWithRoom(E, base, stream, chunk, nullptr, &counts);
            const std::string trace = "base " + std::to_string(base) + " round " + std::to_string(round) +
                                      " chunk " + std::to_string(chunk) + ", " + KernelTrace(table) + ", " +
                                      std::to_string(table.DigitChains) + " chains";
            ASSERT_EQ(ErrorNumber, expectedError) << trace;
            ASSERT_EQ(back, expected) << trace;
            // Room for no more than each call's digits: no gaps between the chains, so the
            // lanes store exactly where a chain ends.
            if (expectedError != -1) continue;
            ASSERT_EQ(DecodeWithRoom(E, base, stream, chunk, &counts), expected) << trace << ", exact room";
            ASSERT_EQ(ErrorNumber, -1) << trace << ", exact room";
          }
        }
      }
      E.Kernel = &ChosenKernels();
    }
  }
}

TEST_F(CoderTest, CorruptTailsAreRefusedBeforeAnyDigitIsTaken) {
  const struct {
    ushort pos, size;
  } cases[] = {
      {0xFFFF, 0},  {0, 0},       {0xFFFF, 1018}, {0xFFFF, 1020}, {0xFFFF, 65535},
      {1018, 1019}, {1019, 1019}, {5000, 1019},   {0xFFFE, 1019},
  };
  for (const auto& c : cases) {
    ErrorNumber = -1;
    E.DecodeSetup(5, c.pos, c.size);
    EXPECT_EQ(ErrorNumber, 4) << c.pos << " " << c.size;
    Words in = {1, 2, 3, 4};
    Words out(16, 0xAAAA);
    E.DEncIn = in.data();
    E.DEncOut = out.data();
    E.DEncOutSize = out.size();
    EXPECT_EQ(E.Decode(4, 1, 1), 0u);
    EXPECT_EQ(out, Words(16, 0xAAAA));
  }
  // The largest position the encoder can write is accepted.
  ErrorNumber = -1;
  E.DecodeSetup(5, 1017, 1019);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CoderTest, ArbitraryWordsStayInsideTheOutputArray) {
  std::mt19937 rng(7);
  for (ushort base : {3, 5, 9, 41, 255, 65535}) {
    for (int round = 0; round < 20; ++round) {
      Words in(1 + rng() % 50);
      for (auto& w : in) w = ushort(rng());
      const ushort size = EncoderTableSize(E, base);
      const ushort pos = rng() % 3 == 0 ? ushort(0xFFFF) : ushort(rng() % std::max(1, size - 1));
      ErrorNumber = -1;
      E.DecodeSetup(base, pos, size);
      if (ErrorNumber != -1) continue;  // table size 1 allows only 0xFFFF
      // Deliberately small: the sanitizer catches any write past it.
      std::vector<ushort> out(1 + rng() % 40);
      E.DEncIn = in.data();
      E.DEncOut = out.data();
      E.DEncOutSize = out.size();
      const ulong got = E.Decode(ushort(in.size()), 1, 1);
      EXPECT_LE(got, out.size());
    }
  }
}

TEST_F(CoderTest, AFullOutputArrayIsRecordedNotOverrun) {
  Words digits(100, 4);
  E.EncodeSetup(5);
  Words out(5);
  E.DEncIn = digits.data();
  E.DEncOut = out.data();
  E.DEncOutSize = out.size();
  EXPECT_EQ(E.Encode(100, 1), 5);
  EXPECT_EQ(ErrorNumber, 2);

  ErrorNumber = -1;
  const Words words = EncodeDigits(E, 5, digits, 100);
  E.DecodeSetup(5, words[words.size() - 2], words.back());
  Words back(10);
  E.DEncIn = const_cast<ushort*>(words.data());
  E.DEncOut = back.data();
  E.DEncOutSize = back.size();
  EXPECT_EQ(E.Decode(ushort(words.size() - 2), 1, 1), 10u);
  EXPECT_EQ(ErrorNumber, 4);
}

TEST_F(CoderTest, AStreamThatEndsBeforeItsStructureIsRecorded) {
  // Tail 1 claims a word was emitted after the last digit (position 6 of base 5), but
  // the stream holds nothing before the tail.
  Words back;
  ASSERT_TRUE(DecodeWords(E, 5, {17, 6, 1019}, 1, back));
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(ErrorNumber, 4);
  // A nonzero carry with the wrap position, and no word to go with it.
  ErrorNumber = -1;
  ASSERT_TRUE(DecodeWords(E, 5, {3, 0xFFFF, 1019}, 1, back));
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(ErrorNumber, 4);
}

TEST_F(CoderTest, AFailedTableAllocationLeavesTheCoderUnusable) {
  // The allocator reports the failure through its own path; the coder must not use the
  // missing table.
  ErrorHooks quiet = {[](const char*, const char*) {}, [] {}};
  SetErrorHooks(quiet);
  FailNextAllocations(1);
  E.EncodeSetup(5);
  SetErrorHooks(DefaultErrorHooks());
  EXPECT_FALSE(E.EncodingReady());
  EXPECT_EQ(E.Multiplier, nullptr);
  Words digits = {1, 2};
  Words out(8, 0xAAAA);
  E.DEncIn = digits.data();
  E.DEncOut = out.data();
  E.DEncOutSize = out.size();
  EXPECT_EQ(E.Encode(2, 1), 0);
  EXPECT_EQ(E.EncodeWordLimit(4, 2), 0u);
  EXPECT_EQ(E.DecodeDigitLimit(1, 2), 0u);
}

}  // namespace

}  // namespace quorel
