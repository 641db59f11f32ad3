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
// What these routines read of the rest of the engine: CompressType (0 or 1; any other
// value makes both do nothing but set BlockSize to 0), ProcessStep (samples in the
// compression block), Analysis.dmin, .dmax and .N, and the type header SHeader, which
// they fill while compressing (min, max and N on the first call, first on the last) and
// read while decompressing (min and first; N comes from the rebuilt Analysis).
#pragma once

#include "cdef.h"

// [0]: the neighbouring sample; carries over between calls. Shared with the analysis,
// which defines it.
extern uchar PreviousStore[2];
extern ushort* DiffStore;       // type 1 compression: symbols of one difference
extern ushort DiffStoreSize;    // entries of DiffStore
extern flag NewValue;           // type 1 decompression: the next symbol starts a difference
extern short DiffValue;         // type 1 decompression: the difference being assembled
extern ushort BlockSize;        // output of the last call: words, or samples

// Codes the block inp[0 .. ProcessStep - 1] and writes its coder words to DEncOut from
// index 0; BlockSize is their count. startf: the first call (the block at the end of
// the sound; it sets up the type header and PreviousStore). endf: the last call (the
// block at the start of the sound; it appends the three tail words).
// Requires: EncodeSetup(CompSampleRange(CompressType)) before the first call; DEncOut
// holding DEncOutSize entries, at least CompressWordLimit(ProcessStep); for type 1,
// DEncIn holding DEncInSize entries for the symbols, at least DiffStoreSize (the
// symbols are handed to Encode in pieces when a block has more than DEncIn holds).
// A sample difference outside dmin .. dmax (an analysis of another sound) is recorded
// as error 2 and ends the block; a block of no samples codes nothing and records error 4.
void CompressSST0(flag startf, const uchar* inp, flag endf);

// Turns Step digits or symbols inp[0 .. Step - 1] (the coder's output, in forward order)
// into samples at out from index 0; BlockSize is their count. startf: the first call,
// whose first sample is the type header's `first`.
// Requires: out holds Step + 1 samples.
void DeCompressSST0(const ushort* inp, uchar* out, ushort Step, flag startf);

// The most words CompressSST0 can write for a block of `samples` samples under the
// current analysis and coder set-up, tail included: what DEncOut must hold.
ulong CompressWordLimit(ushort samples);

// The symbols one difference of magnitude `magnitude` takes under N (type 1).
ushort SymbolsForMagnitude(ushort magnitude, ushort N);

// Releases DiffStore if a compression was abandoned before its last block.
void ClearCodec();
