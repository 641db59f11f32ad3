// The decoder's segments' digits in four 128-bit lanes of two doubles (SSE2): the same digits as
// taking them one at a time (wavcmp_coder.cpp's TakeInTurns), and as digits_avx512.cpp.
#include "simd/digits.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstddef>

namespace quorel {

namespace {

// A chain's state while the chains go in turns, as in digits_avx512.cpp.
struct LaneChain {
  const ushort* last;  // the word merged at the first step; the k-th step merges last[-k]
  ulong value;
  std::size_t at;  // the position's record, as its offset in bytes
  ushort* out;
};

// The low 16 bits of the 64-bit lanes of a, b, c and d as eight words: the low 32 bits of each
// side by side, cut to their low 16 bits with their sign, which the signed pack keeps.
__attribute__((always_inline)) inline __m128i WordsOf(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i low = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x08), _mm_shuffle_epi32(b, 0x08));
  const __m128i high = _mm_unpacklo_epi64(_mm_shuffle_epi32(c, 0x08), _mm_shuffle_epi32(d, 0x08));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                         _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
}

// TakeWholeSegment with the digits in lanes, for segments of at most LaneDigits digits, then
// the word at last[-k] merged. The products and sums round down: the caller holds the rounding
// mode at round-down. Exact stores only the segment's digits; otherwise all eight
// words go out, those past the segment overwritten by the chain's next ones.
template <bool Exact>
__attribute__((always_inline)) inline void TakeChainStepInLanes(const LaneTables& t, std::size_t k,
                                                                LaneChain& c) {
  const SegmentStep& s = *reinterpret_cast<const SegmentStep*>(reinterpret_cast<const char*>(t.steps) + c.at);
  ulong x = c.value;
  if (__builtin_expect(s.reciprocal != 0, 1))
    x = QuotientBy(c.value, s.reciprocal);
  else
    asm("" : "+r"(x));  // keeps the compiler from making the choice a conditional move
  const ulong merged = (c.value << 16) + c.last[-std::ptrdiff_t(k)];
  const double* const row = t.rows + s.count * LaneDigits;
  // 2^52 + floor(x * u) in each lane, the low 32 bits the quotient: x * u rounded down is at
  // least the quotient (an integer below 2^32, which a double holds) and below the next, so
  // 2^52 added and rounded down leaves the quotient. The one above a lane's is its neighbour's,
  // one lane down (0 for the top digit): the same product with the row read from one place
  // lower, whose first entry is the row before's last, 0 (a row of LaneDigits digits is the last).
  const __m128d xs = _mm_set1_pd(double(x)), magic = _mm_set1_pd(0x1p52);
  const __m128i base = _mm_set1_epi64x(t.base);
  __m128i digit[4];
  for (int v = 0; v < 4; ++v) {
    const __m128i own = _mm_castpd_si128(_mm_add_pd(_mm_mul_pd(xs, _mm_loadu_pd(row + 2 * v)), magic));
    const __m128i above = _mm_castpd_si128(_mm_add_pd(_mm_mul_pd(xs, _mm_loadu_pd(row + 2 * v - 1)), magic));
    digit[v] = _mm_sub_epi64(own, _mm_mul_epu32(above, base));
  }
  const __m128i words = WordsOf(digit[0], digit[1], digit[2], digit[3]);
  if (Exact) {
    alignas(16) ushort digits[LaneDigits];
    _mm_store_si128(reinterpret_cast<__m128i*>(digits), words);
    for (unsigned j = 0; j < s.count; ++j) c.out[j] = digits[j];
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out), words);
  }
  c.out += s.count;
  c.at = s.nextAt;
  c.value = merged - x * s.shiftedPlace;
}

// The last LaneDigits turns store exactly: a segment has a digit at least, so no store reaches
// past a chain's digits, whose last turn may be this call's last.
template <class... Chain>
__attribute__((always_inline)) inline void TakeInTurnsInLanes(const LaneTables& t, std::size_t turns,
                                                              Chain&... chain) {
  const std::size_t loose = turns > std::size_t(LaneDigits) ? turns - LaneDigits : 0;
  std::size_t k = 0;
  for (; k < loose; ++k) (TakeChainStepInLanes<false>(t, k, chain), ...);
  for (; k < turns; ++k) (TakeChainStepInLanes<true>(t, k, chain), ...);
}

}  // namespace

void DigitsSse2(const LaneTables& tables, int n, std::size_t turns, SegmentChain& a, SegmentChain& b,
                SegmentChain& c, SegmentChain& d) {
  const LaneTables t = tables;
  auto local = [](const SegmentChain& g) {
    return LaneChain{g.in + g.left - 1, g.value, g.position * sizeof(SegmentStep), g.out};
  };
  LaneChain la = local(a), lb = local(b), lc = local(c), ld = local(d);
  // Rounding down for the products and sums, as digits_avx2.cpp does; the caller's mode and flags come back
  // after.
  const unsigned control = _mm_getcsr();
  _mm_setcsr((control & ~unsigned(_MM_ROUND_MASK)) | _MM_ROUND_DOWN);
  switch (n) {
    case 4: TakeInTurnsInLanes(t, turns, la, lb, lc, ld); break;
    case 3: TakeInTurnsInLanes(t, turns, la, lb, lc); break;
    case 2: TakeInTurnsInLanes(t, turns, la, lb); break;
    default: TakeInTurnsInLanes(t, turns, la); break;
  }
  _mm_setcsr(control);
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

}  // namespace quorel

#endif
