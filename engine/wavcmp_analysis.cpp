#include "wavcmp_analysis.h"

#include "best_parameters.h"

#include "general/cmemory.h"
#include "sound/csampledsound.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define QUOREL_COUNT_LANES 1
#endif

namespace quorel {

// WATCHOUT: the results of this file end up as the bytes of a file's Compression field.
// They are 32-bit float computations rounded after every step, with the logarithms in
// double stored to float, as the format's own arithmetic has it; this file is built
// without floating-point contraction (see wave/CMakeLists.txt), and never with fast-math.

namespace {

// MagnitudeCounts: the counts of the difference magnitudes during a pass, in integers. The format's own
// counts are 32-bit floats that step by 1.0 per difference: exact up to 2^24, where
// 2^24 + 1.0 rounds back to 2^24 (ties to even), so a float count stops there for good.
// A float count is therefore min(count, 2^24), which is what the end of the pass turns
// these into (FloatCount). Counting in integers keeps the float additions, and their
// dependency on the count just before, out of the per-sample loop.
// Several tables, used in turn, so that runs of one magnitude (silence) do not wait on
// the previous increment of the same counter.
enum : int { CountTables = MagnitudeCountTables };
constexpr std::uint32_t FloatCountLimit = 1u << 24;

float FloatCount(std::uint64_t count) {
  return float(count < FloatCountLimit ? std::uint32_t(count) : FloatCountLimit);
}

double ByteLog() { return std::log(256.0); }

}  // namespace

void CEngine::ClearCounts() { std::memset(MagnitudeCounts, 0, sizeof MagnitudeCounts); }

// DDist[k] = the float count of magnitude k, as 1.0 added once per difference gives it.
void CEngine::CountsToDistribution() {
  for (int k = 0; k < MagnitudeCount; ++k) {
    std::uint64_t total = 0;
    for (int t = 0; t < CountTables; ++t) total += MagnitudeCounts[t][k];
    DDist[k] = FloatCount(total);
  }
}

void CEngine::ReleaseDistribution() {
  if (DDist) FreeMemory(DDist);
  DDist = nullptr;
}

// Adds the magnitudes of the differences inp[i] - inp[i - 1], i = 1 .. count - 1, to the
// counts and widens dmin .. dmax to them.
void CEngine::CountDifferences(const uchar* inp, ulong count, std::int32_t& dmin, std::int32_t& dmax) {
  CountInto(MagnitudeCounts, inp, count, dmin, dmax);
}

// CountDifferences into the tables `counts` (CountTables of them).
void CEngine::CountInto(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count,
                        std::int32_t& dmin, std::int32_t& dmax) {
  CountMagnitudes(counts, inp, count, dmin, dmax);
}

namespace {

// One difference at a time into the tables.
void CountPlain(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count, std::int32_t& dmin,
                std::int32_t& dmax) {
  // The extremes first, in a loop the compiler can vectorise (16-bit lanes: a difference
  // of 8-bit samples fits).
  std::int16_t low = 0, high = 0;
  for (ulong i = 1; i < count; ++i) {
    const std::int16_t diff = std::int16_t(std::int16_t(inp[i]) - std::int16_t(inp[i - 1]));
    low = diff < low ? diff : low;
    high = diff > high ? diff : high;
  }
  if (low < dmin) dmin = low;
  if (high > dmax) dmax = high;
  // Then the magnitudes, a piece at a time: first all of a piece's magnitudes (vectorised,
  // on bytes), then the counting, which is left with one load and one increment each.
  enum : ulong { Piece = 1024 };
  uchar magnitude[Piece];
  for (ulong at = 1; at < count; at += Piece) {
    const ulong n = count - at < Piece ? count - at : Piece;
    const uchar* before = inp + at - 1;
    const uchar* after = inp + at;
    for (ulong k = 0; k < n; ++k)
      magnitude[k] = after[k] > before[k] ? uchar(after[k] - before[k]) : uchar(before[k] - after[k]);
    ulong k = 0;
    for (; k + CountTables <= n; k += CountTables)
      for (int t = 0; t < CountTables; ++t) ++counts[t][magnitude[k + t]];
    for (; k < n; ++k) ++counts[0][magnitude[k]];
  }
}

#if defined(QUOREL_COUNT_LANES)

#define QUOREL_COUNT_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi2")))

// The byte lanes: 64 differences at a time, the extremes and the magnitudes in one pass.
// Each magnitude below LaneMagnitudes is counted in a byte counter per lane (a compare into
// a mask, then the mask as bytes of all ones subtracted), and the counters are summed into
// the tables before they can wrap; the lanes at or above it are packed into a list that is
// counted one at a time.
// This pays over the plain count on every sound measured, full-range noise included.
constexpr int LaneMagnitudes = 16;  // 97% of ordinary speech; 8, 12, 20 and 32 were no faster
constexpr ulong LaneWidth = 64;
constexpr ulong LaneRun = 255;  // the vectors a byte counter can take

// The magnitudes compared against, one vector of each (built at compile time, so ready
// before any static constructor could count).
struct LaneValues {
  alignas(64) uchar value[LaneMagnitudes][LaneWidth];
  constexpr LaneValues() : value{} {
    for (int k = 0; k < LaneMagnitudes; ++k)
      for (ulong i = 0; i < LaneWidth; ++i) value[k][i] = uchar(k);
  }
};
constexpr LaneValues Values;

// The differences inp[1 .. 64] against inp[0 .. 63] in the lanes `valid`: their magnitudes
// below LaneMagnitudes into the byte counters `small`, the others packed at large[escapes]
// on, their rises and falls into the maxima.
template <bool Partial>
QUOREL_COUNT_TARGET __attribute__((always_inline)) inline void CountVector(__m512i (&small)[LaneMagnitudes],
                                                                           __m512i& up, __m512i& down,
                                                                           uchar* large, ulong& escapes,
                                                                           const uchar* inp,
                                                                           __mmask64 valid) {
  const __m512i after = Partial ? _mm512_maskz_loadu_epi8(valid, inp + 1) : _mm512_loadu_si512(inp + 1);
  const __m512i before = Partial ? _mm512_maskz_loadu_epi8(valid, inp) : _mm512_loadu_si512(inp);
  const __m512i rise = _mm512_subs_epu8(after, before);
  const __m512i fall = _mm512_subs_epu8(before, after);
  up = _mm512_max_epu8(up, rise);
  down = _mm512_max_epu8(down, fall);
  const __m512i magnitude = _mm512_or_si512(rise, fall);
#pragma GCC unroll 32
  for (int k = 0; k < LaneMagnitudes; ++k) {
    const __m512i value = _mm512_load_si512(Values.value[k]);
    const __mmask64 is = Partial ? _mm512_mask_cmpeq_epi8_mask(valid, magnitude, value)
                                 : _mm512_cmpeq_epi8_mask(magnitude, value);
    small[k] = _mm512_sub_epi8(small[k], _mm512_movm_epi8(is));
  }
  const __mmask64 above = _mm512_cmpge_epu8_mask(magnitude, _mm512_set1_epi8(char(LaneMagnitudes)));
  _mm512_storeu_si512(large + escapes, _mm512_maskz_compress_epi8(above, magnitude));
  escapes += ulong(__builtin_popcountll(above));
}

// Counts `vectors` whole vectors of differences from inp[1] on (inp[0] is the one before),
// at most LaneRun, then `rest` differences after them when the run has room for them
// (else `rest` is 0), into counts[0] for the small magnitudes and the tables in turn for
// the others; widens the byte maxima of the rises and falls. `large` holds LaneRun + 1
// vectors.
QUOREL_COUNT_TARGET void CountRun(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong vectors,
                                  ulong rest, __m512i& rises, __m512i& falls, uchar* large) {
  __m512i small[LaneMagnitudes];
#pragma GCC unroll 32
  for (int k = 0; k < LaneMagnitudes; ++k) small[k] = _mm512_setzero_si512();
  __m512i up = rises, down = falls;
  ulong escapes = 0;
  for (ulong v = 0; v < vectors; ++v)
    CountVector<false>(small, up, down, large, escapes, inp + v * LaneWidth, ~__mmask64(0));
  if (rest > 0)
    CountVector<true>(small, up, down, large, escapes, inp + vectors * LaneWidth, (__mmask64(1) << rest) - 1);
  rises = up;
  falls = down;
  const __m512i zero = _mm512_setzero_si512();
#pragma GCC unroll 32
  for (int k = 0; k < LaneMagnitudes; ++k) {
    alignas(64) std::uint64_t sums[8];
    _mm512_store_si512(sums, _mm512_sad_epu8(small[k], zero));
    std::uint64_t total = 0;
    for (std::uint64_t sum : sums) total += sum;
    counts[0][k] += std::uint32_t(total);
  }
  ulong e = 0;
  for (; e + CountTables <= escapes; e += CountTables)
    for (int t = 0; t < CountTables; ++t) ++counts[t][large[e + t]];
  for (; e < escapes; ++e) ++counts[0][large[e]];
}

// The largest of the 64 bytes. (The masked forms with every lane kept: GCC 12 warns about
// the undefined source vector of the plain ones.)
QUOREL_COUNT_TARGET int LargestByte(__m512i v) {
  v = _mm512_max_epu8(v, _mm512_maskz_shuffle_i64x2(0xFF, v, v, 0x4E));
  v = _mm512_max_epu8(v, _mm512_maskz_shuffle_i64x2(0xFF, v, v, 0xB1));
  v = _mm512_max_epu8(v, _mm512_bsrli_epi128(v, 8));
  v = _mm512_max_epu8(v, _mm512_bsrli_epi128(v, 4));
  v = _mm512_max_epu8(v, _mm512_bsrli_epi128(v, 2));
  v = _mm512_max_epu8(v, _mm512_bsrli_epi128(v, 1));
  return _mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, v, 0)) & 0xFF;
}

QUOREL_COUNT_TARGET void CountInLanes(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count,
                                      std::int32_t& dmin, std::int32_t& dmax) {
  if (count < 2) return;
  alignas(64) uchar large[(LaneRun + 1) * LaneWidth];
  __m512i up = _mm512_setzero_si512(), down = _mm512_setzero_si512();
  const ulong differences = count - 1;
  const ulong vectors = differences / LaneWidth;
  const ulong rest = differences % LaneWidth;
  ulong v = 0;
  do {
    const ulong run = vectors - v < LaneRun ? vectors - v : LaneRun;
    // The differences after the last whole vector go with the last run when it has room,
    // else in a run of their own.
    const bool last = v + run == vectors && run < LaneRun;
    CountRun(counts, inp + v * LaneWidth, run, last ? rest : 0, up, down, large);
    v += run;
    if (last) break;
  } while (v < vectors || rest > 0);
  const std::int32_t high = LargestByte(up), low = -LargestByte(down);
  if (low < dmin) dmin = low;
  if (high > dmax) dmax = high;
}

// LargestSteps in 64 lanes at a time.
QUOREL_COUNT_TARGET RiseAndFall LargestStepsInLanes(const uchar* inp, ulong count) {
  if (count < 2) return {0, 0};
  __m512i up = _mm512_setzero_si512(), down = _mm512_setzero_si512();
  const ulong differences = count - 1;
  ulong at = 0;
  for (; at + LaneWidth <= differences; at += LaneWidth) {
    const __m512i after = _mm512_loadu_si512(inp + at + 1);
    const __m512i before = _mm512_loadu_si512(inp + at);
    up = _mm512_max_epu8(up, _mm512_subs_epu8(after, before));
    down = _mm512_max_epu8(down, _mm512_subs_epu8(before, after));
  }
  if (at < differences) {
    const __mmask64 valid = (__mmask64(1) << (differences - at)) - 1;
    const __m512i after = _mm512_maskz_loadu_epi8(valid, inp + at + 1);
    const __m512i before = _mm512_maskz_loadu_epi8(valid, inp + at);
    up = _mm512_max_epu8(up, _mm512_subs_epu8(after, before));
    down = _mm512_max_epu8(down, _mm512_subs_epu8(before, after));
  }
  return {LargestByte(up), LargestByte(down)};
}

#endif  // QUOREL_COUNT_LANES

// LargestSteps one byte at a time (the compiler vectorises it on bytes).
RiseAndFall LargestStepsPlain(const uchar* inp, ulong count) {
  uchar up = 0, down = 0;
  for (ulong i = 1; i < count; ++i) {
    const uchar rise = inp[i] > inp[i - 1] ? uchar(inp[i] - inp[i - 1]) : uchar(0);
    const uchar fall = inp[i - 1] > inp[i] ? uchar(inp[i - 1] - inp[i]) : uchar(0);
    up = rise > up ? rise : up;
    down = fall > down ? fall : down;
  }
  return {up, down};
}

}  // namespace

bool MachineCountsInLanes() {
#if defined(QUOREL_COUNT_LANES)
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi2");
  return has;
#else
  return false;
#endif
}

void CountMagnitudes(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count,
                     std::int32_t& dmin, std::int32_t& dmax, CountKernel kernel) {
#if defined(QUOREL_COUNT_LANES)
  if (kernel != CountKernel::Plain && MachineCountsInLanes()) {
    CountInLanes(counts, inp, count, dmin, dmax);
    return;
  }
#endif
  CountPlain(counts, inp, count, dmin, dmax);
}

// Compression type 0: one digit of dmax - dmin + 1 values per sample.
void CEngine::SettleType0() {
  Analysis.comp = float(std::log(double(Analysis.dmax - Analysis.dmin + 1)) / ByteLog());
  Analysis.buffsz = 1.0f;
}

// Compression type 1: the even symbol parameter n with the fewest expected bytes per
// sample. A magnitude up to n / 2 - 1 takes one symbol and every further band of n
// magnitudes one symbol more; each symbol has n + 1 values.
void CEngine::SettleType1() {
  float* const F = DDist;
  const float ns = float(SSound->nSamples);
  const int maxabs = -Analysis.dmin > Analysis.dmax ? -Analysis.dmin : Analysis.dmax;

  // The divisor is the number of samples, one more than the number of differences. The
  // distribution is needed only when a candidate is tried (never for an empty sound).
  if (maxabs >= SmallestSymbolParameter) {
    F[0] = F[0] / ns;
    for (int k = 1; k <= maxabs; ++k) F[k] = F[k] / ns + F[k - 1];
  }

  float oc = NoCandidateCost;
  int on = SmallestSymbolParameter;
  for (int n = SmallestSymbolParameter; n <= maxabs; n += 2) {
    float nc = CandidateSymbols(F, maxabs, n);
    nc = CandidateBytes(nc, n);
    if (nc < oc) {  // equal costs keep the smaller candidate
      oc = nc;
      on = n;
    }
  }
  Analysis.N = std::int16_t(on);
  Analysis.comp = oc;
  Analysis.buffsz = float(ByteLog() / std::log(double(on + 1)) * double(oc));
}

float CandidateSymbols(const float* F, int maxabs, int n) {
  int p1 = n / 2 - 1;
  int p2 = p1 + n;
  float nc = F[p1];
  int c = 2;
  while (p2 < maxabs) {
    const float share = F[p2] - F[p1];
    const float symbols = float(c) * share;
    nc = nc + symbols;
    c = c + 1;
    p1 = p2;
    p2 = p2 + n;
  }
  const float share = F[maxabs] - F[p1];
  const float symbols = float(c) * share;
  return nc + symbols;
}

float CandidateBytes(float symbols, int n) {
  return float(double(symbols) * std::log(double(n + 1)) / ByteLog());
}

flag CEngine::GetSSoundType(uchar Channels, uchar Bits) {
  SSoundType = std::int8_t((Channels == 2 ? 1 : 0) + (Bits > 8 ? 2 : 0));
  // Sound type 0 covers every channel count but 2; only one channel is really coded
  // as one, so any other count is refused here rather than coded as garbage.
  return SSoundType == 0 && Channels == 1;
}

flag CEngine::SetupAnalysis(CSampledSound* Sound, uchar Type, ushort Step) {
  ReleaseDistribution();
  AnalysisDone = 0;
  SSound = Sound;
  CompressType = Type;
  ProcessStep = Step;
  if (!Sound || Step == 0 || !GetSSoundType(Sound->Channels, Sound->Bits)) return 0;
  DDist = static_cast<float*>(GetMemory(MagnitudeCount * sizeof(float)));
  ClearCounts();
  return DDist ? 1 : 0;
}

flag CEngine::Analyse() {
  if (!DDist || !SSound || SSound->Position > SSound->nSamples) {
    ReleaseDistribution();
    return 1;
  }
  if (Threads > 1 && SSoundType == 0 && SSound->nSamples >= RoundThreshold) return AnalyseInRounds();
  const ulong position = SSound->Position;
  const ulong end = position + ProcessStep;
  const flag last = end >= SSound->nSamples || end < position;
  if (last) ProcessStep = ushort(SSound->nSamples - position);
  Samples = ProcessStep ? SSound->getSamples(position, ProcessStep) : nullptr;
  // A null block (an empty sound) counts no differences but still settles the results.
  if (SSoundType == 0) AnalyseSST0(position == 0, static_cast<const uchar*>(Samples), last);
  return last;
}

Sanalysis* CEngine::AnalysisResult() { return &Analysis; }

void CEngine::AnalyseSST0(flag startf, const uchar* inp, flag endf) {
  if (!DDist) return;
  const ulong count = inp ? ProcessStep : 0;
  ulong i = 0;
  if (startf) {
    Analysis.dmin = Analysis.dmax = 0;
    ClearCounts();
    if (count > 0) {
      PreviousStore[0] = inp[0];
      i = 1;  // the sound's first sample has no difference
    }
  }
  // dmin <= 0 <= dmax always holds here (a pass starts them at 0), so widening the range
  // to the block's extremes is what checking each difference against both would give.
  std::int32_t dmin = Analysis.dmin;
  std::int32_t dmax = Analysis.dmax;
  if (i < count) {
    // The block's first difference is taken against the last sample of the block before.
    const int diff = int(inp[i]) - int(PreviousStore[0]);
    if (diff < dmin) dmin = diff;
    if (diff > dmax) dmax = diff;
    ++MagnitudeCounts[0][diff < 0 ? -diff : diff];
    CountDifferences(inp + i, count - i, dmin, dmax);
    PreviousStore[0] = inp[count - 1];
  }
  Analysis.dmin = dmin;
  Analysis.dmax = dmax;
  if (endf) {
    EndAnalysisPass();
  }
}

float CEngine::GetBuffRatio() { return CompressType == DigitType ? 1.0f : Analysis.buffsz; }

float CEngine::GetComRatio() { return Analysis.comp; }

ushort CEngine::CompSampleRange(uchar CType) {
  if (CType == DigitType) return ushort(Analysis.dmax - Analysis.dmin + 1);
  if (CType == SymbolType) return ushort(Analysis.N + 1);
  return 0;
}

void CEngine::RBAnalysis(const void* hdr) {
  if (SSoundType == 0) RBAnalysisSST0(hdr);
}

void CEngine::RBAnalysisSST0(const void* hdr) {
  const Scomp1_header h = ReadTypeHeader(hdr, CompressType);
  Analysis.dmin = -std::int32_t(h.min);
  Analysis.dmax = h.max;
  const float compression = GetMainHeader()->Compression;
  if (CompressType == DigitType) {
    Analysis.buffsz = 1.0f;
  } else if (CompressType == SymbolType) {
    Analysis.N = std::int16_t(h.N);
    Analysis.buffsz = float(ByteLog() / std::log(double(h.N) + 1.0) * double(compression));
  }
  Analysis.comp = compression;
}

// The counts are exact here (integers), and the word count of the choice is the stream's, so
// the Compression figure is the stream's real bytes per sample.
void CEngine::SettleSmallest() {
  std::uint64_t magnitudes[MagnitudeCount] = {};
  for (int k = 0; k < MagnitudeCount; ++k)
    for (int t = 0; t < CountTables; ++t) magnitudes[k] += MagnitudeCounts[t][k];
  const SmallestCoding c = ChooseSmallestCoding(magnitudes, Analysis.dmin, Analysis.dmax);
  const double samples = double(SSound->nSamples);
  CompressType = c.type;
  Analysis.dmin = -std::int32_t(c.min);
  Analysis.dmax = c.max;
  Analysis.N = std::int16_t(c.type == SymbolType ? int(c.N) : int(SmallestSymbolParameter));
  Analysis.comp = float(double(c.words) * sizeof(ushort) / samples);
  Analysis.buffsz = c.type == SymbolType ? float(double(c.digits) / samples) : 1.0f;
}

void CEngine::EndAnalysisPass() {
  CountsToDistribution();
  // A sound of fewer than two samples has nothing to code under any choice, and stays
  // refused as it is by default.
  if (Smallest && (CompressType == DigitType || CompressType == SymbolType) && SSound->nSamples >= 2)
    SettleSmallest();
  else if (CompressType == DigitType)
    SettleType0();
  else if (CompressType == SymbolType)
    SettleType1();
  ReleaseDistribution();
  AnalysisDone = 1;
}

RiseAndFall LargestSteps(const uchar* inp, ulong count, CountKernel kernel) {
#if defined(QUOREL_COUNT_LANES)
  if (kernel != CountKernel::Plain && MachineCountsInLanes()) return LargestStepsInLanes(inp, count);
#endif
  return LargestStepsPlain(inp, count);
}

}  // namespace quorel
