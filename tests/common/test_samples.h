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

// A long, mostly silent recording, generated block by block: a noise floor of 127..129 with a
// short loud burst at the start of every MiB. Its compressed size is a tiny fraction of a
// byte per sample, so far into a long sound the stored Compression falls well below what
// any average-sized buffer estimate allows.
class QuietRecording {
public:
  static constexpr std::size_t BurstEvery = std::size_t(1) << 20;
  static constexpr std::size_t BurstFrames = 400;

  explicit QuietRecording(unsigned seed = 7) : random(seed) {}

  // The next `count` samples into `out`.
  void Next(std::uint8_t* out, std::size_t count) {
    std::uniform_int_distribution<int> floor(127, 129), burst(20, 235);
    for (std::size_t i = 0; i < count; ++i, ++at)
      out[i] = std::uint8_t(at % BurstEvery < BurstFrames ? burst(random) : floor(random));
  }
  std::vector<std::uint8_t> Samples(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    Next(out.data(), count);
    return out;
  }

private:
  std::mt19937 random;
  std::size_t at = 0;
};

}  // namespace testkit
