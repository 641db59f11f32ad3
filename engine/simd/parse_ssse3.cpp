// ParseSymbols's kernel in 128-bit vectors (see parse_128.h), a piece's samples picked out
// with the byte shuffles of SSSE3.
#include "simd/parse.h"

#if defined(__x86_64__)
#include "simd/keep.h"
#include "simd/parse_128.h"

#include <tmmintrin.h>

namespace quorel {

namespace {

// The samples of a piece at o, from its totals where ends has a bit; returns the end. Eight
// symbols at a time, each eight one shuffle and one 8-byte store: a store may reach 7 bytes past
// the samples, but never past the piece's symbols' share of the output.
__attribute__((target("ssse3"))) uchar* CompactPieceShuffled(const uchar* totals, PieceMask ends, uchar* o) {
  for (ulong k = 0; k < ParsePiece; k += 8)
    o += KeepEight(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(totals + k)), unsigned(ends >> k) & 0xFF,
                   o);
  return o;
}

}  // namespace

ulong ParseSsse3(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step, uchar*& o, flag& fresh,
                 short& value, uchar& previous) {
  return ParsePieces128<CompactPieceShuffled>(starts, N, inp, Step, o, fresh, value, previous);
}

}  // namespace quorel

#endif
