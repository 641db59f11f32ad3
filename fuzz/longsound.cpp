/*
 * Turns a short fuzz input into a whole 8-bit mono PCM WAVE file in memory. Little takes bytes
 * beyond the input's end as zero, so an empty input also gives a file, one with no samples. The
 * segments point into the input instead of copying it, and the header is written before they fill
 * the sample area.
 */
#include "longsound.h"

#include <algorithm>
#include <cstring>

namespace quorel {

namespace {
constexpr std::uint8_t Silence = 128;
constexpr std::size_t WaveHeaderBytes = 44;

std::uint32_t Little(const std::uint8_t* data, std::size_t size, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes && at + i < size; ++i) value |= std::uint32_t(data[at + i]) << (8 * i);
  return value;
}
void Put(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = std::uint8_t(value >> (8 * i));
}

struct Segment {
  std::uint32_t repeats;
  const std::uint8_t* pattern;
  std::size_t length;
};
}  // namespace

std::vector<std::uint8_t> LongSoundFromDescription(const std::uint8_t* data, std::size_t size) {
  const int shift = size ? data[0] % 25 : 0;
  // Four bytes 0xFF with a shift of 24 give 255 samples.
  const std::uint32_t samples = (Little(data, size, 1, 4) >> shift) % (MaxLongSoundSamples + 1);
  const std::uint32_t rate = Little(data, size, 5, 2);

  std::vector<Segment> segments;
  for (std::size_t at = 7; at + 3 <= size;) {
    const std::uint32_t repeats = Little(data, size, at, 2) + 1;
    const std::size_t length = std::min<std::size_t>(data[at + 2], size - (at + 3));
    // Empty patterns are dropped because the fill loop below ends only if each segment moves out
    // forward.
    if (length) segments.push_back({repeats, data + at + 3, length});
    at += 3 + length;
  }

  std::vector<std::uint8_t> file(WaveHeaderBytes + samples, Silence);
  std::uint8_t* h = file.data();
  std::memcpy(h, "RIFF", 4);
  Put(h + 4, std::uint32_t(file.size() - 8), 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put(h + 16, 16, 4);
  Put(h + 20, 1, 2);  // PCM
  Put(h + 22, 1, 2);  // one channel
  Put(h + 24, rate, 4);
  Put(h + 28, rate, 4);  // bytes per second
  Put(h + 32, 1, 2);     // bytes per frame
  Put(h + 34, 8, 2);     // bits per sample
  std::memcpy(h + 36, "data", 4);
  Put(h + 40, samples, 4);

  std::uint8_t* out = h + WaveHeaderBytes;
  std::uint8_t* const end = out + samples;
  while (!segments.empty() && out < end)
    for (const Segment& segment : segments)
      for (std::uint32_t r = 0; r < segment.repeats && out < end; ++r) {
        // Cuts the last copy at the sound's end: 5 samples from a 3-byte pattern are copied as 3
        // bytes, then 2.
        const std::size_t n = std::min<std::size_t>(segment.length, std::size_t(end - out));
        std::memcpy(out, segment.pattern, n);
        out += n;
      }
  return file;
}

}  // namespace quorel
