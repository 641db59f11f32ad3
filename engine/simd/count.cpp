// The plain counting kernels, which every vector kernel of count_*.cpp must equal.
#include "simd/count.h"

namespace quorel {

namespace {
// As the analysis's own tables (see CEngine::MagnitudeCounts).
enum : int { CountTables = MagnitudeCountTables };
}  // namespace

// One difference at a time into the tables.
void CountPlain(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count, std::int32_t& dmin,
                std::int32_t& dmax) {
  // The extremes first, in a loop the compiler can vectorise (16-bit lanes: a difference
  // of 8-bit samples fits).
  std::int16_t low = 0, high = 0;
  for (ulong i = 1; i < count; ++i) {
    const std::int16_t diff = std::int16_t(std::int16_t(inp[i]) - std::int16_t(inp[i - 1]));
    low = diff < low ? diff : low;
    high = diff > high ? diff : high;
  }
  if (low < dmin) dmin = low;
  if (high > dmax) dmax = high;
  // Then the magnitudes, a piece at a time: first all of a piece's magnitudes (vectorised,
  // on bytes), then the counting, which is left with one load and one increment each.
  enum : ulong { Piece = 1024 };
  uchar magnitude[Piece];
  for (ulong at = 1; at < count; at += Piece) {
    const ulong n = count - at < Piece ? count - at : Piece;
    const uchar* before = inp + at - 1;
    const uchar* after = inp + at;
    for (ulong k = 0; k < n; ++k)
      magnitude[k] = after[k] > before[k] ? uchar(after[k] - before[k]) : uchar(before[k] - after[k]);
    ulong k = 0;
    for (; k + CountTables <= n; k += CountTables)
      for (int t = 0; t < CountTables; ++t) ++counts[t][magnitude[k + t]];
    for (; k < n; ++k) ++counts[0][magnitude[k]];
  }
}

// LargestSteps one byte at a time, in a min/max form the compiler vectorises on bytes: the
// larger of two samples less each of them is the rise and the fall, one of them 0.
RiseAndFall LargestStepsPlain(const uchar* inp, ulong count) {
  uchar up = 0, down = 0;
  const uchar* const before = inp;
  const uchar* const after = inp + 1;
  const ulong differences = count > 1 ? count - 1 : 0;
  for (ulong k = 0; k < differences; ++k) {
    const uchar a = after[k], b = before[k];
    const uchar larger = a > b ? a : b;
    const uchar rise = uchar(larger - b), fall = uchar(larger - a);
    up = rise > up ? rise : up;
    down = fall > down ? fall : down;
  }
  return {up, down};
}

}  // namespace quorel
