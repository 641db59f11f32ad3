#include "roundbuffer.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>

namespace quorel {

void* MapRoundMemory(std::size_t bytes) {
  void* const memory =
      ::mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void UnmapRoundMemory(void* memory, std::size_t bytes) {
  if (memory) ::munmap(memory, bytes == 0 ? 1 : bytes);
}

namespace {

// Runs `advice` over the regions' pages on up to `threads` threads of `pool`, in slices that
// end on the 2 MB boundaries of the page tables, so that no two share a table's lock.
void AdviseInSlices(CWorkers& pool, int threads, const std::vector<std::pair<void*, std::size_t>>& regions,
                    int advice) {
  const std::uintptr_t table = std::uintptr_t(1) << 21;
  std::vector<std::pair<char*, std::size_t>> slices;
  for (const auto& [data, bytes] : regions) {
    char* at = static_cast<char*>(data);
    char* const end = at + bytes;
    while (at < end) {
      char* const boundary =
          reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(at) | (table - 1)) + 1);
      char* const stop = std::min(end, boundary);
      slices.emplace_back(at, std::size_t(stop - at));
      at = stop;
    }
  }
  // Each start is page-aligned (a mapping's start or a table boundary); a partial last page
  // is the mapping's own. A failure (an older system) leaves the pages as they were.
  pool.Run(threads, slices.size(),
           [&](std::size_t k) { ::madvise(slices[k].first, slices[k].second, advice); });
}

}  // namespace

void DropRoundPages(CWorkers& pool, int threads, const std::vector<std::pair<void*, std::size_t>>& regions) {
  AdviseInSlices(pool, threads, regions, MADV_DONTNEED);
}

}  // namespace quorel
