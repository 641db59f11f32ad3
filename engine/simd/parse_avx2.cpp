// ParseSymbols's kernel in 256-bit vectors of AVX2 (see parse.h and parse_pieces.h): a piece's
// masks and running totals 32 symbols at a time, its samples picked out with byte shuffles.
#include "simd/parse.h"

#if defined(__x86_64__)
#include "simd/keep.h"
#include "simd/parse_pieces.h"

#include <immintrin.h>

namespace quorel {

namespace {

#define QUOREL_PARSE256_TARGET __attribute__((target("avx2,pclmul")))

// The bytes of the 32 symbols at piece, in order (the pack works within 128-bit halves).
QUOREL_PARSE256_TARGET __attribute__((always_inline)) inline __m256i InOrder(__m256i packedByHalves) {
  return _mm256_permute4x64_epi64(packedByHalves, 0xD8);
}

// Byte j all ones where bit j of bits is set.
QUOREL_PARSE256_TARGET __attribute__((always_inline)) inline __m256i LanesOf(unsigned bits) {
  const __m256i spread = _mm256_shuffle_epi8(
      _mm256_set1_epi32(int(bits)), _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
}

struct Lanes256 {
  // As ClassifyPieceVector (parse_128.h), 32 symbols at a time.
  QUOREL_PARSE256_TARGET static bool Classify(const ushort* piece, ushort N, uchar* bytes, PieceMask& halves,
                                              PieceMask& escapes) {
    const __m256i n16 = _mm256_set1_epi16(short(N));
    const __m256i n = _mm256_set1_epi8(char(N));
    const __m256i h = _mm256_set1_epi8(char(N / 2));
    __m256i above = _mm256_setzero_si256();
    halves = 0;
    escapes = 0;
    for (ulong k = 0; k < ParsePiece; k += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece + k));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece + k + 16));
      above = _mm256_max_epu16(above, _mm256_max_epu16(a, b));
      const __m256i v = InOrder(_mm256_packus_epi16(a, b));
      _mm256_store_si256(reinterpret_cast<__m256i*>(bytes + k), v);
      halves |= PieceMask(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, h)))) << k;
      escapes |= PieceMask(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, n)))) << k;
    }
    const __m256i over = _mm256_subs_epu16(above, n16);
    return _mm256_testz_si256(over, over);
  }

  // The prefix parity of the halves is their carry-less product with all ones.
  QUOREL_PARSE256_TARGET static PieceMask Toggles(PieceMask halves) {
    return PieceMask(_mm_cvtsi128_si64(
        _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(halves)), _mm_set1_epi64x(-1), 0)));
  }

  // As TotalsOfPieceVector (parse_128.h), 32 symbols at a time: the running totals within each
  // 128-bit half, then the low half's last added to the high half.
  QUOREL_PARSE256_TARGET static uchar Totals(const uchar* bytes, ushort N, const PieceStates& s, uchar total,
                                             uchar* totals) {
    const char h = char(N / 2);
    const __m256i hv = _mm256_set1_epi8(h);
    const __m256i belowH = _mm256_set1_epi8(char(h - 1));
    const __m256i nv = _mm256_set1_epi8(char(N));
    const __m256i escapeValue = _mm256_set1_epi8(char(1 - h));
    const __m256i lastOfHalf = _mm256_set1_epi8(15);
    __m256i carry = _mm256_set1_epi8(char(total));
    for (ulong k = 0; k < ParsePiece; k += 32) {
      const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + k));
      // A first symbol: v below h, h - 1 for h, 1 - h for N, h - v above h.
      const __m256i below = _mm256_cmpeq_epi8(_mm256_min_epu8(v, belowH), v);
      __m256i first = _mm256_blendv_epi8(_mm256_sub_epi8(hv, v), v, below);
      first = _mm256_blendv_epi8(first, belowH, _mm256_cmpeq_epi8(v, hv));
      first = _mm256_blendv_epi8(first, escapeValue, _mm256_cmpeq_epi8(v, nv));
      // A later symbol adds or takes itself.
      const __m256i negative = LanesOf(unsigned(s.negative >> k));
      const __m256i later = _mm256_sub_epi8(_mm256_xor_si256(v, negative), negative);
      __m256i x = _mm256_blendv_epi8(first, later, LanesOf(unsigned(s.open >> k)));
      x = _mm256_add_epi8(x, _mm256_slli_si256(x, 1));
      x = _mm256_add_epi8(x, _mm256_slli_si256(x, 2));
      x = _mm256_add_epi8(x, _mm256_slli_si256(x, 4));
      x = _mm256_add_epi8(x, _mm256_slli_si256(x, 8));
      const __m256i ends = _mm256_shuffle_epi8(x, lastOfHalf);  // each half's total, in all its bytes
      x = _mm256_add_epi8(x, _mm256_permute2x128_si256(ends, ends, 0x08));
      x = _mm256_add_epi8(x, carry);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(totals + k), x);
      carry = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, lastOfHalf), 0xFF);
    }
    return uchar(_mm256_cvtsi256_si32(carry));
  }

  // As parse_ssse3.cpp's: a store may reach 7 bytes past the samples, never past the piece's
  // symbols' share of the output.
  QUOREL_PARSE256_TARGET static uchar* Compact(const uchar* totals, PieceMask ends, uchar* o) {
    for (ulong k = 0; k < ParsePiece; k += 8)
      o += KeepEight(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(totals + k)),
                     unsigned(ends >> k) & 0xFF, o);
    return o;
  }
};

}  // namespace

QUOREL_PARSE256_TARGET ulong ParseAvx2(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step,
                                       uchar*& o, flag& fresh, short& value, uchar& previous) {
  return ParsePiecesWith<Lanes256>(starts, N, inp, Step, o, fresh, value, previous);
}

}  // namespace quorel

#endif
