// Generated 8-bit sound for tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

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

}  // namespace testkit
