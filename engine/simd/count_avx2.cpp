// The analysis's counting kernel in 256-bit byte lanes (AVX2); it gives what CountPlain gives
// (count.cpp).
#include "simd/count.h"
#include "simd/keep.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace quorel {

namespace {

enum : int { CountTables = MagnitudeCountTables };

#define QUOREL_COUNT256_TARGET __attribute__((target("avx2")))

// As count_avx512.cpp's lanes, 32 differences at a time: each magnitude below LaneMagnitudes in
// a byte counter per lane, the others packed into a list counted one at a time. Without
// AVX-512's compress the packing takes a shuffle for each eight lanes (simd/keep.h), which full-
// range noise, a large magnitude in nearly every vector, pays for: there this is slower than the
// plain count (3.1 against 3.9 G differences a second in quorel_microbench), on speech twice as
// fast (6.1 against 3.2).
constexpr int LaneMagnitudes = 16;
constexpr ulong LaneWidth = 32;
constexpr ulong LaneRun = 255;  // the vectors a byte counter can take

// Counts `vectors` whole vectors of differences from inp[1] on (inp[0] is the one before), at
// most LaneRun: the small magnitudes into counts[0], the others into the tables in turn; widens
// the byte maxima of the rises and falls. `large` holds LaneRun vectors and 8 bytes.
QUOREL_COUNT256_TARGET void CountRun(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong vectors,
                                     __m256i& rises, __m256i& falls, uchar* large) {
  __m256i small[LaneMagnitudes];
#pragma GCC unroll 32
  for (int k = 0; k < LaneMagnitudes; ++k) small[k] = _mm256_setzero_si256();
  __m256i up = rises, down = falls;
  const __m256i highBits = _mm256_set1_epi8(char(0x100 - LaneMagnitudes));
  ulong escapes = 0;
  for (ulong v = 0; v < vectors; ++v) {
    const uchar* const at = inp + v * LaneWidth;
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i rise = _mm256_subs_epu8(after, before);
    const __m256i fall = _mm256_subs_epu8(before, after);
    up = _mm256_max_epu8(up, rise);
    down = _mm256_max_epu8(down, fall);
    const __m256i magnitude = _mm256_or_si256(rise, fall);
#pragma GCC unroll 32
    for (int k = 0; k < LaneMagnitudes; ++k)
      small[k] = _mm256_sub_epi8(small[k], _mm256_cmpeq_epi8(magnitude, _mm256_set1_epi8(char(k))));
    const unsigned above = ~unsigned(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(magnitude, highBits), _mm256_setzero_si256())));
    if (above) {
      const __m128i low = _mm256_castsi256_si128(magnitude), high = _mm256_extracti128_si256(magnitude, 1);
      escapes += KeepEight(low, above & 0xFF, large + escapes);
      escapes += KeepEight(_mm_srli_si128(low, 8), (above >> 8) & 0xFF, large + escapes);
      escapes += KeepEight(high, (above >> 16) & 0xFF, large + escapes);
      escapes += KeepEight(_mm_srli_si128(high, 8), above >> 24, large + escapes);
    }
  }
  rises = up;
  falls = down;
  const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 32
  for (int k = 0; k < LaneMagnitudes; ++k) {
    const __m256i sums = _mm256_sad_epu8(small[k], zero);
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    counts[0][k] += std::uint32_t(_mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
  }
  ulong e = 0;
  for (; e + CountTables <= escapes; e += CountTables)
    for (int t = 0; t < CountTables; ++t) ++counts[t][large[e + t]];
  for (; e < escapes; ++e) ++counts[0][large[e]];
}

// The largest of the 32 bytes.
QUOREL_COUNT256_TARGET int LargestByte(__m256i v) {
  __m128i x = _mm_max_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_max_epu8(x, _mm_srli_si128(x, 8));
  x = _mm_max_epu8(x, _mm_srli_si128(x, 4));
  x = _mm_max_epu8(x, _mm_srli_si128(x, 2));
  x = _mm_max_epu8(x, _mm_srli_si128(x, 1));
  return _mm_cvtsi128_si32(x) & 0xFF;
}

}  // namespace

// The differences past the last whole vector go to the plain kernel, with the sample before
// them.
QUOREL_COUNT256_TARGET void CountAvx2(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count,
                                      std::int32_t& dmin, std::int32_t& dmax) {
  if (count < 2) return;
  alignas(32) uchar large[LaneRun * LaneWidth + 8];
  __m256i up = _mm256_setzero_si256(), down = _mm256_setzero_si256();
  const ulong vectors = (count - 1) / LaneWidth;
  for (ulong v = 0; v < vectors; v += LaneRun) {
    const ulong run = vectors - v < LaneRun ? vectors - v : LaneRun;
    CountRun(counts, inp + v * LaneWidth, run, up, down, large);
  }
  const std::int32_t high = LargestByte(up), low = -LargestByte(down);
  if (low < dmin) dmin = low;
  if (high > dmax) dmax = high;
  const ulong done = vectors * LaneWidth;
  CountPlain(counts, inp + done, count - done, dmin, dmax);
}

}  // namespace quorel

#endif
