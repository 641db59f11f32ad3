// The input of the structured harness: the parts of a ".csf" file that the decoder takes
// from the file (type header, Compression and the data words), which the harness wraps in a
// sound ".csf" main header, so that mutations reach the coder instead of stopping at the
// header's checks.
//
// Layout of an input (integers little-endian):
//   0   1   flags: bit 0 the compression type (0 or 1); bit 1 a newer format version (11);
//           bits 2-3 the header's word count: 0 or 3 the words given, 1 one more, 2 one fewer
//   1   2   samples per second
//   3   1   bits per sample, less one, modulo 8 (1 to 8 bits: a sound the engine takes)
//   4   4   Compression, an IEEE 754 single-precision float, as it stands
//   8   6 or 8   the type header (6 bytes for type 0, 8 for type 1)
//   then    the data words; an odd last byte is dropped
// Inputs shorter than the type header are padded with zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorel {

// The ".csf" file that an input stands for.
std::vector<std::uint8_t> CsfFileFromStream(const std::uint8_t* data, std::size_t size);
// The input that stands for a ".csf" file of one channel and compression type 0 or 1; empty
// for any other file.
std::vector<std::uint8_t> StreamFromCsfFile(const std::vector<std::uint8_t>& file);

}  // namespace quorel
