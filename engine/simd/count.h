// The analysis's counting kernels: the magnitudes of the differences between consecutive
// samples counted into tables, and the largest rise and fall. Every kernel gives the same
// totals per magnitude (summed over the tables) and the same extremes as the plain one.
#pragma once

#include "general/cdef.h"

#include <cstdint>

namespace quorel {

// The counts of the difference magnitudes 0 to 255 during a pass, kept in this many tables.
enum : int { MagnitudeCount = 256, MagnitudeCountTables = 4 };

// Adds the magnitudes of the differences inp[i] - inp[i - 1], i = 1 .. count - 1, to the
// tables `counts` (MagnitudeCountTables of them; which table a difference goes to is the
// kernel's business) and widens dmin .. dmax to the differences.
using CountKernel = void (*)(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count,
                             std::int32_t& dmin, std::int32_t& dmax);

// The largest rise inp[i] - inp[i - 1] and the largest fall inp[i - 1] - inp[i] of
// i = 1 .. count - 1, each at least 0.
struct RiseAndFall {
  int rise, fall;
};
using StepsKernel = RiseAndFall (*)(const uchar* inp, ulong count);

// One difference at a time (count.cpp).
void CountPlain(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count, std::int32_t& dmin,
                std::int32_t& dmax);
RiseAndFall LargestStepsPlain(const uchar* inp, ulong count);

// 32 differences at a time in byte lanes (count_avx2.cpp): AVX2.
void CountAvx2(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count, std::int32_t& dmin,
               std::int32_t& dmax);

// 64 differences at a time in byte lanes (count_avx512.cpp): AVX-512 F, BW and VBMI2.
void CountAvx512(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count, std::int32_t& dmin,
                 std::int32_t& dmax);
RiseAndFall LargestStepsAvx512(const uchar* inp, ulong count);

}  // namespace quorel
