// The decoder's digits in lanes: a segment's digits, up to LaneDigits of them, all at once from
// its share of the value (see BuildSegmentTables in wavcmp_coder.cpp for the arithmetic).
#pragma once

#include "general/cdef.h"
#include "wavcmp_coder.h"

#include <cstddef>
#include <cstdint>

namespace quorel {

// The most digits of a segment taken in lanes.
const int LaneDigits = 8;

// floor(n / d) for the reciprocal ceil(2^64 / d) of d.
inline ulong QuotientBy(ulong n, std::uint64_t reciprocal) {
  return ulong((static_cast<unsigned __int128>(n) * reciprocal) >> 64);
}

// What the lanes need of the coder's tables: one record per position, the rows of the
// reciprocals of Base's powers for each segment length, and Base.
struct LaneTables {
  const SegmentStep* steps;
  const double* rows;
  long long base;
};

// Takes `turns` segments, and after each the word before it, of each of the first n (1 to 4)
// chains a, b, c, d in turns, as the coder's TakeInTurns does, and leaves each chain's state
// as its segments end. Requires: no segment of more than LaneDigits digits.
using DigitKernel = void (*)(const LaneTables& tables, int n, std::size_t turns, SegmentChain& a,
                             SegmentChain& b, SegmentChain& c, SegmentChain& d);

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
