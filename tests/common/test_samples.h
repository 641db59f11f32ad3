// Generated 8-bit sound for tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace quorel {

namespace testkit {

// Samples that vary enough for the compressor: a slow wave with noise fixed by `seed`.
inline std::vector<std::uint8_t> SlowWaveSamples(std::size_t frames, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<std::uint8_t> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const int value = 128 + int(70 * std::sin(double(i) * 0.031)) + noise(random);
    samples[i] = std::uint8_t(std::clamp(value, 0, 255));
  }
  return samples;
}

// A long, mostly silent recording, sample by sample (any sample can be had without the
// ones before it): a short loud burst at the start of every MiB, between them a floor of
// 128, or with `noiseFloor` of 127..129. Far into such a sound the analysis's counts
// saturate and the stored Compression falls to a tiny fraction of a byte per sample.
constexpr std::uint64_t QuietBurstEvery = std::uint64_t(1) << 20;
constexpr std::uint64_t QuietBurstFrames = 400;
inline std::uint8_t QuietRecordingSample(std::uint64_t i, bool noiseFloor) {
  std::uint64_t h = (i + 1) * 0x9E3779B97F4A7C15ull;  // a fixed mix of the index
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  if (i % QuietBurstEvery < QuietBurstFrames) return std::uint8_t(20 + h % 216);
  return std::uint8_t(noiseFloor ? 127 + h % 3 : 128);
}
inline void QuietRecordingSamples(std::uint64_t first, std::uint8_t* out, std::size_t count,
                                  bool noiseFloor) {
  for (std::size_t k = 0; k < count; ++k) out[k] = QuietRecordingSample(first + k, noiseFloor);
}

}  // namespace testkit

}  // namespace quorel
