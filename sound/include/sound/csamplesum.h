// CSampleSum: the CRC-32 of a sound's samples, taken from the reads the compression makes
// anyway, while the bytes are in the cache: a separate pass over a large file would cost more
// than the rest of the trailer. Reads that continue the part summed from the start extend it
// at once; reads ahead of it (the threads' pieces of a round, in any order) are summed apart
// and joined once the part before them is there. A read may begin up to one sample before
// the part summed ends, as the pieces of the analysis do. Safe to call from several threads.
#pragma once

#include "general/cdef.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace quorel {

class CSampleSum {
public:
  // Starts over for a sound of `total` samples of one byte.
  void Start(std::uint64_t total);
  // The `count` samples from sample `pos` were read into `data`.
  void Read(std::uint64_t pos, std::uint64_t count, const void* data);
  // The samples summed from the start, and their CRC-32 (all of them once Summed() is total).
  std::uint64_t Summed();
  std::uint32_t Crc();
  bool Active() const { return Total > 0; }

private:
  // Reads up to this long that continue the sum are added to it under the lock; longer ones
  // (the threads' pieces) are summed outside it and joined.
  static constexpr std::uint64_t DirectLimit = 1u << 16;
  struct Piece {
    std::uint64_t pos, count;
    std::uint32_t first, rest;  // the CRC-32 of its first sample and of the others
  };
  void Join();  // Requires: Lock is held.

  std::mutex Lock;
  std::uint64_t Total = 0;
  std::uint64_t Front = 0;  // samples summed from the start
  std::uint32_t FrontCrc = 0;
  std::vector<Piece> Ahead;
};

}  // namespace quorel
