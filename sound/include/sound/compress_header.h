// The main header of a compressed sound: filled by the engine's compression setup,
// stored in the ".csf" file, and used to create the WAVE file on decompression.
#pragma once

#include "general/cdef.h"

namespace quorel {

// The compression types: one coder digit per difference between consecutive samples, or
// one or more symbols per difference.
enum : uchar { DigitType = 0, SymbolType = 1 };

struct Scompress_header {
  uchar Type;  // compression type
  uchar Channels;
  ushort Rate;        // samples per second
  uchar Bits;         // bits per sample
  ulong nSamples;     // sample frames of the uncompressed sound
  float Compression;  // the ratio the analysis estimated
};

}  // namespace quorel
