// The kernels that parse type-1 symbols in pieces for ParseSymbols (wavcmp_codec.cpp), and the
// piece logic they share (parse_sse2.cpp and parse_ssse3.cpp in 128-bit vectors, parse_avx2.cpp in
// 256-bit ones, both over parse_pieces.h's loop, and parse_avx512.cpp in 512-bit ones). Within a piece of
// ParsePiece symbols the state before each symbol (no difference open, or one open, and then its sign) is
// worked out for all of them at once from bit masks of the symbols h and N: a symbol other than h and N
// always leaves no difference open, N always leaves one open, and h opens one where none is open and ends it
// where one is. So the state after a symbol is that after the last symbol other than h before it, toggled
// once for every h since; and the sign is that of the symbol that opened the difference, carried over the N
// that continue it. Then every symbol's share of the running total is known without the symbols before it,
// and the samples are the running total at the symbols that end a difference.
#pragma once

#include "general/cdef.h"

#include <cstdint>

namespace quorel {

const ulong ParsePiece = 64;
const ushort MaxByteSymbol = 254;  // the symbols and their shares fit in bytes
typedef std::uint64_t PieceMask;

// Bit k of the masks stands for symbol k of the piece.
struct PieceStates {
  PieceMask open;      // a difference is open before the symbol
  PieceMask negative;  // ... and it is negative
  PieceMask ends;      // the symbol ends a difference
  PieceMask openAfter;
  PieceMask negativeAfter;
};

// Carries each value of `starts` forward over the run of `runs` after it: the bits of runs
// that follow a set bit of starts (directly or over runs) are set. starts and runs share no
// bit; `incoming` is the value from before bit 0.
inline PieceMask CarryOver(PieceMask starts, PieceMask runs, PieceMask incoming) {
  const PieceMask heads = ((starts << 1) | incoming) & runs;
  return starts | (runs & ~(runs + heads));
}

// Bit k: the parity of bits 0 .. k of m.
inline PieceMask PrefixXor(PieceMask m) {
  m ^= m << 1;
  m ^= m << 2;
  m ^= m << 4;
  m ^= m << 8;
  m ^= m << 16;
  m ^= m << 32;
  return m;
}

// halves: the symbols h; escapes: the symbols N; toggles: PrefixXor(halves). open, negative:
// the state before the piece.
inline PieceStates StatesOfPiece(PieceMask halves, PieceMask escapes, PieceMask toggles, bool open,
                                 bool negative) {
  PieceStates s;
  const PieceMask openIn = open ? 1 : 0;
  // At a symbol other than h the state after it, less the toggles so far; carried over the h.
  const PieceMask settled = (escapes ^ toggles) & ~halves;
  s.openAfter = CarryOver(settled, halves, openIn) ^ toggles;
  s.open = (s.openAfter << 1) | openIn;
  const PieceMask continued = s.open & s.openAfter;
  const PieceMask opened = s.openAfter & ~s.open & escapes;  // opened by N: negative
  const PieceMask negativeIn = open && negative ? 1 : 0;
  s.negativeAfter = CarryOver(opened, continued, negativeIn);
  s.negative = (s.negativeAfter << 1) | negativeIn;
  s.ends = ~escapes & (s.open | ~halves);
  return s;
}

struct SymbolStart;

// The state after a piece of `count` symbols whose ends are the bits of `ends`: no difference
// open, or the one open at its end, whose symbols after the last that ends one are the h or N that
// opened it and the N that continue it, each of which adds or takes N.
template <typename Symbol>
__attribute__((always_inline)) inline void CarryOpenDifference(const Symbol* piece, ulong count,
                                                               PieceMask openAfter, PieceMask ends, int N,
                                                               flag& fresh, short& value) {
  const int h = N / 2;
  if (!((openAfter >> (count - 1)) & 1)) {
    fresh = 1;
    value = 0;
  } else if (!ends && !fresh) {
    const int grown = int(count) * N;
    value = short(value < 0 ? value - grown : value + grown);
  } else {
    const ulong first = ends ? ulong(64 - __builtin_clzll(ends)) : 0;
    const int later = int(count - 1 - first) * N;
    value = short(piece[first] == h ? h - 1 + later : 1 - h - later);
    fresh = 0;
  }
}

// Parses inp[0 .. Step - 1] from the state (fresh, value, previous) as ParseSymbols does,
// writing the samples from o on and advancing o; starts is the engine's table for N, and N is
// at most MaxByteSymbol. Stops before a piece holding a symbol above N or one in which the open
// difference could leave 16 bits, and returns the symbols taken. Writes nothing past the
// samples of the symbols taken but for whole pieces, whose stores may reach (never past) the
// end of their symbols' share of the output: with o at most out + i before the piece at inp[i]
// (a sample takes a symbol at least), they end by out + i + 64, within out + Step.
using ParseKernel = ulong (*)(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step, uchar*& o,
                              flag& fresh, short& value, uchar& previous);

// In 128-bit vectors (parse_sse2.cpp), with byte shuffles (parse_ssse3.cpp: SSSE3), in 256-bit
// ones (parse_avx2.cpp: AVX2 and PCLMUL), and in 512-bit ones (parse_avx512.cpp: AVX-512 F, BW, VL, VBMI,
// VBMI2 and PCLMUL, POPCNT, BMI, BMI2).
ulong ParseSse2(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step, uchar*& o, flag& fresh,
                short& value, uchar& previous);
ulong ParseSsse3(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step, uchar*& o, flag& fresh,
                 short& value, uchar& previous);
ulong ParseAvx2(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step, uchar*& o, flag& fresh,
                short& value, uchar& previous);
ulong ParseAvx512(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step, uchar*& o, flag& fresh,
                  short& value, uchar& previous);

}  // namespace quorel
