/*
 * Picks 16-bit fields out of a type header byte by byte, so the header needs no alignment; the
 * size lookup also decides which types are readable.
 */
#include "wavcmp_stream.h"

namespace quorel {

namespace {
const ushort Type0HeaderBytes = 6;
const ushort Type1HeaderBytes = 8;
}  // namespace

ushort TypeHeaderBytes(uchar compressType) {
  switch (compressType) {
    case DigitType: return Type0HeaderBytes;
    case SymbolType: return Type1HeaderBytes;
    default: return 0;
  }
}

ushort GetTypeHeaderField(const void* header, ushort offset) {
  const byte* p = static_cast<const byte*>(header) + offset;
  // Low byte first: bytes 0x2C, 0x01 give 0x2C | 0x100 = 300.
  return ushort(p[0] | (p[1] << 8));
}

void SetTypeHeaderField(void* header, ushort offset, ushort value) {
  byte* p = static_cast<byte*>(header) + offset;
  p[0] = byte(value);
  p[1] = byte(value >> 8);
}

Scomp1_header ReadTypeHeader(const void* header, uchar compressType) {
  Scomp1_header h{};
  // An unknown type yields all zeros and header is never read.
  if (TypeHeaderBytes(compressType) == 0) return h;
  h.min = GetTypeHeaderField(header, TypeHeaderMin);
  h.max = GetTypeHeaderField(header, TypeHeaderMax);
  h.first = GetTypeHeaderField(header, TypeHeaderFirst);
  // A type 0 header ends at byte 6, where N would start, so N keeps its initial 0.
  if (compressType == SymbolType) h.N = GetTypeHeaderField(header, TypeHeaderN);
  return h;
}

}  // namespace quorel
