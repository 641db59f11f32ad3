// A sound that wanders from 128 by steps of at most `spread` either way, fixed by `seed`:
// the engine tests' generated speech-like input.
#pragma once

#include "general/cdef.h"

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace quorel {

inline std::vector<uchar> RandomWalk(std::size_t n, int spread, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> step(-spread, spread);
  std::vector<uchar> s(n);
  int v = 128;
  for (auto& x : s) {
    v = std::clamp(v + step(rng), 0, 255);
    x = uchar(v);
  }
  return s;
}

}  // namespace quorel
