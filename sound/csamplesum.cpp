#include "sound/csamplesum.h"

#include "sound/csftrailer.h"

#include <algorithm>

namespace quorel {

void CSampleSum::Start(std::uint64_t total) {
  std::lock_guard<std::mutex> held(Lock);
  Total = total;
  Front = 0;
  FrontCrc = 0;
  Ahead.clear();
}

void CSampleSum::Read(std::uint64_t pos, std::uint64_t count, const void* data) {
  if (count == 0 || !data) return;
  const byte* bytes = static_cast<const byte*>(data);
  std::unique_lock<std::mutex> held(Lock);
  if (Front >= Total || pos + count <= Front) return;  // nothing new
  if (pos <= Front && count <= DirectLimit) {
    // A short read that continues the part summed (a step of one thread): extend it at once
    // with what lies beyond it, cheaper than summing it apart and joining.
    const std::uint64_t skip = Front - pos;
    FrontCrc = Crc32(FrontCrc, bytes + skip, count - skip);
    Front = pos + count;
    Join();
    return;
  }
  held.unlock();
  // A piece of a round: summed apart, outside the lock, so that the threads sum at once.
  Piece piece{pos, count, Crc32(0, bytes, 1), Crc32(0, bytes + 1, count - 1)};
  held.lock();
  Ahead.push_back(piece);
  Join();
}

void CSampleSum::Join() {
  for (bool joined = true; joined && !Ahead.empty();) {
    joined = false;
    for (std::size_t i = 0; i < Ahead.size(); ++i) {
      const Piece& piece = Ahead[i];
      if (piece.pos + piece.count <= Front) {  // already summed
      } else if (piece.pos == Front) {
        FrontCrc =
            Crc32Combine(FrontCrc, Crc32Combine(piece.first, piece.rest, piece.count - 1), piece.count);
        Front += piece.count;
      } else if (piece.pos + 1 == Front) {
        FrontCrc = Crc32Combine(FrontCrc, piece.rest, piece.count - 1);
        Front += piece.count - 1;
      } else {
        continue;
      }
      Ahead[i] = Ahead.back();
      Ahead.pop_back();
      joined = true;
      break;
    }
  }
}

std::uint64_t CSampleSum::Summed() {
  std::lock_guard<std::mutex> held(Lock);
  return std::min(Front, Total);
}

std::uint32_t CSampleSum::Crc() {
  std::lock_guard<std::mutex> held(Lock);
  return FrontCrc;
}

}  // namespace quorel
