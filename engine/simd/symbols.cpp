// Type-1 symbol making from the table, the one routine the block path and the rounds make
// their symbols with; the vector kernel of symbols_avx512.cpp takes steps of it where it can.
#include "simd/symbols.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace quorel {

// The symbols of one step's differences, and how many, from the table.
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

ulong MakeSymbols(const SymbolTableView& t, SymbolKernel lanes, const uchar* top, ulong samples,
                  int& previous, ushort* out, ulong room, ulong& made) {
  const uchar* const inp = top - samples;
  const ulong* const runs = t.runs;
  const ushort* const chunks = t.chunks;
  ulong filled = 0;
  int last = previous;
  ulong i = samples;  // inp[i - 1] is the next sample
  for (;;) {
    // The common case in a loop of its own, so that its few values stay in registers:
    // pieces of differences of at most SymbolChunkSize symbols each, each difference one
    // chunk copy. A piece is no longer than `out` has room for all of its copies, so the room
    // is not watched within it; the last SymbolChunkSize differences are copied exactly, so
    // nothing is written past the symbols.
    for (;;) {
      if (lanes) {
        ulong stepped = 0;
        i -= lanes(t, inp + i, i, last, out + filled, room - filled, stepped);
        filled += stepped;
      }
      if (!(i > SymbolChunkSize && room - filled >= SymbolChunkSize)) break;
      const ulong take = std::min({lanes ? ulong(SymbolLaneStep) : SymbolPieceSamples, i - SymbolChunkSize,
                                   (room - filled) / SymbolChunkSize});
      const uchar* next = inp + i;  // one past the next sample
      const uchar* const stop = next - take;
      ushort* to = out + filled;
      bool longer = false;  // a difference of more than SymbolChunkSize symbols is next
      while (next > stop) {
        const int sample = next[-1];
        const std::ptrdiff_t diff = last - sample;
        const ulong count = runs[diff] & 0xFFFF;
        if (count > SymbolChunkSize) {
          longer = true;
          break;
        }
        std::memcpy(to, chunks + diff * std::ptrdiff_t(SymbolChunkSize), SymbolChunkSize * sizeof(ushort));
        to += count;
        last = sample;
        --next;
      }
      i = ulong(next - inp);
      filled = ulong(to - out);
      if (longer) break;
    }
    if (i == 0) break;
    // One difference exactly, when it fits.
    const int sample = inp[i - 1];
    const ulong run = runs[last - sample];
    const ulong count = run & 0xFFFF;
    if (count > room - filled) break;
    const ushort* const symbol = t.pool + (run >> 16);
    for (ulong k = 0; k < count; ++k) out[filled + k] = symbol[k];
    filled += count;
    last = sample;
    --i;
  }
  previous = last;
  made = filled;
  return samples - i;
}

}  // namespace quorel
