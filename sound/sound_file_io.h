// Byte-level helpers shared by the sound file classes: little-endian header integers, read
// and written byte by byte so that a layout depends neither on the machine's byte order nor
// on structure padding; and transfers of any size.
#pragma once

#include "general/cdef.h"
#include "general/file.h"

namespace quorel {

inline ushort GetLE16(const byte* p) { return ushort(p[0] | (p[1] << 8)); }
inline ulong GetLE32(const byte* p) {
  return ulong(p[0]) | (ulong(p[1]) << 8) | (ulong(p[2]) << 16) | (ulong(p[3]) << 24);
}
inline void PutLE16(byte* p, ushort v) {
  p[0] = byte(v);
  p[1] = byte(v >> 8);
}
inline void PutLE32(byte* p, ulong v) {
  p[0] = byte(v);
  p[1] = byte(v >> 8);
  p[2] = byte(v >> 16);
  p[3] = byte(v >> 24);
}

// Reads `bytes` bytes at the current position, in one read.
inline void ReadBlock(Cfile& file, void* into, ulong bytes) {
  if (bytes > 0) file.GetBlock(into, bytes);
}

// Writes `bytes` bytes at the current position.
inline void WriteBlock(Cfile& file, const void* from, ulong bytes) {
  if (bytes > 0) file.PutBlock(from, bytes);
}

// Reads `bytes` bytes at file offset `offset` of descriptor fd with pread, so that threads can
// read one file at once; false on a failure or an early end (nothing is reported).
bool ReadAtOffset(int fd, unsigned long long offset, void* into, unsigned long long bytes);

}  // namespace quorel
