// A reader of the ".csf" stream written from the format's description alone (docs/csf-format.md),
// sharing no code with the engine: the place values rebuilt from Base and the table size, one
// digit taken at a time from the last word back, the digits turned into samples. It also holds
// every field to the ranges the format gives, and to what the first reader of the format
// accepted: its decompression setup, for blocks of 625 words, refused a file whose figures
//   type 0: 625 / Compression * 1.05                       (at or above 32768)
//   type 1: 625 * (ln 256 / ln(N + 1) * Compression) / Compression * 1.05   (at or above 32768)
//   both:   625 / Compression * 1.05 * 2.5                 (at or above 65536)
// reach those limits. A stream it decodes is one that every reader of the format decodes.
#pragma once

#include "general/cdef.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorel {

struct ReferenceResult {
  std::string problem;  // empty when the stream is sound
  std::vector<uchar> samples;
};

inline ReferenceResult Refused(std::string why) { return {std::move(why), {}}; }

inline ReferenceResult ReferenceDecode(uchar type, float compression, const std::vector<uchar>& typeHeader,
                                       const std::vector<ushort>& words) {
  ReferenceResult r;
  auto field = [&](int at) { return unsigned(typeHeader[at] | typeHeader[at + 1] << 8); };
  if (type > 1) return Refused("compression type " + std::to_string(type));
  if (typeHeader.size() != (type == 0 ? 6u : 8u))
    return Refused("type header of " + std::to_string(typeHeader.size()));
  const unsigned min = field(0), max = field(2), first = field(4), N = type == 1 ? field(6) : 0;
  if (min > 255 || max > 255 || first > 255) return Refused("min, max or first beyond 255");
  if (type == 1 && (N < 4 || N > 254 || N % 2 != 0)) return Refused("N " + std::to_string(N));
  if (!std::isfinite(compression) || compression <= 0) return Refused("Compression not a ratio");
  const double step = 625;
  const double bufferFigure =
      type == 0 ? step * 1.0 / compression * 1.05
                : step * double(float(std::log(256.0) / std::log(double(N) + 1.0) * compression)) /
                      compression * 1.05;
  const double outputFigure = step / compression * 1.05 * 2.5;
  if (bufferFigure >= 32768 || outputFigure >= 65536)
    return Refused("the first reader's estimate refuses it");
  if (words.size() < 3) return Refused("fewer than 3 data words");

  const unsigned base = type == 0 ? min + max + 1 : N + 1;
  // The encoder's table: place values until 1024, cut where a product is exactly 65536, then
  // trimmed before its last rescaled entry and until the last place value times Base fits.
  std::vector<std::uint32_t> M;
  std::uint32_t p = 1;
  for (unsigned size = 1024; M.size() < size;) {
    M.push_back(p);
    p *= base;
    if (p == 65536) size = unsigned(M.size());
    if (p > 65535) p = (p >> 16) + 1;
  }
  bool rescaled = false;
  for (std::size_t k = 2; k < M.size(); ++k) rescaled = rescaled || M[k] <= base;
  if (base < 3 || !rescaled) return Refused("Base " + std::to_string(base) + " has no table");
  std::size_t size = M.size();
  while (size > 2 && M[size - 1] > M[size - 2]) --size;
  --size;
  while (size > 1 && M[size - 1] > 65535u / base) --size;
  const unsigned tableSize = words[words.size() - 1];
  const unsigned lastPosition = words[words.size() - 2];
  if (tableSize != size) return Refused("table size " + std::to_string(tableSize));
  if (lastPosition != 0xFFFF && lastPosition + 1 >= tableSize) return Refused("tail position");

  // Digits come out last-encoded first: the stream's digits in forward time order.
  std::vector<unsigned> digits;
  std::uint32_t value = words[words.size() - 3];
  unsigned pos = lastPosition;
  std::size_t next = words.size() - 3;  // words[next - 1] is the next to merge
  const auto emits = [&](unsigned k) { return M[k] <= base && k != 1; };
  const unsigned after = lastPosition == 0xFFFF ? 0 : lastPosition + 1;
  if (emits(after) && lastPosition != 0) {
    if (next == 0) return Refused("the tail needs a word that is not there");
    value = (value << 16) + words[--next];
  }
  if (pos == 0xFFFF) pos = tableSize - 1;
  const std::size_t digitLimit = (words.size() + 1) * 17;
  auto take = [&]() {
    const std::uint32_t q = value / M[pos];
    digits.push_back(q);
    value -= q * M[pos];
    const unsigned t = pos;
    pos = pos == 0 ? tableSize - 1 : pos - 1;
    return t;
  };
  while (next > 0) {
    while (!emits(take()) && digits.size() < digitLimit) {
    }
    value = (value << 16) + words[--next];
  }
  while (M[take()] >= base && digits.size() < digitLimit) {
  }
  if (digits.size() >= digitLimit) return Refused("digits without end");

  int sample = int(first);
  r.samples.push_back(uchar(sample));
  const int h = int(N / 2);
  bool fresh = true;
  int diff = 0;
  for (const unsigned d : digits) {
    if (d >= base) return Refused("a digit beyond Base");
    if (type == 0) {
      diff = int(d) - int(min);
    } else if (fresh) {
      if (int(d) < h) {
        diff = int(d);
      } else if (int(d) == h) {
        diff = h - 1;
        fresh = false;
      } else if (int(d) == int(N)) {
        diff = 1 - h;
        fresh = false;
      } else {
        diff = -(int(d) - h);
      }
    } else {
      const int add = diff < 0 ? -int(d) : int(d);
      diff += add;
      fresh = int(d) != int(N);
    }
    if (type == 1 && !fresh) continue;
    sample = (sample + diff) & 0xFF;  // samples are 8-bit: the sum is taken modulo 256
    r.samples.push_back(uchar(sample));
  }
  if (!fresh) return Refused("a difference cut short");
  return r;
}

// A whole ".csf" file as the format lays it out: the main header's type and Compression, the
// type header and the nW data words it names. Whatever follows the words is no part of the
// stream: like every reader of the stream, this one never looks at it.
inline ReferenceResult ReferenceDecodeFile(const std::vector<uchar>& file) {
  if (file.size() < 17 || std::memcmp(file.data(), "csf", 3) != 0) return Refused("no signature");
  const uchar type = file[4];
  if (type > 1) return Refused("compression type " + std::to_string(type));
  const std::uint64_t count =
      file[9] | unsigned(file[10]) << 8 | unsigned(file[11]) << 16 | std::uint64_t(file[12]) << 24;
  float compression = 0;
  std::memcpy(&compression, &file[13], sizeof compression);
  const std::size_t start = 17 + (type == 0 ? 6 : 8);
  if (file.size() < start + 2 * count) return Refused("the file ends inside its data words");
  const std::vector<uchar> typeHeader(file.begin() + 17, file.begin() + std::ptrdiff_t(start));
  std::vector<ushort> words(count);
  for (std::size_t i = 0; i < count; ++i)
    words[i] = ushort(file[start + 2 * i] | file[start + 2 * i + 1] << 8);
  return ReferenceDecode(type, compression, typeHeader, words);
}

}  // namespace quorel
