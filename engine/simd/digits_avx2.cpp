// The decoder's segments' digits in two 256-bit lanes of four doubles (AVX2 and FMA): the same
// digits as taking them one at a time (wavcmp_coder.cpp's TakeInTurns), and as digits_avx512.cpp.
#include "simd/digits.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>

namespace quorel {

namespace {

#define QUOREL_LANES256_TARGET __attribute__((target("avx2,fma")))

// A chain's state while the chains go in turns, as in digits_avx512.cpp.
struct LaneChain {
  const ushort* last;  // the word merged at the first step; the k-th step merges last[-k]
  ulong value;
  std::size_t at;  // the position's record, as its offset in bytes
  ushort* out;
};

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

// TakeWholeSegment with the digits in lanes, for segments of at most LaneDigits digits, then
// the word at last[-k] merged. The fused multiply-adds round down: the caller holds the
// rounding mode at round-down. Exact stores only the segment's digits; otherwise all eight
// words go out, those past the segment overwritten by the chain's next ones.
template <bool Exact>
QUOREL_LANES256_TARGET __attribute__((always_inline)) inline void TakeChainStepInLanes(const LaneTables& t,
                                                                                       std::size_t k,
                                                                                       LaneChain& c) {
  const SegmentStep& s = *reinterpret_cast<const SegmentStep*>(reinterpret_cast<const char*>(t.steps) + c.at);
  ulong x = c.value;
  if (__builtin_expect(s.reciprocal != 0, 1))
    x = QuotientBy(c.value, s.reciprocal);
  else
    asm("" : "+r"(x));  // keeps the compiler from making the choice a conditional move
  const ulong merged = (c.value << 16) + c.last[-std::ptrdiff_t(k)];
  const double* const row = t.rows + s.count * LaneDigits;
  // 2^52 + floor(x * u) in each lane: the low 32 bits are the quotient. The one above a lane's
  // is its neighbour's, one lane down (0 for the top digit).
  const __m256d xs = _mm256_set1_pd(double(x)), magic = _mm256_set1_pd(0x1p52);
  const __m256i low = _mm256_castpd_si256(_mm256_fmadd_pd(xs, _mm256_loadu_pd(row), magic));
  const __m256i high = _mm256_castpd_si256(_mm256_fmadd_pd(xs, _mm256_loadu_pd(row + 4), magic));
  const __m256i lowAbove =
      _mm256_blend_epi32(_mm256_permute4x64_epi64(low, 0x90), _mm256_setzero_si256(), 0x03);
  const __m256i highAbove =
      _mm256_blend_epi32(_mm256_permute4x64_epi64(high, 0x90), _mm256_permute4x64_epi64(low, 0xFF), 0x03);
  const __m256i base = _mm256_set1_epi64x(t.base);
  const __m128i words = WordsOf(_mm256_sub_epi64(low, _mm256_mul_epu32(lowAbove, base)),
                                _mm256_sub_epi64(high, _mm256_mul_epu32(highAbove, base)));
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
QUOREL_LANES256_TARGET __attribute__((always_inline)) inline void TakeInTurnsInLanes(const LaneTables& t,
                                                                                     std::size_t turns,
                                                                                     Chain&... chain) {
  const std::size_t loose = turns > std::size_t(LaneDigits) ? turns - LaneDigits : 0;
  std::size_t k = 0;
  for (; k < loose; ++k) (TakeChainStepInLanes<false>(t, k, chain), ...);
  for (; k < turns; ++k) (TakeChainStepInLanes<true>(t, k, chain), ...);
}

}  // namespace

QUOREL_LANES256_TARGET void DigitsAvx2(const LaneTables& tables, int n, std::size_t turns, SegmentChain& a,
                                       SegmentChain& b, SegmentChain& c, SegmentChain& d) {
  const LaneTables t = tables;
  auto local = [](const SegmentChain& g) {
    return LaneChain{g.in + g.left - 1, g.value, g.position * sizeof(SegmentStep), g.out};
  };
  LaneChain la = local(a), lb = local(b), lc = local(c), ld = local(d);
  // Rounding down for the fused multiply-adds, as digits_avx512.cpp's rounding does in each
  // instruction; the caller's mode and flags come back after.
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
