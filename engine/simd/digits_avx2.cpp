// The decoder's segments' digits in two 256-bit lanes of four doubles (AVX2 and FMA): the same
// digits as taking them one at a time (wavcmp_coder.cpp's TakeInTurns), and as digits_avx512.cpp.
#include "simd/digits.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>

namespace quorel {

namespace {

#define QUOREL_LANES256_TARGET __attribute__((target("avx2,fma")))

// The lanes' digits, the low 16 bits of each 64-bit lane of low (digits 0 .. 3) and high (4 .. 7),
// as eight words: each 128-bit half's two into one 32-bit lane, then those lanes side by side.
QUOREL_LANES256_TARGET __attribute__((always_inline)) inline __m128i WordsOf(__m256i low, __m256i high) {
  const __m256i lowWords = _mm256_setr_epi8(0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1,
                                            8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i highWords = _mm256_setr_epi8(-1, -1, -1, -1, 0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, 0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i both =
      _mm256_or_si256(_mm256_shuffle_epi8(low, lowWords), _mm256_shuffle_epi8(high, highWords));
  // 32-bit lanes 0, 4, 1, 5: digits 0-1, 2-3, 4-5, 6-7.
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0)));
}

// The fused multiply-adds round by the rounding mode.
struct Lanes256 {
  static constexpr bool RoundsDown = true;
  static constexpr bool StoresPast = true;

  template <bool Exact>
  QUOREL_LANES256_TARGET static void Store(const LaneTables& t, ulong x, const SegmentStep& s, ushort* out) {
    const double* const row = t.rows + s.count * LaneDigits;
    // 2^52 + floor(x * u) in each lane: the low 32 bits are the quotient. The one above a lane's
    // is its neighbour's, one lane down (0 for the top digit): the same product with the row read
    // from one place lower, whose first entry is the row before's last, 0 (a row of LaneDigits
    // digits is the last). Two more products cost less than moving the lanes across halves.
    const __m256d xs = _mm256_set1_pd(double(x)), magic = _mm256_set1_pd(0x1p52);
    const __m256i low = _mm256_castpd_si256(_mm256_fmadd_pd(xs, _mm256_loadu_pd(row), magic));
    const __m256i high = _mm256_castpd_si256(_mm256_fmadd_pd(xs, _mm256_loadu_pd(row + 4), magic));
    const __m256i lowAbove = _mm256_castpd_si256(_mm256_fmadd_pd(xs, _mm256_loadu_pd(row - 1), magic));
    const __m256i highAbove = _mm256_castpd_si256(_mm256_fmadd_pd(xs, _mm256_loadu_pd(row + 3), magic));
    const __m256i base = _mm256_set1_epi64x(t.base);
    StoreDigitWords<Exact>(WordsOf(_mm256_sub_epi64(low, _mm256_mul_epu32(lowAbove, base)),
                                   _mm256_sub_epi64(high, _mm256_mul_epu32(highAbove, base))),
                           s.count, out);
  }
};

}  // namespace

__attribute__((flatten)) QUOREL_LANES256_TARGET void DigitsAvx2(const LaneTables& tables, int n,
                                                                std::size_t turns, SegmentChain& a,
                                                                SegmentChain& b, SegmentChain& c,
                                                                SegmentChain& d) {
  TakeChainsInLanes<Lanes256>(tables, n, turns, a, b, c, d);
}

}  // namespace quorel

#endif
