// The analysis's counting kernels in 512-bit byte lanes (AVX-512 F, BW and VBMI2); they give
// what CountPlain and LargestStepsPlain give (count.cpp).
#include "simd/count.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace quorel {

namespace {

enum : int { CountTables = MagnitudeCountTables };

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

}  // namespace

QUOREL_COUNT_TARGET void CountAvx512(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count,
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
QUOREL_COUNT_TARGET RiseAndFall LargestStepsAvx512(const uchar* inp, ulong count) {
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

}  // namespace quorel

#endif
