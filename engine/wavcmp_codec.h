// The block compressor and decompressor of sound type 0 (one channel, unsigned 8-bit
// samples), for both compression types:
// - type 0: each difference between consecutive samples is one coder digit,
//   difference - dmin, under Base = dmax - dmin + 1;
// - type 1: each difference is one or more symbols 0 .. N under Base = N + 1, with
//   h = N / 2: a first symbol 0 .. h - 1 is +symbol and h + 1 .. N - 1 is -(symbol - h);
//   h and N are the positive and negative escapes (magnitude so far h - 1), after which
//   each continuation symbol adds itself to the magnitude and N continues further.
//   A magnitude m of h or more takes 2 + floor((m - h + 1) / N) symbols.
//
// Compression runs backwards in time: the driver hands the blocks over from the end of
// the sound to its start, each block is walked from its last sample to its first, and
// the sound's last sample only seeds PreviousStore. Decompression gets the digits back
// in forward order (the coder is a stack) and rebuilds the samples from `first`.
//
// The codec's state and routines are members of the engine object (wavcmp_engine.h). What
// they read of the rest of the engine: CompressType (0 or 1; any other
// value makes both do nothing but set BlockSize to 0), ProcessStep (samples in the
// compression block), Analysis.dmin, .dmax and .N, and the type header SHeader, which
// they fill while compressing (min, max and N on the first call, first on the last) and
// read while decompressing (min and first; N comes from the rebuilt Analysis).
#pragma once

#include "general/cdef.h"
#include "simd/parse.h"

namespace quorel {

// SymbolType decompression's tables, built for one N at a time and kept while N stays (see
// wavcmp_codec.cpp): the start of a difference at each symbol, for any N of 8-bit
// differences, and the effect of a pair of symbols in each state, for an N of at most
// MaxPairN.
enum : ushort { MaxSymbolParameterSeen = 2 * 255, MaxPairN = 40, SymbolOpenStates = 3 };
struct SymbolStart {
  int Value;
  int Negative;
  int Ends;
  int Escape;
};
struct SymbolPair {
  short First;
  short Second;
  uchar FirstEnds;
  uchar SecondEnds;
  ushort Next;
};

// The symbols one difference of magnitude `magnitude` takes under N (type 1).
ushort SymbolsForMagnitude(ushort magnitude, ushort N);

// Type 1 decompression of Step symbols inp[0 .. Step - 1] into samples at out, from the
// state (fresh: the next symbol starts a difference; value: the difference so far;
// previous: the last sample), which it leaves as the symbols end; returns the samples
// written. out needs room for Step + 1 samples (bytes past the last sample written may be
// overwritten, up to out + Step). starts and pairs are the engine's tables for N (pairs may be null); it
// touches nothing else, so threads may run it at once on tables built beforehand.
// `pieces` parses runs of symbols in pieces (the engine's Kernel->Parse; null: one symbol at a
// time throughout), with the same results.
ulong ParseSymbols(const SymbolStart* starts, const SymbolPair* pairs, ushort N, const ushort* inp,
                   ulong Step, uchar* out, flag& fresh, short& value, uchar& previous, ParseKernel pieces);

}  // namespace quorel
