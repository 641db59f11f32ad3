// The piece loop that every vector parse shares (see parse.h): the kernels differ only in how
// they find a piece's masks, its running totals and its samples (a Lanes type's Classify,
// Totals and Compact).
#pragma once

#include "simd/parse.h"
#include "wavcmp_codec.h"

namespace quorel {

// Pieces of ParsePiece symbols where every symbol is at most N and the difference so far
// cannot leave 16 bits in the piece; returns the symbols taken, and the samples' end at o.
// The totals are kept modulo 256, all the samples need.
// Lanes::Classify(piece, N, bytes, halves, escapes): the piece's symbols as bytes (each at most
// N once it returns true) and the masks of the symbols h and N, false when a symbol is above N.
// Lanes::Toggles(halves): PrefixXor(halves). Lanes::Totals(bytes, N, states, total, totals):
// the running total after each symbol from `total` before the piece, returning the last.
// Lanes::Compact(totals, ends, o): the totals where ends has a bit at o, returning their end.
// Inlined into each kernel, so that it is compiled for the kernel's instruction set and the
// lanes' routines are inlined into it.
template <class Lanes>
__attribute__((always_inline)) inline ulong ParsePiecesWith(const SymbolStart*, ushort N, const ushort* inp,
                                                            ulong Step, uchar*& o, flag& fresh, short& value,
                                                            uchar& previous) {
  const int limit = 32767 - int(ParsePiece) * N;
  const int h = N / 2;
  // The running total after the last symbol: the last sample plus the difference open.
  uchar total = uchar(previous + (fresh ? 0 : value));
  ulong i = 0;
  while (Step - i >= ParsePiece && value <= limit && value >= -limit) {
    const ushort* const piece = inp + i;
    alignas(32) uchar bytes[ParsePiece];
    PieceMask halves, escapes;
    if (!Lanes::Classify(piece, N, bytes, halves, escapes)) break;
    const PieceStates s = StatesOfPiece(halves, escapes, Lanes::Toggles(halves), !fresh, value < 0);
    alignas(32) uchar totals[ParsePiece];
    total = Lanes::Totals(bytes, N, s, total, totals);
    o = Lanes::Compact(totals, s.ends, o);
    // The difference open at the end: the symbols after the last that ends one are the h or N
    // that opened it and the N that continue it, each of which adds or takes N.
    if (!((s.openAfter >> (ParsePiece - 1)) & 1)) {
      fresh = 1;
      value = 0;
    } else if (!s.ends && !fresh) {
      const int grown = int(ParsePiece) * N;
      value = short(value < 0 ? value - grown : value + grown);
    } else {
      const ulong first = s.ends ? ulong(64 - __builtin_clzll(s.ends)) : 0;
      const int later = int(ParsePiece - 1 - first) * N;
      value = short(bytes[first] == h ? h - 1 + later : 1 - h - later);
      fresh = 0;
    }
    i += ParsePiece;
  }
  previous = uchar(total - (fresh ? 0 : value));
  return i;
}

}  // namespace quorel
