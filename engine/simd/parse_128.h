// The piece parse in 128-bit vectors (SSE2) that parse_sse2.cpp and parse_ssse3.cpp share;
// they differ in how a piece's samples are picked out of its running totals.
#pragma once

#include "simd/parse.h"
#include "simd/parse_pieces.h"
#include "wavcmp_codec.h"

#include <emmintrin.h>

namespace quorel {

// The piece's symbols as bytes, and the masks of the symbols h and N; false when a symbol is
// above N (tested on the words: the pack takes those from 32768 up for negative).
inline bool ClassifyPieceVector(const ushort* piece, ushort N, uchar* bytes, PieceMask& halves,
                                PieceMask& escapes) {
  const __m128i n16 = _mm_set1_epi16(short(N));
  const __m128i n = _mm_set1_epi8(char(N));
  const __m128i h = _mm_set1_epi8(char(N / 2));
  __m128i above = _mm_setzero_si128();
  halves = 0;
  escapes = 0;
  for (ulong k = 0; k < ParsePiece; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + k + 8));
    above = _mm_or_si128(above, _mm_or_si128(_mm_subs_epu16(a, n16), _mm_subs_epu16(b, n16)));
    const __m128i v = _mm_packus_epi16(a, b);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + k), v);
    halves |= PieceMask(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, h)))) << k;
    escapes |= PieceMask(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, n)))) << k;
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) == 0xFFFF;
}

// Lane j all ones where bit j of the low 16 bits of bits is set.
inline __m128i LanesOf(unsigned bits) {
  const __m128i select = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  __m128i spread = _mm_cvtsi32_si128(int(bits & 0xFFFF));
  spread = _mm_unpacklo_epi8(spread, spread);
  spread = _mm_unpacklo_epi16(spread, spread);
  spread = _mm_unpacklo_epi32(spread, spread);
  return _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
}

// The running total (modulo 256) after each symbol of the piece's bytes, from `total` before
// the piece; returns the last. Requires: N at most MaxByteSymbol, and every symbol at most N.
inline uchar TotalsOfPieceVector(const uchar* bytes, ushort N, const PieceStates& s, uchar total,
                                 uchar* totals) {
  const char h = char(N / 2);
  const __m128i hv = _mm_set1_epi8(h);
  const __m128i belowH = _mm_set1_epi8(char(h - 1));
  const __m128i nv = _mm_set1_epi8(char(N));
  const __m128i escapeValue = _mm_set1_epi8(char(1 - h));
  __m128i carry = _mm_set1_epi8(char(total));
  for (ulong k = 0; k < ParsePiece; k += 16) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + k));
    // A first symbol: v below h, h - 1 for h, 1 - h for N, h - v above h.
    const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(v, belowH), v);
    __m128i first = _mm_or_si128(_mm_and_si128(below, v), _mm_andnot_si128(below, _mm_sub_epi8(hv, v)));
    const __m128i isHalf = _mm_cmpeq_epi8(v, hv);
    const __m128i isEscape = _mm_cmpeq_epi8(v, nv);
    first = _mm_or_si128(_mm_andnot_si128(isHalf, first), _mm_and_si128(isHalf, belowH));
    first = _mm_or_si128(_mm_andnot_si128(isEscape, first), _mm_and_si128(isEscape, escapeValue));
    // A later symbol adds or takes itself.
    const __m128i negative = LanesOf(unsigned(s.negative >> k));
    const __m128i later = _mm_sub_epi8(_mm_xor_si128(v, negative), negative);
    const __m128i open = LanesOf(unsigned(s.open >> k));
    __m128i x = _mm_or_si128(_mm_and_si128(open, later), _mm_andnot_si128(open, first));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi8(x, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(totals + k), x);
    carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(x, x), 0xFF), 0xFF);
  }
  return uchar(_mm_cvtsi128_si32(carry));
}

// The same one sample at a time.
inline uchar* CompactPiece(const uchar* totals, PieceMask ends, uchar* o) {
  for (; ends; ends &= ends - 1) *o++ = totals[__builtin_ctzll(ends)];
  return o;
}

// The 128-bit lanes, with `Compact` picking a piece's samples out.
template <uchar* (*CompactWith)(const uchar* totals, PieceMask ends, uchar* o)>
struct Lanes128 {
  static bool Classify(const ushort* piece, ushort N, uchar* bytes, PieceMask& halves, PieceMask& escapes) {
    return ClassifyPieceVector(piece, N, bytes, halves, escapes);
  }
  static PieceMask Toggles(PieceMask halves) { return PrefixXor(halves); }
  static uchar Totals(const uchar* bytes, ushort N, const PieceStates& s, uchar total, uchar* totals) {
    return TotalsOfPieceVector(bytes, N, s, total, totals);
  }
  static uchar* Compact(const uchar* totals, PieceMask ends, uchar* o) {
    return CompactWith(totals, ends, o);
  }
};

template <uchar* (*Compact)(const uchar* totals, PieceMask ends, uchar* o)>
ulong ParsePieces128(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step, uchar*& o,
                     flag& fresh, short& value, uchar& previous) {
  return ParsePiecesWith<Lanes128<Compact>>(starts, N, inp, Step, o, fresh, value, previous);
}
}  // namespace quorel
