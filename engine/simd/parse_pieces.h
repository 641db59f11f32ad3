// The piece loop that every vector parse shares (see parse.h): the kernels differ only in how
// they find a piece's masks, its running totals and its samples (a Lanes type's Classify,
// Totals and Compact).
#pragma once

#include "simd/parse.h"
#include "wavcmp_codec.h"

namespace quorel {

// Pieces of ParsePiece symbols where every symbol is at most N and the difference so far
// cannot leave 16 bits in the piece; returns the symbols taken, and the samples' end at o.
// The totals are kept modulo 256, all the samples need; the difference still open at the
// end of a piece is added up from the symbols after its last complete one.
// Lanes::Classify(piece, N, halves, escapes): the masks of the symbols h and N, false when a
// symbol is above N. Lanes::Totals(piece, N, states, total, totals): the running total after
// each symbol from `total` before the piece. Lanes::Compact(totals, ends, o): the totals where
// ends has a bit at o, returning their end. Inlined into each kernel, so that it is compiled for
// the kernel's instruction set and the lanes' routines are inlined into it.
template <class Lanes>
__attribute__((always_inline)) inline ulong ParsePiecesWith(const SymbolStart* starts, ushort N,
                                                            const ushort* inp, ulong Step, uchar*& o,
                                                            flag& fresh, short& value, uchar& previous) {
  const int limit = 32767 - int(ParsePiece) * N;
  ulong i = 0;
  while (Step - i >= ParsePiece && value <= limit && value >= -limit) {
    const ushort* const piece = inp + i;
    PieceMask halves, escapes;
    if (!Lanes::Classify(piece, N, halves, escapes)) break;
    const PieceStates s = StatesOfPiece(halves, escapes, PrefixXor(halves), !fresh, value < 0);
    alignas(32) uchar totals[ParsePiece];
    Lanes::Totals(piece, N, s, uchar(previous + (fresh ? 0 : value)), totals);
    o = Lanes::Compact(totals, s.ends, o);
    ulong open = 0;  // the first symbol of the difference open at the end
    int sum = fresh ? 0 : value;
    if (s.ends) {
      const ulong last = ParsePiece - 1 - ulong(__builtin_clzll(s.ends));
      previous = totals[last];
      open = last + 1;
      sum = 0;
    }
    for (ulong k = open; k < ParsePiece; ++k) {
      const int symbol = piece[k];
      sum += (s.open >> k) & 1 ? ((s.negative >> k) & 1 ? -symbol : symbol) : starts[symbol].Value;
    }
    fresh = flag(((s.openAfter >> (ParsePiece - 1)) & 1) ^ 1);
    value = short(sum);  // 0 when none is open
    i += ParsePiece;
  }
  return i;
}

}  // namespace quorel
