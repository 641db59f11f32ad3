// The encoder's segment sums (see EncoderSchedule): the routine that codes a run of digits a
// segment at a time, over the sum of one segment's digits times their place values. The plain
// sums are wavcmp_coder.cpp's; sums_sse2.cpp takes them in 16-bit lanes, with the same words.
#pragma once

#include "general/cdef.h"
#include "wavcmp_coder.h"

#include <algorithm>
#include <cstddef>

namespace quorel {

// Codes digits one by one from `position`, up to the end of its segment at most; returns
// how many it took.
inline std::size_t CodeWithinSegment(const EncoderSchedule& schedule, const ushort* digits, std::size_t count,
                                     ulong& accumulator, ushort& position, ushort*& out) {
  ulong a = accumulator;
  ushort p = position;
  const ushort next = schedule.SegmentFirst[schedule.SegmentOf[p] + 1];
  const std::size_t n = std::min<std::size_t>(count, std::size_t(next - p));
  for (std::size_t i = 0; i < n; ++i) {
    a += ulong(schedule.Place[p]) * digits[i];
    ++p;
  }
  if (p == next) {  // entering an emission point, or position 0 at the wrap
    *out++ = ushort(a);
    a >>= 16;
    if (p == schedule.Size) p = 0;
  }
  accumulator = a;
  position = p;
  return n;
}

// EncodeRun for rows of Width place values, each row's sum by Sum::Of<Width>.
template <class Sum, unsigned Width>
ushort* CodeSegments(const EncoderSchedule& schedule, const ushort* digits, std::size_t count,
                     ulong& accumulator, ushort& position, ushort* out) {
  const ushort size = schedule.Size;
  const ushort* const segmentOf = schedule.SegmentOf.data();
  const ushort* const segmentFirst = schedule.SegmentFirst.data();
  const ushort* const padded = schedule.Padded.data();
  // The state in locals: the words are stored through a ushort pointer, which could
  // otherwise alias the position.
  ulong a = accumulator;
  ushort p = position;
  while (count > 0) {
    const ushort segment = segmentOf[p];
    // Whole segments from p to the table's end while each one's Width digits are there:
    // those whose first digit lies at most count - Width digits on.
    ushort last = segment;
    if (segmentFirst[segment] == p && count >= Width) {
      const std::size_t reach = p + (count - Width);
      last = reach >= size ? schedule.Segments : ushort(segmentOf[reach] + 1);
    }
    if (last == segment) {
      const std::size_t used = CodeWithinSegment(schedule, digits, count, a, p, out);
      digits += used;
      count -= used;
      continue;
    }
    const ushort* const at = digits - p;  // at[k]: the digit at table position k
    for (ushort i = segment; i < last; ++i) {
      a += Sum::template Of<Width>(at + segmentFirst[i], padded + std::size_t(i) * Width);
      *out++ = ushort(a);
      a >>= 16;
    }
    const ushort end = segmentFirst[last];
    digits += end - p;
    count -= std::size_t(end - p);
    p = end == size ? 0 : end;
  }
  accumulator = a;
  position = p;
  return out;
}

// The routines for rows of 8 and 16 digits, the sums in 16-bit lanes of SSE2 (sums_sse2.cpp).
ushort* SumsSse2Width8(const EncoderSchedule& schedule, const ushort* digits, std::size_t count,
                       ulong& accumulator, ushort& position, ushort* out);
ushort* SumsSse2Width16(const EncoderSchedule& schedule, const ushort* digits, std::size_t count,
                        ulong& accumulator, ushort& position, ushort* out);

}  // namespace quorel
