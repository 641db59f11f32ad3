// The piece loop that every vector parse shares (see parse.h): the kernels differ only in how
// they find a piece's masks, its running totals and its samples (a Lanes type's Classify,
// Totals and Compact).
#pragma once

#include "simd/parse.h"
#include "wavcmp_codec.h"

#include <cstddef>
#include <cstring>

namespace quorel {

// One piece of `count` symbols (all of a piece when Whole, else 1 .. ParsePiece - 1, read from
// a copy padded with zeros: a 0 neither opens nor continues a difference, so the states and
// totals before it do not depend on it), its samples from o on; false, having done nothing,
// when a symbol is above N. total: the running total modulo 256 after the last symbol (the last
// sample plus the difference open).
// Lanes::Classify(piece, N, bytes, halves, escapes): the piece's symbols as bytes (each at most
// N once it returns true) and the masks of the symbols h and N, false when a symbol is above N.
// Lanes::Toggles(halves): PrefixXor(halves). Lanes::Totals(bytes, N, states, total, totals):
// the running total after each symbol from `total` before the piece, returning the last.
// Lanes::Compact(totals, ends, o): the totals where ends has a bit at o, returning their end;
// its stores may reach 7 bytes past them.
template <class Lanes, bool Whole>
__attribute__((always_inline)) inline bool TakePiece(const ushort* piece, ulong count, ushort N, uchar*& o,
                                                     flag& fresh, short& value, uchar& total) {
  alignas(32) ushort padded[Whole ? 1 : ParsePiece];
  if (!Whole) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, piece, count * sizeof(ushort));
    piece = padded;
  }
  alignas(32) uchar bytes[ParsePiece];
  PieceMask halves, escapes;
  if (!Lanes::Classify(piece, N, bytes, halves, escapes)) return false;
  const PieceStates s = StatesOfPiece(halves, escapes, Lanes::Toggles(halves), !fresh, value < 0);
  alignas(32) uchar totals[ParsePiece];
  const uchar last = Lanes::Totals(bytes, N, s, total, totals);
  const PieceMask ends = Whole ? s.ends : s.ends & ((PieceMask(1) << count) - 1);
  if (Whole) {
    total = last;
    o = Lanes::Compact(totals, ends, o);
  } else {
    total = totals[count - 1];
    alignas(32) uchar samples[ParsePiece + 8];
    const std::size_t made = std::size_t(Lanes::Compact(totals, ends, samples) - samples);
    std::memcpy(o, samples, made);
    o += made;
  }
  CarryOpenDifference(bytes, count, s.openAfter, ends, N, fresh, value);
  return true;
}

// Pieces of ParsePiece symbols, and then the symbols left as one shorter piece, where every
// symbol is at most N and the difference so far cannot leave 16 bits in the piece; returns the
// symbols taken, and the samples' end at o. The totals are kept modulo 256, all the samples
// need. Inlined into each kernel, so that it is compiled for the kernel's instruction set and
// the lanes' routines are inlined into it.
template <class Lanes>
__attribute__((always_inline)) inline ulong ParsePiecesWith(const SymbolStart*, ushort N, const ushort* inp,
                                                            ulong Step, uchar*& o, flag& fresh, short& value,
                                                            uchar& previous) {
  const int limit = 32767 - int(ParsePiece) * N;
  uchar total = uchar(previous + (fresh ? 0 : value));
  ulong i = 0;
  bool stopped = false;
  for (; Step - i >= ParsePiece && value <= limit && value >= -limit; i += ParsePiece) {
    if (!TakePiece<Lanes, true>(inp + i, ParsePiece, N, o, fresh, value, total)) {
      stopped = true;
      break;
    }
  }
  if (!stopped && i < Step && value <= limit && value >= -limit &&
      TakePiece<Lanes, false>(inp + i, Step - i, N, o, fresh, value, total))
    i = Step;
  previous = uchar(total - (fresh ? 0 : value));
  return i;
}

}  // namespace quorel
