// The decoder's segments' digits in 512-bit lanes of doubles (AVX-512 F, BW and VL): the same
// digits as taking them one at a time (wavcmp_coder.cpp's TakeInTurns).
#include "simd/digits.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>

namespace quorel {

namespace {

// The compiler's vector headers start some results from deliberately undefined registers,
// which its flow analysis takes for reads of uninitialised values once they are inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QUOREL_LANES_TARGET __attribute__((target("avx512f,avx512bw,avx512vl")))

static_assert(MaxCoderTableSize * sizeof(SegmentStep) <= 0x10000, "a record's offset fits in 16 bits");

struct Lanes512 {
  // Each instruction rounds as it says, and the masked store writes only the segment's digits.
  static constexpr bool RoundsDown = false;
  static constexpr bool StoresPast = false;

  template <bool Exact>
  QUOREL_LANES_TARGET static void Store(const LaneTables& t, ulong x, const SegmentStep& s, ushort* out) {
    const double* const row = t.rows + s.count * LaneDigits;
    // 2^52 + floor(x * u) in each lane, rounded down in one fused step: the low 32 bits are the
    // quotient. The one above a lane's is its neighbour's, one lane down (0 for the top digit).
    const __m512i own = _mm512_castpd_si512(
        _mm512_fmadd_round_pd(_mm512_set1_pd(double(x)), _mm512_loadu_pd(row), _mm512_set1_pd(0x1p52),
                              _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    const __m512i above = _mm512_alignr_epi64(own, _mm512_setzero_si512(), LaneDigits - 1);
    const __m512i digits = _mm512_sub_epi64(own, _mm512_mul_epu32(above, _mm512_set1_epi64(t.base)));
    // The low 16 bits of each: the top digit is cut as TakeWholeSegment cuts it.
    _mm_mask_storeu_epi16(out, __mmask8(s.mask), _mm512_cvtepi64_epi16(digits));
  }
};

}  // namespace

__attribute__((flatten)) QUOREL_LANES_TARGET void DigitsAvx512(const LaneTables& tables, int n,
                                                               std::size_t turns, SegmentChain& a,
                                                               SegmentChain& b, SegmentChain& c,
                                                               SegmentChain& d) {
  TakeChainsInLanes<Lanes512>(tables, n, turns, a, b, c, d);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace quorel

#endif
