// The input of the long-sound harness: a few bytes that stand for a WAVE file of up to
// MaxLongSoundSamples 8-bit mono samples, so that the paths that depend on a sound's length
// (counts that stop growing at 2^24, the edges of the file layer's blocks and of the job's
// steps) are reached from an input of a few bytes.
//
// Layout of an input (integers little-endian):
//   0   1   a shift, modulo 25
//   1   4   the number of samples, shifted right by the shift, modulo MaxLongSoundSamples + 1
//           (with the shift, short sounds are as likely as long ones in a mutated input,
//           and they take a fraction of the time)
//   5   2   samples per second
//   then    segments, each: 2 bytes the repeat count less one, 1 byte the pattern's length,
//           then the pattern's bytes (cut short by the end of the input)
// The sound is each segment's pattern repeated its count of times, segment after segment,
// from the first segment again until the sound has its number of samples. With no segment
// (or only empty patterns), the sound is silence (128).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorel {

// 2^24 and a few steps more: beyond the point where the counts of the analysis saturate.
constexpr std::uint32_t MaxLongSoundSamples = (1u << 24) + (1u << 17);

// The WAVE file that an input stands for.
std::vector<std::uint8_t> LongSoundFromDescription(const std::uint8_t* data, std::size_t size);

}  // namespace quorel
