// The decoder's digits in lanes: a segment's digits, up to LaneDigits of them, all at once from
// its share of the value (see BuildSegmentTables in wavcmp_coder.cpp for the arithmetic).
#pragma once

#include "general/cdef.h"
#include "wavcmp_coder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace quorel {

// The most digits of a segment taken in lanes.
const int LaneDigits = 8;

// floor(n / d) for the reciprocal ceil(2^64 / d) of d.
inline ulong QuotientBy(ulong n, std::uint64_t reciprocal) {
  return ulong((static_cast<unsigned __int128>(n) * reciprocal) >> 64);
}

// What the lanes need of the coder's tables: one record per position, the rows of the
// reciprocals of Base's powers for each segment length, and Base; and whether the chains are
// spaced: each chain's digits followed by LaneDigits - 1 words that are no other chain's and
// that the kernel may overwrite, so that it may store whole rows throughout (otherwise it
// writes nothing past a chain's digits).
struct LaneTables {
  const SegmentStep* steps;
  const double* rows;
  long long base;
  bool spaced;
};

// Takes `turns` segments, and after each the word before it, of each of the first n (1 to 4)
// chains a, b, c, d in turns, as the coder's TakeInTurns does, and leaves each chain's state
// as its segments end. Requires: no segment of more than LaneDigits digits.
using DigitKernel = void (*)(const LaneTables& tables, int n, std::size_t turns, SegmentChain& a,
                             SegmentChain& b, SegmentChain& c, SegmentChain& d);

// The most chains a DigitKernel takes in turns.
const int MaxDigitChains = 4;

// A chain's state while the chains go in turns: all of them take their k-th word at the same
// time, so one count serves them all, and each keeps only its last word's address. The
// position is held as its record's offset, which the address takes without a shift.
struct LaneChain {
  const ushort* last;  // the word merged at the first step; the k-th step merges last[-k]
  ulong value;
  std::size_t at;  // the position's record, as its offset in bytes
  ushort* out;
};

#if defined(__x86_64__)
// One chain's turn: TakeWholeSegment with the digits in lanes, for segments of at most
// LaneDigits digits, then the word at last[-k] merged. Lanes::Store<Exact>(t, x, s, out)
// writes the digits of the segment's share x of the value from its record s; Exact: only the
// segment's digits, else possibly LaneDigits words, those past the segment overwritten by the
// chain's next ones.
template <class Lanes, bool Exact>
__attribute__((always_inline)) inline void TakeTurnInLanes(const LaneTables& t, std::size_t k, LaneChain& c) {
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
  Lanes::template Store<Exact>(t, x, s, c.out);
  c.out += s.count;
  c.at = s.nextAt;
  c.value = merged - x * s.shiftedPlace;
}

// Lanes::Store's end where the digits are eight words in order: all eight, or the segment's.
template <bool Exact>
__attribute__((always_inline)) inline void StoreDigitWords(__m128i words, unsigned count, ushort* out) {
  if (Exact) {
    alignas(16) ushort digits[LaneDigits];
    _mm_store_si128(reinterpret_cast<__m128i*>(digits), words);
    for (unsigned j = 0; j < count; ++j) out[j] = digits[j];
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
  }
}

// `turns` turns of each chain. With Lanes::StoresPast (Store<false> may write past the
// segment) and the chains not spaced, the last LaneDigits turns store exactly: a segment has a
// digit at least, so no store then reaches past a chain's digits, whose last turn may be this
// call's last.
template <class Lanes, class... Chain>
__attribute__((always_inline)) inline void TakeInTurnsInLanes(const LaneTables& t, std::size_t turns,
                                                              Chain&... chain) {
  const std::size_t exact = !Lanes::StoresPast || t.spaced ? 0 : std::min(turns, std::size_t(LaneDigits));
  std::size_t k = 0;
  for (; k < turns - exact; ++k) (TakeTurnInLanes<Lanes, false>(t, k, chain), ...);
  for (; k < turns; ++k) (TakeTurnInLanes<Lanes, true>(t, k, chain), ...);
}

// The body of every DigitKernel: the chains' states into locals (the digits are stored through
// a ushort pointer, which could otherwise alias the positions and the tables), `turns` turns
// of the first n of them, and their states back. With Lanes::RoundsDown the products round by
// the rounding mode, which is held at round-down meanwhile (the caller's mode and flags come
// back after). Always inlined into the kernel's own function, which has the kernel's target
// and `flatten`: Lanes::Store, which has that target too, is then inlined there (an
// always_inline Store could not be inlined into these templates, which have no target).
template <class Lanes>
__attribute__((always_inline)) inline void TakeChainsInLanes(const LaneTables& tables, int n,
                                                             std::size_t turns, SegmentChain& a,
                                                             SegmentChain& b, SegmentChain& c,
                                                             SegmentChain& d) {
  const LaneTables t = tables;
  auto local = [](const SegmentChain& g) {
    return LaneChain{g.in + g.left - 1, g.value, g.position * sizeof(SegmentStep), g.out};
  };
  LaneChain la = local(a), lb = local(b), lc = local(c), ld = local(d);
  const unsigned control = Lanes::RoundsDown ? _mm_getcsr() : 0;
  if (Lanes::RoundsDown) _mm_setcsr((control & ~unsigned(_MM_ROUND_MASK)) | _MM_ROUND_DOWN);
  switch (n) {
    case 4: TakeInTurnsInLanes<Lanes>(t, turns, la, lb, lc, ld); break;
    case 3: TakeInTurnsInLanes<Lanes>(t, turns, la, lb, lc); break;
    case 2: TakeInTurnsInLanes<Lanes>(t, turns, la, lb); break;
    default: TakeInTurnsInLanes<Lanes>(t, turns, la); break;
  }
  if (Lanes::RoundsDown) _mm_setcsr(control);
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
#endif

// In four lanes of two doubles (digits_sse2.cpp).
void DigitsSse2(const LaneTables& tables, int n, std::size_t turns, SegmentChain& a, SegmentChain& b,
                SegmentChain& c, SegmentChain& d);

// In two lanes of four doubles (digits_avx2.cpp): AVX2 and FMA.
void DigitsAvx2(const LaneTables& tables, int n, std::size_t turns, SegmentChain& a, SegmentChain& b,
                SegmentChain& c, SegmentChain& d);

// In eight lanes of doubles (digits_avx512.cpp): AVX-512 F, BW and VL.
void DigitsAvx512(const LaneTables& tables, int n, std::size_t turns, SegmentChain& a, SegmentChain& b,
                  SegmentChain& c, SegmentChain& d);

}  // namespace quorel
