// The rounds' work memory: pages mapped from the system for each buffer, grown to the largest
// size a job asks for and given back whole, and their pages given back on the pool's threads.
#pragma once

#include "pool.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorel {

// Pages for CRoundBuffer, mapped from the system: zero until first touched, and given back
// whole when released. Null when the system has no memory.
void* MapRoundMemory(std::size_t bytes);
void UnmapRoundMemory(void* memory, std::size_t bytes);

// Gives the pages of the mapped regions (data, bytes) back to the system, spread over up to
// `threads` threads of `pool`: handing back a page costs about as much as its first touch,
// and slices under page tables of their own are handed back side by side. The mappings
// stay, without their pages.
void DropRoundPages(CWorkers& pool, int threads, const std::vector<std::pair<void*, std::size_t>>& regions);

// Work memory of the rounds (of a type that needs no construction): it grows to the
// largest size asked for and keeps it until Release. Growing copies nothing (each round
// writes what it then reads), so a page is first touched by the thread that fills it, and a
// pass that needs a little more than the one before (the compression's chunks after the
// analysis's pieces) finds it there.
template <typename T>
class CRoundBuffer {
public:
  CRoundBuffer() = default;
  ~CRoundBuffer() { Release(); }
  CRoundBuffer(const CRoundBuffer&) = delete;
  CRoundBuffer& operator=(const CRoundBuffer&) = delete;
  CRoundBuffer(CRoundBuffer&& other) noexcept : Data(other.Data), Size(other.Size) {
    other.Data = nullptr;
    other.Size = 0;
  }
  CRoundBuffer& operator=(CRoundBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      Data = other.Data;
      Size = other.Size;
      other.Data = nullptr;
      other.Size = 0;
    }
    return *this;
  }

  // False, holding nothing, when the memory cannot be had.
  [[nodiscard]] bool Ensure(std::size_t count) {
    if (count <= Size) return true;
    Release();
    const std::size_t size = count + count / 8;
    if (size < count || size > SIZE_MAX / sizeof(T)) return false;
    Data = static_cast<T*>(MapRoundMemory(size * sizeof(T)));
    if (!Data) return false;
    Size = size;
    return true;
  }
  T* data() const { return Data; }
  std::size_t bytes() const { return Size * sizeof(T); }
  void Release() {
    if (Data) UnmapRoundMemory(Data, Size * sizeof(T));
    Data = nullptr;
    Size = 0;
  }

private:
  T* Data = nullptr;
  std::size_t Size = 0;
};

}  // namespace quorel
