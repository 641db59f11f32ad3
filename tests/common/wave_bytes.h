// The bytes of canonical WAVE files for tests, written field by field (independently of the
// sound file classes). Plain C++ only, so that every test suite (the platform's too) can use it.
//
// Layout, all little-endian: "RIFF" (36 + data length) "WAVE", "fmt " 16 (format tag,
// channels, rate, bytes per second, block align, bits), "data" (data length), the samples.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorel {

namespace testkit {

constexpr std::uint16_t WaveFormatPcm = 1;
constexpr std::uint32_t WaveHeaderBytes = 44;

// Appends the low `bytes` bytes of `value`, least significant first.
inline void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}
inline void Append16(std::vector<std::uint8_t>& out, std::uint32_t value) { AppendLe(out, value, 2); }
inline void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) { AppendLe(out, value, 4); }
inline void AppendText(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The 44-byte header of a file whose data chunk is `dataLength` bytes long.
inline std::vector<std::uint8_t> WaveHeader(std::uint16_t formatTag, std::uint32_t channels,
                                            std::uint32_t rate, std::uint32_t bits,
                                            std::uint32_t dataLength) {
  const std::uint32_t blockAlign = (bits + 7) / 8 * channels;
  std::vector<std::uint8_t> out;
  AppendText(out, "RIFF");
  Append32(out, 36 + dataLength);
  AppendText(out, "WAVE");
  AppendText(out, "fmt ");
  Append32(out, 16);
  Append16(out, formatTag);
  Append16(out, channels);
  Append32(out, rate);
  Append32(out, rate * blockAlign);
  Append16(out, blockAlign);
  Append16(out, bits);
  AppendText(out, "data");
  Append32(out, dataLength);
  return out;
}

// A whole file holding `data` as it stands. `declaredData`, when not negative, is written as
// the data length in place of the true one, to make a damaged file.
inline std::vector<std::uint8_t> WaveFileBytes(std::uint16_t formatTag, std::uint32_t channels,
                                               std::uint32_t rate, std::uint32_t bits,
                                               const std::vector<std::uint8_t>& data,
                                               std::int64_t declaredData = -1) {
  std::vector<std::uint8_t> out = WaveHeader(formatTag, channels, rate, bits,
                                             std::uint32_t(declaredData < 0 ? data.size() : declaredData));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace testkit

}  // namespace quorel
