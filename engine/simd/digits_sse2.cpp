// The decoder's segments' digits in four 128-bit lanes of two doubles (SSE2): the same digits as
// taking them one at a time (wavcmp_coder.cpp's TakeInTurns), and as digits_avx512.cpp.
#include "simd/digits.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstddef>

namespace quorel {

namespace {

// The low 16 bits of the 64-bit lanes of a, b, c and d as eight words: the low 32 bits of each
// side by side, cut to their low 16 bits with their sign, which the signed pack keeps.
__attribute__((always_inline)) inline __m128i WordsOf(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i low = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x08), _mm_shuffle_epi32(b, 0x08));
  const __m128i high = _mm_unpacklo_epi64(_mm_shuffle_epi32(c, 0x08), _mm_shuffle_epi32(d, 0x08));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                         _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
}

// The products and sums round by the rounding mode.
struct Lanes128 {
  static constexpr bool RoundsDown = true;
  static constexpr bool StoresPast = true;

  template <bool Exact>
  static void Store(const LaneTables& t, ulong x, const SegmentStep& s, ushort* out) {
    const double* const row = t.rows + s.count * LaneDigits;
    // 2^52 + floor(x * u) in each lane, the low 32 bits the quotient: x * u rounded down is at
    // least the quotient (an integer below 2^32, which a double holds) and below the next, so
    // 2^52 added and rounded down leaves the quotient. The one above a lane's is its
    // neighbour's, one lane down (0 for the top digit, whose multiply takes only the low 32 bits).
    const __m128d xs = _mm_set1_pd(double(x)), magic = _mm_set1_pd(0x1p52);
    const __m128i base = _mm_set1_epi64x(t.base);
    __m128d own[4];
    for (int v = 0; v < 4; ++v) own[v] = _mm_add_pd(_mm_mul_pd(xs, _mm_loadu_pd(row + 2 * v)), magic);
    __m128i digit[4];
    for (int v = 0; v < 4; ++v) {
      const __m128d above = _mm_shuffle_pd(v == 0 ? _mm_setzero_pd() : own[v - 1], own[v], 1);
      digit[v] = _mm_sub_epi64(_mm_castpd_si128(own[v]), _mm_mul_epu32(_mm_castpd_si128(above), base));
    }
    StoreDigitWords<Exact>(WordsOf(digit[0], digit[1], digit[2], digit[3]), s.count, out);
  }
};

}  // namespace

__attribute__((flatten)) void DigitsSse2(const LaneTables& tables, int n, std::size_t turns, SegmentChain& a,
                                         SegmentChain& b, SegmentChain& c, SegmentChain& d) {
  TakeChainsInLanes<Lanes128>(tables, n, turns, a, b, c, d);
}

}  // namespace quorel

#endif
