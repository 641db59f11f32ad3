// The plain symbol kernel, which symbols_avx512.cpp must equal: steps of SymbolLaneStep
// differences, each difference's symbols from the table.
#include "simd/symbols.h"

#include <cstddef>
#include <cstring>

namespace quorel {

// The symbols of one step's differences, and how many, from the table.
static ulong StepSymbolsFromTable(const SymbolTableView& t, const uchar* top, int previous) {
  ulong total = 0;
  for (ulong k = 0; k < SymbolLaneStep; ++k) {
    const int sample = top[-1 - long(k)];
    total += t.runs[previous - sample] & 0xFFFF;
    previous = sample;
  }
  return total;
}

// count symbols from `from` to `to` in copies of fixed sizes, the last ones overlapping,
// so that no word past them is written.
static inline void CopySymbols(ushort* to, const ushort* from, ulong count) {
  if (count >= 8) {
    for (ulong k = 0; k + 8 < count; k += 8) std::memcpy(to + k, from + k, 8 * sizeof(ushort));
    std::memcpy(to + count - 8, from + count - 8, 8 * sizeof(ushort));
  } else if (count >= 4) {
    std::memcpy(to, from, 4 * sizeof(ushort));
    std::memcpy(to + count - 4, from + count - 4, 4 * sizeof(ushort));
  } else if (count >= 2) {
    std::memcpy(to, from, 2 * sizeof(ushort));
    std::memcpy(to + count - 2, from + count - 2, 2 * sizeof(ushort));
  } else {
    to[0] = from[0];
  }
}

// One step from the table, `total` symbols: a difference of at most SymbolChunkSize
// symbols is one chunk copy while the chunk fits, overwritten past its own symbols by the
// next ones.
void StepFromTable(const SymbolTableView& t, const uchar* top, int previous, ushort* out, ulong total) {
  ushort* const end = out + total;
  for (ulong k = 0; k < SymbolLaneStep; ++k) {
    const int sample = top[-1 - long(k)];
    const std::ptrdiff_t diff = previous - sample;
    const ulong run = t.runs[diff];
    const ulong count = run & 0xFFFF;
    if (count <= SymbolChunkSize && end - out >= std::ptrdiff_t(SymbolChunkSize)) {
      std::memcpy(out, t.chunks + diff * std::ptrdiff_t(SymbolChunkSize), SymbolChunkSize * sizeof(ushort));
    } else {
      CopySymbols(out, t.pool + (run >> 16), count);
    }
    out += count;
    previous = sample;
  }
}

ulong SymbolsPlain(const SymbolTableView& t, const uchar* top, ulong samples, int& previous, ushort* out,
                   ulong room, ulong& made) {
  ulong taken = 0;
  ulong filled = 0;
  while (samples - taken >= SymbolLaneStep) {
    const uchar* const at = top - taken;
    const ulong total = StepSymbolsFromTable(t, at, previous);
    if (total > room - filled) break;
    StepFromTable(t, at, previous, out + filled, total);
    filled += total;
    taken += SymbolLaneStep;
    previous = at[-long(SymbolLaneStep)];
  }
  made = filled;
  return taken;
}

}  // namespace quorel
