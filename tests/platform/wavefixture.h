// Writes small wave files for the media device's tests.
#pragma once

#include "file_bytes.h"
#include "wave_bytes.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorel {

namespace wavefixture {

constexpr std::uint16_t kFormatPcm = testkit::WaveFormatPcm;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatALaw = 6;

inline void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  testkit::AppendLe(out, value, bytes);
}

// A canonical wave file of the given format holding `data`. `declaredData` replaces the data
// chunk's length field, to make a damaged file.
inline void WriteWave(const std::filesystem::path& path, std::uint16_t formatTag, int channels, int rate,
                      int bits, const std::vector<std::uint8_t>& data, std::int64_t declaredData = -1) {
  testkit::WriteBytes(path.string(),
                      testkit::WaveFileBytes(formatTag, channels, rate, bits, data, declaredData));
}

}  // namespace wavefixture

}  // namespace quorel
