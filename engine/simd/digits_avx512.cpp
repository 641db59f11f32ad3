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

// A chain's state while the chains go in turns: all of them take their k-th word at the same
// time, so one count serves them all, and each keeps only its last word's address. The
// position is held as its record's offset, which the address takes without a shift.
struct LaneChain {
  const ushort* last;  // the word merged at the first step; the k-th step merges last[-k]
  ulong value;
  std::size_t at;  // the position's record, as its offset in bytes
  ushort* out;
};

// TakeWholeSegment with the digits in lanes, for segments of at most LaneDigits digits, then
// the word at last[-k] merged.
QUOREL_LANES_TARGET __attribute__((always_inline)) inline void TakeChainStepInLanes(const LaneTables& t,
                                                                                    std::size_t k,
                                                                                    LaneChain& c) {
  const SegmentStep& s = *reinterpret_cast<const SegmentStep*>(reinterpret_cast<const char*>(t.steps) + c.at);
  // A branch, not a conditional move: the segment holding position 0 comes once a cycle, and
  // the quotient then does not wait for the test.
  ulong x = c.value;
  if (__builtin_expect(s.reciprocal != 0, 1))
    x = QuotientBy(c.value, s.reciprocal);
  else
    asm("" : "+r"(x));  // keeps the compiler from making the choice a conditional move
  // The carry with the next word merged, (value - x * place) * 65536 + word modulo 2^32,
  // with the quotient's product last: the shift and the word's load do not wait for it.
  const ulong merged = (c.value << 16) + c.last[-std::ptrdiff_t(k)];
  const double* const row = t.rows + s.count * LaneDigits;
  // 2^52 + floor(x * u) in each lane, rounded down in one fused step: the low 32 bits are the
  // quotient. The one above a lane's is its neighbour's, one lane down (0 for the top digit).
  const __m512i own = _mm512_castpd_si512(_mm512_fmadd_round_pd(_mm512_set1_pd(double(x)),
                                                                _mm512_loadu_pd(row), _mm512_set1_pd(0x1p52),
                                                                _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  const __m512i above = _mm512_alignr_epi64(own, _mm512_setzero_si512(), LaneDigits - 1);
  const __m512i digits = _mm512_sub_epi64(own, _mm512_mul_epu32(above, _mm512_set1_epi64(t.base)));
  // The low 16 bits of each: the top digit is cut as TakeWholeSegment cuts it.
  _mm_mask_storeu_epi16(c.out, __mmask8(s.mask), _mm512_cvtepi64_epi16(digits));
  c.out += s.count;
  c.at = s.nextAt;
  c.value = merged - x * s.shiftedPlace;
}

template <class... Chain>
QUOREL_LANES_TARGET __attribute__((always_inline)) inline void TakeInTurnsInLanes(const LaneTables& t,
                                                                                  std::size_t turns,
                                                                                  Chain&... chain) {
  for (std::size_t k = 0; k < turns; ++k) (TakeChainStepInLanes(t, k, chain), ...);
}

// The chains and tables in locals while they go in turns: the digits are stored through a
// ushort pointer, which could otherwise alias the positions and the table size.
}  // namespace

QUOREL_LANES_TARGET void DigitsAvx512(const LaneTables& tables, int n, std::size_t turns, SegmentChain& a,
                                      SegmentChain& b, SegmentChain& c, SegmentChain& d) {
  const LaneTables t = tables;
  auto local = [](const SegmentChain& g) {
    return LaneChain{g.in + g.left - 1, g.value, g.position * sizeof(SegmentStep), g.out};
  };
  LaneChain la = local(a), lb = local(b), lc = local(c), ld = local(d);
  switch (n) {
    case 4: TakeInTurnsInLanes(t, turns, la, lb, lc, ld); break;
    case 3: TakeInTurnsInLanes(t, turns, la, lb, lc); break;
    case 2: TakeInTurnsInLanes(t, turns, la, lb); break;
    default: TakeInTurnsInLanes(t, turns, la); break;
  }
  auto back = [turns](SegmentChain& g, const LaneChain& l) {
    g.left -= turns;
    g.value = l.value;
    g.position = ushort(l.at / sizeof(SegmentStep));
    g.out = l.out;
  };
  back(a, la);
  if (n > 1) back(b, lb);
  if (n > 2) back(c, lc);
  if (n > 3) back(d, ld);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace quorel

#endif
