// Builds the bytes of RIFF and WAVE files for tests, chunk by chunk, with no pad bytes.
#pragma once

#include "wave_bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorel {

using Bytes = std::vector<unsigned char>;

using testkit::Append16;
using testkit::Append32;
using testkit::AppendText;

inline std::uint32_t Read16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
inline std::uint32_t Read32(const Bytes& b, std::size_t at) {
  return Read16(b, at) | (Read16(b, at + 2) << 16);
}

// A chunk: its name, its body, and the length written in its header (the body's size unless
// a test lies about it).
struct Chunk {
  std::string name;
  Bytes body;
  std::optional<std::int64_t> length = {};  // none: the body's size; else written as given
};

// "RIFF", a length (file length - 8 unless given), the form type, then the chunks.
inline Bytes RiffFile(const std::string& form, const std::vector<Chunk>& chunks,
                      std::int64_t riffLength = -1) {
  Bytes b;
  AppendText(b, "RIFF");
  Append32(b, 0);
  AppendText(b, form);
  for (const Chunk& c : chunks) {
    AppendText(b, c.name);
    Append32(b, std::uint32_t(c.length.value_or(std::int64_t(c.body.size()))));
    b.insert(b.end(), c.body.begin(), c.body.end());
  }
  const std::uint32_t length = std::uint32_t(riffLength == -1 ? std::int64_t(b.size()) - 8 : riffLength);
  for (int i = 0; i < 4; ++i) b[4 + i] = std::uint8_t(length >> (8 * i));
  return b;
}

// A "fmt " body: tag, channels, rate, bytes per second, block align, bits, then `extra`
// bytes (an 18-byte "fmt " has a 2-byte extension size).
inline Bytes FormatBody(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                        std::size_t extra = 0) {
  Bytes b;
  const std::uint32_t frame = (bits / 9 + 1) * channels;
  Append16(b, tag);
  Append16(b, channels);
  Append32(b, rate);
  Append32(b, rate * frame);
  Append16(b, frame);
  Append16(b, bits);
  b.resize(b.size() + extra, 0);
  return b;
}

inline Bytes Prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); }

inline Bytes Ramp(std::size_t n, unsigned start = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(start + i * 7);
  return b;
}

}  // namespace quorel
