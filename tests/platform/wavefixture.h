// Writes small wave files for the media device's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace wavefixture {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatALaw = 6;

inline void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A canonical wave file: "RIFF" size "WAVE", "fmt " 16 (tag, channels, rate, bytes per
// second, block align, bits), "data" length, samples. `declaredData` replaces the data
// chunk's length field, to make a damaged file.
inline void WriteWave(const std::filesystem::path& path, std::uint16_t formatTag, int channels, int rate,
                      int bits, const std::vector<std::uint8_t>& data, std::int64_t declaredData = -1) {
  const auto dataLength = static_cast<std::uint32_t>(declaredData < 0 ? data.size() : declaredData);
  std::vector<std::uint8_t> file;
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  PutLe(file, 36 + dataLength, 4);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(file, 16, 4);
  PutLe(file, formatTag, 2);
  PutLe(file, channels, 2);
  PutLe(file, rate, 4);
  PutLe(file, rate * channels * bits / 8, 4);
  PutLe(file, channels * bits / 8, 2);
  PutLe(file, bits, 2);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  PutLe(file, dataLength, 4);
  file.insert(file.end(), data.begin(), data.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

}  // namespace wavefixture
