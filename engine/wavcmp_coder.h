// The engine's value coder: a mixed-radix packing of digits 0 .. Base - 1 into 16-bit
// words with a table of place values. Every digit is multiplied by the place value of
// its table position and added to a 32-bit accumulator; on entering a position whose
// place value was rescaled (and on every wrap to position 0) the low 16 bits of the
// accumulator go out as a word and the high half is carried on.
//
// The coder is a stack: words are decoded from the last one back to the first, and the
// digits come out last-encoded first.
//
// Calling order
//   encoding: EncodeSetup(Base), then Encode(...) any number of times, the last call
//             with End set (it appends the three tail words).
//   decoding: DecodeSetup(Base, tail 2, tail 3), then Decode(...) over the words before
//             those two, from the end of the stream towards its start: the first call
//             with Start (its last word is tail 1), the last with End (one call may have
//             both). A stream may be cut into calls at any word boundary.
// Before each Encode or Decode the caller points DEncIn / DEncOut at its arrays and
// sets DEncOutSize to the capacity of DEncOut (entries).
//
// Refusals (recorded with SignalError, code 4; the coder then stays unusable and
// Encode/Decode write nothing and return 0 until the next successful setup):
// - a Base of 0 or 1, or a Base whose place values reach exactly 65536 before any
//   rescaled entry (2, 4, 16, 256): such a table has no point to emit at;
// - DecodeSetup with a table size other than the one EncodeSetup derives for that
//   Base, or a position that is neither 0xFFFF nor below table size - 1: no stream the
//   encoder writes has them, so the stream is corrupt.
// Decode also records code 4 when the words run out in the middle of the stream's
// structure (an End call that still needs a word) and when DEncOut is full.
// Encode records code 2 when DEncOut is full (the caller sizes it with EncodeWordLimit);
// the stream is then broken and the coder unusable, as after a refusal.
// Within these limits corrupt words give wrong digits, never an error; a quotient that
// does not fit in 16 bits is cut to its low 16 bits.
//
// The coder's state and routines are members of the engine object (wavcmp_engine.h): one
// coder, one stream at a time, per engine.
#pragma once

#include "general/cdef.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorel {

// The table that EncodeSetup builds before trimming it, and so the largest table size
// any stream can carry.
enum : ushort { MaxCoderTableSize = 1024 };
enum : ushort { NoTablePosition = 0xFFFF };  // TablePos for -1

enum class CoderMode { Unset, Encoding, Decoding };

// Fills M (MaxCoderTableSize entries) with the encoder's place values for `base` and returns
// the table size EncodeSetup keeps; 0 for a base the coder refuses. Needs no engine.
ushort EncoderPlaceValues(ushort base, ushort* M);

// The place value table's entries (the engine's Places): M[k] in the low 16 bits, and
// PlaceEmits when position k is an emission point.
constexpr ulong PlaceEmits = 1u << 16;
constexpr ulong PlaceValueMask = 0xFFFF;

// A segment's place values stay below 65536, so it has at most 16 digits (Base is at least 3)
// and the decoder keeps the reciprocals of Base^j for j below this.
enum : ushort { MaxSegmentDigits = 17 };

// The encoder's table as segments: the digits from one emission point up to the next. No
// word goes out inside a segment, so its digits' products with their place values can be
// summed on their own and the sum added to the accumulator at once, which leaves one word and
// one shift per segment instead of a test per digit. Every segment's sum is taken over Width
// digits (at least its longest segment), with place value 0 past a segment's end, so that no
// loop's length depends on the segment: in 16-bit lanes, 8 or 16 of them, where the processor
// has them and the segments are long enough to fill them (InLanes), else one by one. Built by EncodeSetup and
// read only afterwards, so threads may share it.
struct EncoderSchedule;
using SegmentCoder = ushort* (*)(const EncoderSchedule& schedule, const ushort* digits, std::size_t count,
                                 ulong& accumulator, ushort& position, ushort* out);
struct EncoderSchedule {
  ushort Size = 0;                   // the table size; 0 while there is no table
  ushort Segments = 0;               // segments of one cycle: the words a whole cycle gives
  ushort Longest = 0;                // the most digits of a segment
  ushort Width = 0;                  // the digits of each segment's sum
  bool InLanes = false;              // the sums are taken in 16-bit lanes
  std::vector<ushort> Place;         // M[k], Size entries
  std::vector<ushort> SegmentOf;     // the segment holding each position, Size entries
  std::vector<ushort> SegmentFirst;  // each segment's first position, and Size after the last
  std::vector<ushort> Padded;        // each segment's place values, Width of them, 0 past its end
  SegmentCoder Code = nullptr;       // the routine for Width
};

// Fills `schedule` from the place values M[0 .. size - 1] of a trimmed table for `base`, with
// the sums in lanes by lanes8 and lanes16 (rows of 8 and 16 digits: the kernel table's Sums8 and
// Sums16) where they are given and the segments are long enough, else one digit at a time.
void BuildEncoderSchedule(EncoderSchedule& schedule, const ushort* M, ushort size, ushort base,
                          SegmentCoder lanes8, SegmentCoder lanes16);

// Codes digits[0 .. count - 1] from the coder state (accumulator, and position: the next
// digit's table position), appending the words they emit at out, and returns where the words
// end; the state is left as the digits end. The same words as coding the digits one by one.
// Reads no digit past count. Requires: a built schedule; room at out for every word the
// digits can emit.
inline ushort* EncodeRun(const EncoderSchedule& schedule, const ushort* digits, std::size_t count,
                         ulong& accumulator, ushort& position, ushort* out) {
  return schedule.Code(schedule, digits, count, accumulator, position, out);
}

// Decoding: what taking the segment from a position needs, in one record per position: the
// reciprocal of the segment's emission point's place value (0 for the segment holding
// position 0, whose place value is 1), that place value times 65536 (modulo 2^32: what the
// quotient takes from the value with the next word merged), the record of the position below
// the segment (wrapped) as its offset in bytes, the segment's digits and their store mask.
struct SegmentStep {
  std::uint64_t reciprocal;
  ulong shiftedPlace;
  ushort nextAt;
  uchar count;
  uchar mask;
};

// Decoding: one chain of segments, taken one segment and then the word before it for each
// of `left` words from in[left - 1] back; the state (value, position) and where its digits go.
struct SegmentChain {
  const ushort* in;
  std::size_t left;
  ulong value;
  ushort position;
  ushort* out;
};

}  // namespace quorel
