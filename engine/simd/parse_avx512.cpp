// ParseSymbols's kernel in 512-bit vectors (see parse.h): a piece's 64 symbols in two
// loads, their masks straight from compares, every symbol's share picked by the state masks,
// the running total over the whole register, and the samples compressed out of it.
#include "simd/parse.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace quorel {

#define QUOREL_PARSE512_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,pclmul,popcnt,bmi,bmi2")))

namespace {

struct alignas(64) ByteIndex {
  char at[64];
};
// Byte k of the low 64 of a and b side by side: the low byte of symbol k of a piece.
constexpr ByteIndex LowBytes = [] {
  ByteIndex x{};
  for (int k = 0; k < 64; ++k) x.at[k] = char(2 * k);
  return x;
}();
// For each 16-byte lane k from 1 on the last byte of lane k - 1, and from 2 on that of k - 2.
constexpr ByteIndex LaneBefore = [] {
  ByteIndex x{};
  for (int k = 16; k < 64; ++k) x.at[k] = char(k / 16 * 16 - 1);
  return x;
}();
constexpr ByteIndex TwoLanesBefore = [] {
  ByteIndex x{};
  for (int k = 32; k < 64; ++k) x.at[k] = char(k / 16 * 16 - 17);
  return x;
}();
const PieceMask FromLane1 = ~PieceMask(0xFFFF), FromLane2 = ~PieceMask(0xFFFFFFFF);

class Parser512 {
public:
  QUOREL_PARSE512_TARGET Parser512(ushort N, uchar total)
      : N(N),
        h(ushort(N / 2)),
        n16(_mm512_set1_epi16(short(N))),
        hv(_mm512_set1_epi8(char(h))),
        nv(_mm512_set1_epi8(char(N))),
        belowH(_mm512_set1_epi8(char(h - 1))),
        escapeValue(_mm512_set1_epi8(char(1 - h))),
        lowBytes(_mm512_load_si512(LowBytes.at)),
        laneBefore(_mm512_load_si512(LaneBefore.at)),
        twoLanesBefore(_mm512_load_si512(TwoLanesBefore.at)),
        lastByte(_mm512_set1_epi8(ParsePiece - 1)),
        total(_mm512_set1_epi8(char(total))) {}

  // Parses the piece of `count` symbols (all of a piece when Whole, else 1 .. ParsePiece - 1)
  // at piece, the samples from o on; false, having done nothing, when a symbol is above N.
  template <bool Whole>
  QUOREL_PARSE512_TARGET __attribute__((always_inline)) inline bool Take(const ushort* piece, ulong count,
                                                                         uchar*& o, flag& fresh,
                                                                         short& value) {
    const PieceMask valid = Whole ? ~PieceMask(0) : (PieceMask(1) << count) - 1;
    __m512i a, b;
    if (Whole) {
      a = _mm512_loadu_si512(piece);
      b = _mm512_loadu_si512(piece + 32);
    } else {
      // Past count the symbols read as 0, which neither opens nor continues a difference: the
      // states and totals before it do not depend on them.
      a = _mm512_maskz_loadu_epi16(__mmask32(valid), piece);
      b = _mm512_maskz_loadu_epi16(__mmask32(valid >> 32), piece + 32);
    }
    if (_mm512_cmpgt_epu16_mask(_mm512_max_epu16(a, b), n16)) return false;
    const __m512i v = _mm512_permutex2var_epi8(a, lowBytes, b);
    const PieceMask halves = _mm512_cmpeq_epi8_mask(v, hv);
    const PieceMask escapes = _mm512_cmpeq_epi8_mask(v, nv);
    // The prefix parity of the halves is their carry-less product with all ones.
    const PieceMask toggles = PieceMask(_mm_cvtsi128_si64(
        _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(halves)), _mm_set1_epi64x(-1), 0)));
    const PieceStates s = StatesOfPiece(halves, escapes, toggles, !fresh, value < 0);

    // A first symbol: v below h, h - 1 for h, 1 - h for N, h - v above h; a later one adds
    // or takes itself (the negative states are all open).
    __m512i x = _mm512_mask_blend_epi8(_mm512_cmplt_epu8_mask(v, hv), _mm512_sub_epi8(hv, v), v);
    x = _mm512_mask_mov_epi8(x, halves, belowH);
    x = _mm512_mask_mov_epi8(x, escapes, escapeValue);
    x = _mm512_mask_mov_epi8(x, s.open & ~s.negative, v);
    x = _mm512_mask_sub_epi8(x, s.negative, _mm512_setzero_si512(), v);
    // The running totals modulo 256: within each 16-byte lane, then across the lanes.
    x = _mm512_add_epi8(x, _mm512_bslli_epi128(x, 1));
    x = _mm512_add_epi8(x, _mm512_bslli_epi128(x, 2));
    x = _mm512_add_epi8(x, _mm512_bslli_epi128(x, 4));
    x = _mm512_add_epi8(x, _mm512_bslli_epi128(x, 8));
    x = _mm512_add_epi8(x, _mm512_maskz_permutexvar_epi8(FromLane1, laneBefore, x));
    x = _mm512_add_epi8(x, _mm512_maskz_permutexvar_epi8(FromLane2, twoLanesBefore, x));
    const __m512i totals = _mm512_add_epi8(x, total);

    const PieceMask ends = s.ends & valid;
    const ulong made = ulong(__builtin_popcountll(ends));
    if (Whole) {
      _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(ends, totals));  // see ParseAvx512
    } else {
      _mm512_mask_storeu_epi8(o, (PieceMask(1) << made) - 1,  // made <= count < 64
                              _mm512_maskz_compress_epi8(ends, totals));
    }
    o += made;
    // The total after the piece's last symbol, the next piece's start.
    total =
        _mm512_add_epi8(total, _mm512_maskz_permutexvar_epi8(
                                   ~PieceMask(0), Whole ? lastByte : _mm512_set1_epi8(char(count - 1)), x));

    CarryOpenDifference(piece, count, s.openAfter, ends, N, fresh, value);
    return true;
  }

  QUOREL_PARSE512_TARGET uchar Total() const { return uchar(_mm512_cvtsi512_si32(total)); }

private:
  const ushort N, h;
  const __m512i n16, hv, nv, belowH, escapeValue, lowBytes, laneBefore, twoLanesBefore, lastByte;
  __m512i total;  // the running total modulo 256 in every byte
};

}  // namespace

// A whole piece's store is 64 bytes at o, whatever its samples: before the piece at inp[i] o is
// at most out + i, and the piece is taken only when i + 64 <= Step, so the store ends by
// out + Step. The last piece of fewer symbols stores its samples only.
QUOREL_PARSE512_TARGET ulong ParseAvx512(const SymbolStart*, ushort N, const ushort* inp, ulong Step,
                                         uchar*& o, flag& fresh, short& value, uchar& previous) {
  const int limit = 32767 - int(ParsePiece) * N;
  Parser512 parser(N, uchar(previous + (fresh ? 0 : value)));
  // The state in locals: the samples' byte stores could otherwise be taken to change it.
  uchar* at = o;
  flag open = fresh;
  short sum = value;
  ulong i = 0;
  bool stopped = false;
  for (; Step - i >= ParsePiece && sum <= limit && sum >= -limit; i += ParsePiece) {
    if (!parser.Take<true>(inp + i, ParsePiece, at, open, sum)) {
      stopped = true;
      break;
    }
  }
  if (!stopped && i < Step && sum <= limit && sum >= -limit &&
      parser.Take<false>(inp + i, Step - i, at, open, sum))
    i = Step;
  if (i) {
    o = at;
    fresh = open;
    value = sum;
    previous = uchar(parser.Total() - (open ? 0 : sum));
  }
  return i;
}

}  // namespace quorel
#endif
