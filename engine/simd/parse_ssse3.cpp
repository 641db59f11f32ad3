// ParseSymbols's kernel in 128-bit vectors (see parse_128.h), a piece's samples picked out
// with the byte shuffles of SSSE3.
#include "simd/parse.h"

#if defined(__x86_64__)
#include "simd/parse_128.h"

#include <tmmintrin.h>

namespace quorel {

namespace {

// The samples of a piece at o, from its totals where ends has a bit; returns
// the end. Eight symbols at a time, each eight one shuffle and one 8-byte store: a store may
// reach 7 bytes past the samples, but never past the piece's symbols' share of the output.
struct ShuffleTable {
  uchar order[256][8];
  uchar count[256];
  constexpr ShuffleTable() : order(), count() {
    for (unsigned m = 0; m < 256; ++m) {
      uchar n = 0;
      for (uchar k = 0; k < 8; ++k)
        if (m & (1u << k)) order[m][n++] = k;
      for (uchar k = n; k < 8; ++k) order[m][k] = 0x80;  // a zero byte
      count[m] = n;
    }
  }
};
constexpr ShuffleTable Shuffles;

__attribute__((target("ssse3"))) uchar* CompactPieceShuffled(const uchar* totals, PieceMask ends, uchar* o) {
  for (ulong k = 0; k < ParsePiece; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(totals + k));
    const unsigned m0 = unsigned(ends >> k) & 0xFF;
    const unsigned m1 = unsigned(ends >> (k + 8)) & 0xFF;
    const __m128i order0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Shuffles.order[m0]));
    const __m128i order1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Shuffles.order[m1]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(bytes, order0));
    o += Shuffles.count[m0];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(_mm_srli_si128(bytes, 8), order1));
    o += Shuffles.count[m1];
  }
  return o;
}

}  // namespace

ulong ParseSsse3(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step, uchar*& o, flag& fresh,
                 short& value, uchar& previous) {
  return ParsePieces128<CompactPieceShuffled>(starts, N, inp, Step, o, fresh, value, previous);
}

}  // namespace quorel

#endif
