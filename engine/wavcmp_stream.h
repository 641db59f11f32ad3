// The bytes the engine writes into and reads from a ".csf" file after its main header:
// the type header, then the data words. All multi-byte fields are little-endian.
//
// Type header, compression type 0 (Scomp0_header, 6 bytes):
//   offset 0  2 bytes  min    minus the smallest difference between consecutive samples
//                             (0 when none is negative)
//   offset 2  2 bytes  max    the largest difference (0 when none is positive)
//   offset 4  2 bytes  first  the sound's first sample, 0 to 255
// Type header, compression type 1 (Scomp1_header, 8 bytes): the same, then
//   offset 6  2 bytes  N      the symbol parameter: even, at least 4
//
// Data: nW 16-bit words W[0] .. W[nW - 1] (nW, at least 3, is the main header's count):
//   W[0] .. W[nW - 4]  the value coder's words in the order it emitted them
//   W[nW - 3]          tail 1: the accumulator's remainder
//   W[nW - 2]          tail 2: the table position of the last digit, 0xFFFF after a wrap
//   W[nW - 1]          tail 3: the coder's table size
// The coded sequence runs backwards in time: for t = n - 2 down to 0, the digit
// D(t) + min (type 0, Base = max + min + 1) or the symbols of D(t) last first (type 1,
// Base = N + 1), where D(t) = s[t + 1] - s[t]. The sample count n is one more than the
// number of differences the data decodes to.
//
// The engine keeps data words in 16-bit arrays in host order and hands them to the
// compressed sound as they are; on a little-endian host that is the file's order.
#pragma once

#include <bit>

#include "general/cdef.h"
#include "sound/compress_header.h"

namespace quorel {

static_assert(std::endian::native == std::endian::little,
              "data words are handed to the file in host byte order");

struct Scomp0_header {
  ushort min;
  ushort max;
  ushort first;
};

struct Scomp1_header {
  ushort min;
  ushort max;
  ushort first;
  ushort N;
};

// Byte offsets of the type header fields.
enum : ushort {
  TypeHeaderMin = 0,
  TypeHeaderMax = 2,
  TypeHeaderFirst = 4,
  TypeHeaderN = 6,
};

enum : ushort {
  StreamTailWords = 3,  // tail 1, tail 2, tail 3
  MinStreamWords = 3,   // the tail alone: a sound of one sample
};

// Bytes of the type header of a compression type: 6 for type 0, 8 for type 1, 0 for
// any other.
ushort TypeHeaderBytes(uchar compressType);

// Reads and writes one 16-bit field of a type header at a byte offset, little-endian.
// Requires: the header holds TypeHeaderBytes of its type and offset is a field of it.
ushort GetTypeHeaderField(const void* header, ushort offset);
void SetTypeHeaderField(void* header, ushort offset, ushort value);

// The whole header as a record; N is 0 for type 0.
Scomp1_header ReadTypeHeader(const void* header, uchar compressType);

}  // namespace quorel
