#include "wavcmp_coder.h"

#include "simd/kernels.h"
#include "wavcmp_engine.h"

#include "general/cerror.h"
#include "general/cmemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <cmath>

namespace quorel {

namespace {

const ulong PlaceLimit = 65536;  // place values must stay below this
// Decoding: the fewest words of a call for cutting it into chains of segments (as many as
// the kernel table's DigitChains, at most MaxDigitChains).
const std::size_t MinChainWords = 32;
const ushort TailWords = 3;

// Fills M with the place values of `base`, at most `size` of them, and returns how many
// there are: fewer when a product reaches exactly 65536.
ushort FillPlaceValues(ushort* M, ushort size, ushort base) {
  ulong p = 1;
  ushort k = 0;
  do {
    M[k] = ushort(p);
    ++k;
    p *= base;
    if (p == PlaceLimit) size = k;
    if (p >= PlaceLimit) p = (p >> 16) + 1;
  } while (k != size);
  return size;
}

// The encoder's table size for `base` from its place values M[0 .. size - 1]; 0 when the
// base has no usable table (0, 1, or no rescaled entry: a power of two reaching 65536
// first leaves no place to end a cycle).
ushort TrimmedTableSize(const ushort* M, ushort size, ushort base) {
  if (base < 2) return 0;
  bool rescaled = false;
  for (ushort k = 2; k < size && !rescaled; ++k) rescaled = M[k] <= base;
  if (!rescaled) return 0;
  // End the table just before its last rescaled entry, then further back until the
  // last place value times Base fits in 16 bits, so that the accumulator is below 65536
  // whenever the positions wrap to 0.
  while (size > 2 && M[size - 1] > M[size - 2]) --size;
  --size;
  while (size > 1 && M[size - 1] > 65535u / base) --size;
  return size;
}

// The fewest and the most digits between consecutive emission points of a table,
// cyclically: what one word can carry.
void MeasureGaps(const ushort* M, ushort size, ushort base, ushort& minGap, ushort& maxGap) {
  minGap = size;
  maxGap = 0;
  ushort previous = 0;
  for (ushort k = 1; k <= size; ++k) {
    if (k == size || (M[k] <= base && k != 1)) {
      const ushort gap = ushort(k - previous);
      if (gap < minGap) minGap = gap;
      if (gap > maxGap) maxGap = gap;
      previous = k;
    }
  }
}

// The gaps of the encoder's table for `base`, built apart from the coder's own state.
// False for a refused base.
bool GapsOfBase(ushort base, ushort& minGap, ushort& maxGap) {
  if (base < 2) return false;
  ushort M[MaxCoderTableSize];
  const ushort size = TrimmedTableSize(M, FillPlaceValues(M, MaxCoderTableSize, base), base);
  if (size == 0) return false;
  MeasureGaps(M, size, base, minGap, maxGap);
  return true;
}

std::uint64_t Reciprocal(ulong d) { return ~std::uint64_t(0) / d + 1; }  // d >= 2

}  // namespace

ushort EncoderPlaceValues(ushort base, ushort* M) {
  if (base < 2) return 0;
  return TrimmedTableSize(M, FillPlaceValues(M, MaxCoderTableSize, base), base);
}

namespace {

// The shortest longest segment whose sums are taken in lanes.
const ushort LaneSegmentDigits = 5;

// The sum of x[j] * m[j] for j below Width, modulo 2^32, one digit at a time.
struct PlainSum {
  template <unsigned Width>
  static ulong Of(const ushort* x, const ushort* m) {
    ulong sum = 0;
    for (unsigned j = 0; j < Width; ++j) sum += ulong(x[j]) * m[j];
    return sum;
  }
};

template <unsigned... Width>
constexpr SegmentCoder ScalarCoderFor(unsigned width, std::integer_sequence<unsigned, Width...>) {
  SegmentCoder coder = nullptr;
  ((coder = width == Width + 1 ? &CodeSegments<PlainSum, Width + 1> : coder), ...);
  return coder;
}

// Decoding a segment's digits in lanes. With x = floor(Value / r) as in TakeWholeSegment, the
// digit at e + j is floor(x / Base^j) - Base * floor(x / Base^(j + 1)), the top one
// floor(x / Base^(count - 1)) alone. For x below 2^32 and d from 1 to 2^32 - 1, floor(x * u)
// of the exact product is floor(x / d) when u is 1 / d rounded up: u is below
// (1 + 2^-52) / d, so x * u stays below x / d + 1 / d, and x / d is at least 1 / d below the
// next integer. One fused multiply-add of x * u and 2^52, rounded down, therefore holds
// 2^52 + floor(x / d) exactly, the quotient in its low 32 bits. So eight doubles give up to
// eight quotients at once: for a segment of c digits, lane i (the digit written at out[i],
// digit c - 1 - i) takes u = 1 / Base^(c - 1 - i), 0 past the segment's end; the quotient
// above lane i's is lane i - 1's, and the digit the low 16 bits of the difference in 64-bit
// integer lanes (the top digit's, in lane 0, is its quotient cut to 16 bits).

double UpwardReciprocal(double d) {
  double u = 1.0 / d;
  if (std::fma(u, d, -1.0) < 0) u = std::nextafter(u, 2.0);
  return u;
}

// The rows for segments of 1 to LaneDigits digits: row c at rows + c * LaneDigits, the upward
// reciprocals of the digits' powers, 0 past the segment's end.
void FillDigitRows(double* rows, ulong base) {
  std::fill(rows, rows + (LaneDigits + 1) * LaneDigits, 0.0);
  for (int c = 1; c <= LaneDigits; ++c) {
    double* const row = rows + c * LaneDigits;
    for (int i = 0; i < c; ++i) row[i] = UpwardReciprocal(std::pow(double(base), c - 1 - i));
  }
}

}  // namespace

// The coder's own state (see CEngine::Coder).
struct CoderPart {
  CoderMode Mode = CoderMode::Unset;
  // Decoding: the first call held only tail 1 and the stream needs the word before it
  // merged in before any digit is taken.
  bool MergePending = false;
  // The fewest digits between two emissions of the current table.
  ushort CurrentMinGap = 1;
  // Decoding: the tail position said the last digit filled the last table position.
  bool StartedAtWrap = false;
  // Decoding (see wavcmp_coder.cpp): the emission point below each position;
  // ceil(2^64 / M[k]), 0 where M[k] is 1; ceil(2^64 / Base^j).
  ushort* SegmentStarts = nullptr;
  std::uint64_t* PlaceReciprocals = nullptr;
  std::uint64_t PowerReciprocals[MaxSegmentDigits] = {};
  // Decoding: each position's segment (0 for the one holding position 0), each segment's
  // first position and TableSize after the last, and the segments of one cycle.
  ushort* SegmentIndex = nullptr;
  ushort* SegmentFirst = nullptr;
  ushort CycleSegments = 0;
  // Decoding in lanes: for each segment length c, the reciprocals of the powers of Base that
  // give its digits (see BuildSegmentTables); null when not in lanes.
  double* DigitRows = nullptr;
  SegmentStep* SegmentSteps = nullptr;  // TableSize records, with DigitRows
};

void PartDeleter::operator()(CoderPart* part) const { delete part; }
PartOf<CoderPart> NewCoderPart() { return PartOf<CoderPart>(new CoderPart); }

void BuildEncoderSchedule(EncoderSchedule& schedule, const ushort* M, ushort size, ushort base,
                          SegmentCoder lanes8, SegmentCoder lanes16) {
  schedule.Size = size;
  schedule.Place.assign(M, M + size);
  schedule.SegmentOf.assign(size, 0);
  schedule.SegmentFirst.clear();
  for (ushort k = 0; k < size; ++k) {
    if (k == 0 || (M[k] <= base && k != 1)) schedule.SegmentFirst.push_back(k);
    schedule.SegmentOf[k] = ushort(schedule.SegmentFirst.size() - 1);
  }
  schedule.Segments = ushort(schedule.SegmentFirst.size());
  schedule.SegmentFirst.push_back(size);
  ushort longest = 0;
  for (ushort i = 0; i < schedule.Segments; ++i)
    longest = std::max<ushort>(longest, ushort(schedule.SegmentFirst[i + 1] - schedule.SegmentFirst[i]));
  schedule.Longest = longest;
  // Place values below 65536 leave at most MaxSegmentDigits - 1 digits to a segment.
  // Below five digits a segment's sum is cheaper one digit at a time than in eight lanes.
  schedule.InLanes = lanes8 && lanes16 && longest >= LaneSegmentDigits;
  if (schedule.InLanes) {
    schedule.Width = longest <= 8 ? 8 : 16;
    schedule.Code = schedule.Width == 8 ? lanes8 : lanes16;
  } else {
    schedule.Width = longest;
    schedule.Code = ScalarCoderFor(longest, std::make_integer_sequence<unsigned, MaxSegmentDigits - 1>());
  }
  const std::size_t width = schedule.Width;
  schedule.Padded.assign(std::size_t(schedule.Segments) * width, 0);
  for (ushort i = 0; i < schedule.Segments; ++i)
    for (ushort k = schedule.SegmentFirst[i]; k < schedule.SegmentFirst[i + 1]; ++k)
      schedule.Padded[i * width + (k - schedule.SegmentFirst[i])] = M[k];
}

bool CEngine::Ready(CoderMode m) { return Coder->Mode == m && Multiplier != nullptr && Places != nullptr; }

// Entering a position where this holds emits a word (encoding); taking the digit at such
// a position ends a segment (decoding). Position 0 always qualifies (M[0] is 1), position
// 1 never does (M[1] is Base).
inline bool CEngine::IsEmissionPoint(ushort pos) { return Multiplier[pos] <= Base && pos != 1; }

void CEngine::Refuse(const char* originator) {
  Coder->Mode = CoderMode::Unset;
  SignalError(4, originator);
}

// Builds the encoder's table for Base into Multiplier and trims TableSize as the
// encoder does. False (with the refusal recorded) when Base has no usable table.
bool CEngine::BuildEncoderTable(const char* originator) {
  if (Base < 2) {
    Refuse(originator);
    return false;
  }
  TableSize = MaxCoderTableSize;
  SetMultiplier();
  if (!Multiplier) {
    Coder->Mode = CoderMode::Unset;
    return false;
  }
  TableSize = TrimmedTableSize(Multiplier, TableSize, Base);
  if (TableSize == 0) {
    Refuse(originator);
    return false;
  }
  ushort maxGap;
  MeasureGaps(Multiplier, TableSize, Base, Coder->CurrentMinGap, maxGap);
  if (Places) FreeMemory(Places);
  Places = static_cast<ulong*>(GetMemory(ulong(TableSize) * sizeof(ulong)));
  if (!Places) {
    Coder->Mode = CoderMode::Unset;
    return false;
  }
  for (ushort k = 0; k < TableSize; ++k) Places[k] = Multiplier[k] | (IsEmissionPoint(k) ? PlaceEmits : 0);
  return true;
}

// Decoding takes a segment's digits with multiplications instead of a division per digit.
// Within a segment the place values are r, r * Base, r * Base^2, ... from its emission point
// e up (r = M[e]; M[0] is 1), and the carry below r. So the digits from e up to position p
// are those of x = floor(Value / r) in base Base: the one at e + j is
// floor(x / Base^j) mod Base, the one at p all of floor(x / Base^(p - e)), and r leaves the
// carry; exactly what taking them one by one from p down gives, also for corrupt words.
// Every quotient is of a 32-bit value by a divisor from 2 to 65535, for which
// floor(n * ceil(2^64 / d) / 2^64) is exact (n * d < 2^64).
// Coder->SegmentStarts: the emission point below each position; Coder->PlaceReciprocals: ceil(2^64 / M[k]),
// 0 where M[k] is 1; Coder->PowerReciprocals: ceil(2^64 / Base^j) for j = 1 .. MaxSegmentDigits - 1.
void CEngine::ReleaseSegmentTables() {
  if (Coder->SegmentStarts) FreeMemory(Coder->SegmentStarts);
  if (Coder->PlaceReciprocals) FreeMemory(Coder->PlaceReciprocals);
  if (Coder->SegmentIndex) FreeMemory(Coder->SegmentIndex);
  if (Coder->SegmentFirst) FreeMemory(Coder->SegmentFirst);
  if (Coder->DigitRows) FreeMemory(Coder->DigitRows);
  if (Coder->SegmentSteps) FreeMemory(Coder->SegmentSteps);
  Coder->DigitRows = nullptr;
  Coder->SegmentSteps = nullptr;
  DigitsInLanes = false;
  Coder->SegmentStarts = nullptr;
  Coder->PlaceReciprocals = nullptr;
  Coder->SegmentIndex = Coder->SegmentFirst = nullptr;
  Coder->CycleSegments = 0;
}

// Builds the decoding tables for the current table. False when they cannot be allocated.
bool CEngine::BuildSegmentTables() {
  ReleaseSegmentTables();
  Coder->SegmentStarts = static_cast<ushort*>(GetMemory(ulong(TableSize) * sizeof(ushort)));
  Coder->PlaceReciprocals = static_cast<std::uint64_t*>(GetMemory(ulong(TableSize) * sizeof(std::uint64_t)));
  Coder->SegmentIndex = static_cast<ushort*>(GetMemory(ulong(TableSize) * sizeof(ushort)));
  Coder->SegmentFirst = static_cast<ushort*>(GetMemory((ulong(TableSize) + 1) * sizeof(ushort)));
  if (!Coder->SegmentStarts || !Coder->PlaceReciprocals || !Coder->SegmentIndex || !Coder->SegmentFirst) {
    ReleaseSegmentTables();
    return false;
  }
  ushort start = 0, segments = 0;
  for (ushort k = 0; k < TableSize; ++k) {
    if (IsEmissionPoint(k)) {
      start = k;
      Coder->SegmentFirst[segments++] = k;
    }
    Coder->SegmentStarts[k] = start;
    Coder->SegmentIndex[k] = ushort(segments - 1);
    Coder->PlaceReciprocals[k] = Multiplier[k] >= 2 ? Reciprocal(Multiplier[k]) : 0;
  }
  Coder->SegmentFirst[segments] = TableSize;
  Coder->CycleSegments = segments;
  ushort longest = 0;
  for (ushort g = 0; g < segments; ++g)
    longest = std::max<ushort>(longest, ushort(Coder->SegmentFirst[g + 1] - Coder->SegmentFirst[g]));
  if (Kernel->Digits && longest <= LaneDigits) {
    Coder->DigitRows = static_cast<double*>(GetMemory(ulong((LaneDigits + 1) * LaneDigits) * sizeof(double)));
    Coder->SegmentSteps = static_cast<SegmentStep*>(GetMemory(ulong(TableSize) * sizeof(SegmentStep)));
    if (!Coder->DigitRows || !Coder->SegmentSteps) {
      ReleaseSegmentTables();
      return false;
    }
    FillDigitRows(Coder->DigitRows, Base);
    for (ushort k = 0; k < TableSize; ++k) {
      const ushort start = Coder->SegmentStarts[k], count = ushort(k - start + 1);
      Coder->SegmentSteps[k] = {Coder->PlaceReciprocals[start], ulong(Multiplier[start]) << 16,
                                ushort((start == 0 ? TableSize - 1 : start - 1) * sizeof(SegmentStep)),
                                uchar(count), uchar((1u << count) - 1)};
    }
    DigitsInLanes = true;
  }
  std::uint64_t power = 1;
  for (ushort j = 1; j < MaxSegmentDigits; ++j) {
    power = power <= 0xFFFFFFFFu ? power * Base : power;  // beyond 16 bits never used
    Coder->PowerReciprocals[j] = power <= 0xFFFFFFFFu ? Reciprocal(ulong(power)) : 0;
  }
  return true;
}

// Takes the digit at TablePos out of the accumulator (one take).
inline ushort CEngine::TakeDigit(ushort*& out) {
  const ulong place = Multiplier[TablePos];
  const ulong q = Value / place;
  *out++ = ushort(q);
  Value -= q * place;
  return TablePos--;
}

// Takes digits until the one at an emission point, then wraps TablePos from -1 to the
// last position. False when DEncOut is full first.
inline bool CEngine::TakeSegment(ushort*& out, ushort* outEnd) {
  for (;;) {
    if (out == outEnd) return false;
    const ushort t = TakeDigit(out);
    if (IsEmissionPoint(t)) break;
  }
  if (TablePos == NoTablePosition) TablePos = ushort(TableSize - 1);
  return true;
}

// TakeSegment in one piece (see Coder->SegmentStarts): the digits of the segment from `position`
// down to its emission point, written at out in the order they are taken. Updates value
// (to the carry) and position (to below the segment, wrapped) and returns the count.
// Requires: room for the segment's digits at out.
inline ushort CEngine::TakeWholeSegment(ushort* out, ulong& value, ushort& position) {
  const ushort start = Coder->SegmentStarts[position];
  const ushort count = ushort(position - start + 1);
  const ulong x = start == 0 ? value : QuotientBy(value, Coder->PlaceReciprocals[start]);
  value -= x * Multiplier[start];
  const ulong base = Base;
  ushort* digit = out + count;
  ulong q = x;  // floor(x / Base^j)
  for (ushort j = 1; j < count; ++j) {
    const ulong next = QuotientBy(x, Coder->PowerReciprocals[j]);
    *--digit = ushort(q - next * base);
    q = next;
  }
  *--digit = ushort(q);
  position = start == 0 ? ushort(TableSize - 1) : ushort(start - 1);
  return count;
}

ulong CEngine::DigitsFromCycleTop(ulong segments) const {
  const ulong rest = segments % Coder->CycleSegments;
  return segments / Coder->CycleSegments * TableSize +
         (rest ? TableSize - Coder->SegmentFirst[Coder->CycleSegments - rest] : 0);
}

ulong CEngine::DigitsOfSegments(ushort position, ulong segments) const {
  const ushort first = ushort(Coder->SegmentIndex[position] + 1);  // segments down to position 0
  if (segments <= first) return ulong(position) + 1 - Coder->SegmentFirst[first - segments];
  return ulong(position) + 1 + DigitsFromCycleTop(segments - first);
}

// One step of a chain: a segment, then the word before.
inline void CEngine::TakeChainStep(SegmentChain& c) {
  c.out += TakeWholeSegment(c.out, c.value, c.position);
  c.value = (c.value << 16) + c.in[--c.left];
}

// `turns` steps of each chain, one after the other. The chains are the caller's locals, so
// that their states stay in registers.
template <class... Chain>
inline void CEngine::TakeInTurns(std::size_t turns, Chain&... chain) {
  for (std::size_t t = 0; t < turns; ++t) (TakeChainStep(chain), ...);
}

// The segment holding position 0 takes all of the accumulator (its place value is 1), so
// whatever came before, the segment after it starts from its word alone at the table's
// last position: the words from the top of a cycle on are a chain of their own. A chain
// ends by merging the word that starts the next, which that one takes as its value; its
// digits follow the chain before's, whose count the positions tell.
ushort* CEngine::TakeSegments(const ushort* in, std::size_t count, ulong& value, ushort& position,
                              ushort* out, std::size_t room) {
  const std::size_t first = Coder->SegmentIndex[position] + 1u;  // the words to the first cycle's top
  // Chain k takes the words from cut[k] on, counted from the end of in.
  std::size_t cut[MaxDigitChains + 1] = {0};
  int chains = 1;
  if (count >= MinChainWords * 2 && count > first) {
    const std::size_t tops = (count - 1 - first) / Coder->CycleSegments + 1;  // cycle tops inside
    const std::size_t wanted = std::min<std::size_t>(std::size_t(Kernel->DigitChains), tops + 1);
    for (std::size_t j = 1; j < wanted; ++j) {
      const std::size_t target = count * j / wanted;
      std::size_t top =
          target > first ? (target - first + Coder->CycleSegments / 2) / Coder->CycleSegments : 0;
      top = std::min(top, tops - 1);
      const std::size_t at = first + top * Coder->CycleSegments;
      if (at > cut[chains - 1]) cut[chains++] = at;
    }
  }
  cut[chains] = count;
  SegmentChain chain[MaxDigitChains];
  std::size_t digits[MaxDigitChains], total = 0;
  for (int k = 0; k < chains; ++k) {
    const std::size_t words = cut[k + 1] - cut[k];
    digits[k] = k == 0 ? DigitsOfSegments(position, words) : DigitsFromCycleTop(words);
    total += digits[k];
  }
  // Where the room allows, each chain's digits are followed by a gap of LaneDigits words, so
  // that the lanes store whole rows to the end (see DigitKernel), and closed up afterwards.
  const std::size_t gap =
      DigitsInLanes && Kernel->DigitsStoreRows && room >= total + std::size_t(chains) * LaneDigits
          ? LaneDigits
          : 0;
  ushort* o = out;
  for (int k = 0; k < chains; ++k) {
    chain[k].in = in;
    chain[k].left = count - cut[k];  // merges in[left - 1] first
    chain[k].value = k == 0 ? value : in[count - cut[k]];
    chain[k].position = k == 0 ? position : ushort(TableSize - 1);
    chain[k].out = o;
    o += digits[k] + gap;
  }
  // In turns while all are running, then the longer ones on.
  std::size_t steps[MaxDigitChains];
  for (int k = 0; k < chains; ++k) steps[k] = cut[k + 1] - cut[k];
  for (;;) {
    int active[MaxDigitChains], n = 0;
    std::size_t turns = ~std::size_t(0);
    for (int k = 0; k < chains; ++k)
      if (steps[k] > 0) {
        active[n++] = k;
        turns = std::min(turns, steps[k]);
      }
    if (n == 0) break;
    SegmentChain a = chain[active[0]], b = a, c = a, d = a;
    if (n > 1) b = chain[active[1]];
    if (n > 2) c = chain[active[2]];
    if (n > 3) d = chain[active[3]];
    if (DigitsInLanes) {
      const LaneTables lanes{Coder->SegmentSteps, Coder->DigitRows, static_cast<long long>(Base), gap != 0};
      Kernel->Digits(lanes, n, turns, a, b, c, d);
    } else
      switch (n) {
        case 4: TakeInTurns(turns, a, b, c, d); break;
        case 3: TakeInTurns(turns, a, b, c); break;
        case 2: TakeInTurns(turns, a, b); break;
        default: TakeInTurns(turns, a); break;
      }
    chain[active[0]] = a;
    if (n > 1) chain[active[1]] = b;
    if (n > 2) chain[active[2]] = c;
    if (n > 3) chain[active[3]] = d;
    for (int g = 0; g < n; ++g) steps[active[g]] -= turns;
  }
  if (gap) {
    ushort* to = out + digits[0];
    for (int k = 1; k < chains; ++k) {
      std::memmove(to, chain[k].out - digits[k], digits[k] * sizeof(ushort));
      to += digits[k];
    }
  }
  value = chain[chains - 1].value;
  position = chain[chains - 1].position;
  return chain[chains - 1].out - (chains - 1) * gap;
}

// Every whole cycle starts from a word and a position of its own: the wrap that ends the
// cycle before it leaves the accumulator empty (see TrimmedTableSize).
ushort* CEngine::DecodeCycles(const ushort* words, ulong cycles, ushort cycleWords, ushort* out) {
  if (cycles == 0) return out;
  const std::size_t count = std::size_t(cycles) * cycleWords;
  ulong value = words[count - 1];
  ushort position = ushort(TableSize - 1);
  out = TakeSegments(words, count - 1, value, position, out, 0);
  return out + TakeWholeSegment(out, value, position);
}

// Takes the stream's first segment: digits down to and including position 0.
inline bool CEngine::TakeFirstSegment(ushort*& out, ushort* outEnd) {
  for (;;) {
    if (out == outEnd) return false;
    const ushort t = TakeDigit(out);
    if (Multiplier[t] < Base) return true;
  }
}

void CEngine::SetMultiplier() {
  if (Multiplier) FreeMemory(Multiplier);
  Multiplier = static_cast<ushort*>(GetMemory(ulong(TableSize) * sizeof(ushort)));
  if (!Multiplier) return;
  TableSize = FillPlaceValues(Multiplier, TableSize, Base);
}

void CEngine::EncodeSetup(ushort Range) {
  Coder->Mode = CoderMode::Unset;
  Coder->MergePending = Coder->StartedAtWrap = false;
  Value = 0;
  Base = Range;
  if (!BuildEncoderTable("EncodeSetup()")) return;
  BuildEncoderSchedule(Schedule, Multiplier, TableSize, Base, Kernel->Sums8, Kernel->Sums16);
  TablePos = 0;
  Coder->Mode = CoderMode::Encoding;
}

void CEngine::DecodeSetup(ushort Range, ushort LTPos, ushort LTSize) {
  Coder->Mode = CoderMode::Unset;
  Coder->MergePending = Coder->StartedAtWrap = false;
  Value = 0;
  Base = Range;
  if (!BuildEncoderTable("DecodeSetup()")) return;
  // The encoder writes only its own table size, and a last position below
  // TableSize - 1 (it wraps to 0 at TableSize) or 0xFFFF. Anything else would index
  // outside the table.
  if (LTSize != TableSize || (LTPos != NoTablePosition && LTPos >= TableSize - 1)) {
    Refuse("DecodeSetup()\nCorrupt stream tail");
    return;
  }
  if (!BuildSegmentTables()) {
    Coder->Mode = CoderMode::Unset;
    return;
  }
  TablePos = LTPos;
  Coder->Mode = CoderMode::Decoding;
}

ushort CEngine::EncodeTail(ushort* out) {
  out[0] = ushort(Value);
  --TablePos;
  out[1] = TablePos;
  out[2] = TableSize;
  return TailWords;
}

ushort CEngine::Encode(ushort Step, flag End) {
  if (!Ready(CoderMode::Encoding)) return 0;
  ushort* out = DEncOut;
  const ushort* in = DEncIn;
  if (ulong(Step) / Coder->CurrentMinGap + 1 + TailWords <= DEncOutSize) {  // EncodeWordLimit
    ulong value = Value;
    ushort position = TablePos;
    out = EncodeRun(Schedule, in, Step, value, position, out);
    Value = value;
    TablePos = position;
  } else {
    // Not enough room for the worst case: watch every digit.
    for (ushort i = 0; i < Step; ++i) {
      if (ulong(out - DEncOut) >= DEncOutSize) {
        SignalError(2, "Encode()\nOutput buffer full");
        Coder->Mode = CoderMode::Unset;
        return ushort(out - DEncOut);
      }
      EncodeDigit(in[i], out);
    }
  }
  if (End) {
    if (ulong(out - DEncOut) + TailWords > DEncOutSize) {
      SignalError(2, "Encode()\nOutput buffer full");
      Coder->Mode = CoderMode::Unset;
      return ushort(out - DEncOut);
    }
    out += EncodeTail(out);
  }
  return ushort(out - DEncOut);
}

ulong CEngine::Decode(ushort Step, flag Start, flag End) {
  if (!Ready(CoderMode::Decoding)) return 0;
  ushort* out = DEncOut;
  ushort* const outEnd = DEncOut + DEncOutSize;
  ushort i = Step;  // words DEncIn[0 .. i - 1] are still to be used
  if (Start) {
    if (i == 0) {
      SignalError(4, "Decode()\nNo tail word");
      Coder->Mode = CoderMode::Unset;
      return 0;
    }
    Value = DEncIn[--i];
    // An emission right after the last digit: the tail value is only the carry, and the
    // word before it still belongs to the last segment.
    Coder->StartedAtWrap = TablePos == NoTablePosition;
    const ushort next = ushort(TablePos + 1);
    if (IsEmissionPoint(next) && TablePos != 0) {
      if (i > 0) {
        Value = (Value << 16) + DEncIn[--i];
      } else {
        Coder->MergePending = true;
      }
    }
    if (TablePos == NoTablePosition) TablePos = ushort(TableSize - 1);
  }
  if (i > 0 && Coder->MergePending) {
    Coder->MergePending = false;
    Value = (Value << 16) + DEncIn[--i];
  }
  {
    // The accumulator and the position in locals: the digits are stored through a ushort
    // pointer, which could otherwise alias TablePos.
    ulong value = Value;
    ushort position = TablePos;
    const ushort* const in = DEncIn;
    // Room for every digit of the call's segments: then they go in chains.
    if (i > 0 && ulong(outEnd - out) >= DigitsOfSegments(position, i)) {
      out = TakeSegments(in, i, value, position, out, std::size_t(outEnd - out));
      i = 0;
    }
    while (i > 0) {
      const ushort w = in[--i];
      if (outEnd - out >= position - Coder->SegmentStarts[position] + 1) {
        out += TakeWholeSegment(out, value, position);
      } else {
        // Not enough room for the whole segment: take it digit by digit to report where.
        Value = value;
        TablePos = position;
        if (!TakeSegment(out, outEnd)) {
          SignalError(4, "Decode()\nOutput buffer full");
          Coder->Mode = CoderMode::Unset;
          return ulong(out - DEncOut);
        }
        value = Value;
        position = TablePos;
      }
      value = (value << 16) + w;
    }
    Value = value;
    TablePos = position;
  }
  if (End) {
    if (Coder->MergePending) {
      // Only the tail is left. A zero carry at the wrap position is the stream of no
      // digits at all; anything else lacks the word it says was emitted.
      Coder->MergePending = false;
      if (!(Coder->StartedAtWrap && Value == 0)) SignalError(4, "Decode()\nStream ends early");
      Coder->Mode = CoderMode::Unset;
      return 0;
    }
    if (!TakeFirstSegment(out, outEnd)) {
      SignalError(4, "Decode()\nOutput buffer full");
      Coder->Mode = CoderMode::Unset;
      return ulong(out - DEncOut);
    }
    Coder->Mode = CoderMode::Unset;
  }
  return ulong(out - DEncOut);
}

flag CEngine::EncodingReady() { return Ready(CoderMode::Encoding); }

ulong CEngine::EncodeWordLimit(ushort Range, ulong digits) {
  ushort minGap = Coder->CurrentMinGap, maxGap;
  if (!(Ready(CoderMode::Encoding) && Range == Base) && !GapsOfBase(Range, minGap, maxGap)) return 0;
  // Emission points lie at least minGap positions apart.
  return digits / minGap + 1 + TailWords;
}

ulong CEngine::DecodeDigitLimit(ushort Range, ulong words) {
  ushort minGap, maxGap;
  if (!GapsOfBase(Range, minGap, maxGap)) return 0;
  // A call takes at most one segment per word and one more at the stream's start; and the
  // chains' gaps (see TakeSegments).
  return (words + 1) * maxGap + MaxDigitChains * LaneDigits;
}

void CEngine::ClearCoder() {
  if (Multiplier) FreeMemory(Multiplier);
  Multiplier = nullptr;
  if (Places) FreeMemory(Places);
  Places = nullptr;
  ReleaseSegmentTables();
  Schedule = {};
  Coder->Mode = CoderMode::Unset;
  Coder->MergePending = Coder->StartedAtWrap = false;
  Base = 0;
  Value = 0;
  TableSize = TablePos = 0;
}

}  // namespace quorel
