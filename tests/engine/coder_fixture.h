// Drives the engine's value coder over whole digit sequences, cut into calls the way a
// caller chooses, the way the compression driver does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "general/cdef.h"
#include "general/cerror.h"
#include "wavcmp_engine.h"

namespace quorel {

namespace coder_fixture {

// Encodes `digits` under `base`, handing Encode `chunk` digits per call (the last call
// with End). Each call gets a fresh output array of exactly EncodeWordLimit entries, so a
// write past the limit shows under the address sanitizer.
inline std::vector<ushort> EncodeDigits(CEngine& E, ushort base, std::vector<ushort> digits,
                                        std::size_t chunk) {
  std::vector<ushort> words;
  E.EncodeSetup(base);
  std::size_t at = 0, limitFor = ~std::size_t(0);
  ulong limit = 0;
  do {
    const std::size_t n = std::min(chunk, digits.size() - at);
    const bool last = at + n == digits.size();
    if (n != limitFor) limit = E.EncodeWordLimit(base, ulong(limitFor = n));
    std::vector<ushort> out(limit);
    E.DEncIn = digits.data() + at;
    E.DEncOut = out.data();
    E.DEncOutSize = out.size();
    const ushort written = E.Encode(ushort(n), last);
    words.insert(words.end(), out.begin(), out.begin() + written);
    at += n;
  } while (at < digits.size());
  return words;
}

// Decodes a whole stream (data words and the three tail words) under `base`, handing
// Decode `chunk` words per call from the end of the stream towards its start, as the
// decompression driver does. The digits come back in the order Decode gives them (the
// reverse of the encoding order). Each call gets exactly DecodeDigitLimit entries.
// Returns false when the stream is too short to hold a tail.
inline bool DecodeWords(CEngine& E, ushort base, const std::vector<ushort>& stream, std::size_t chunk,
                        std::vector<ushort>& digits) {
  digits.clear();
  if (stream.size() < 3) return false;
  const std::size_t n = stream.size();
  E.DecodeSetup(base, stream[n - 2], stream[n - 1]);
  std::vector<ushort> words(stream.begin(), stream.end() - 2);
  std::size_t end = words.size();  // words[0 .. end - 1] remain
  bool start = true;
  std::size_t limitFor = ~std::size_t(0);
  ulong limit = 0;
  while (end > 0) {
    const std::size_t len = std::min(chunk, end);
    const bool last = len == end;
    if (len != limitFor) limit = E.DecodeDigitLimit(base, ulong(limitFor = len));
    std::vector<ushort> out(limit);
    E.DEncIn = words.data() + (end - len);
    E.DEncOut = out.data();
    E.DEncOutSize = out.size();
    const ulong got = E.Decode(ushort(len), start, last);
    digits.insert(digits.end(), out.begin(), out.begin() + got);
    start = false;
    end -= len;
  }
  return true;
}

}  // namespace coder_fixture

}  // namespace quorel
