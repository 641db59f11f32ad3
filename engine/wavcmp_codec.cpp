#include "wavcmp_codec.h"

#include "best_parameters.h"

#include "general/cerror.h"
#include "general/cmemory.h"
#include "wavcmp_analysis.h"
#include "wavcmp_coder.h"
#include "wavcmp_engine.h"
#include "wavcmp_parse.h"
#include "wavcmp_stream.h"
#include "wavcmp_symbols512.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace quorel {

namespace {

// The symbol parameter the type-1 coding can work with: even and at least 4.
bool SymbolParameterIsSane(int n) { return n >= SmallestSymbolParameter && n % 2 == 0; }

// Splits diff into its symbols S[0], S[1], ... at S; returns their count.
// Requires: N even and at least 4; room for SymbolsForMagnitude(|diff|, N) entries.
inline ushort SplitDifference(int diff, ushort N, ushort* S) {
  const int h = N / 2;
  int first = 0;
  if (diff < 0) {
    first = h;
    diff = -diff;
  }
  if (diff <= h - 1) {
    S[0] = ushort(first + diff);
    return 1;
  }
  S[0] = ushort(first + h);  // the escape: h for a positive, N for a negative difference
  ushort count = 1;
  int rest = diff - (h - 1);
  while (rest >= N) {
    S[count++] = N;
    rest -= N;
  }
  S[count++] = ushort(rest);
  return count;
}

// The symbols of every difference, built at the start of a type-1 compression and
// released with DiffStore, in the order they reach the coder (the last symbol first).
// SymbolRuns[diff + MaxMagnitude]: the count of the difference's symbols in its low 16 bits,
// where in SymbolPool they stand above them. SymbolChunks holds the first ChunkSymbols of
// them for each difference, padded with zeros, so that most differences are one copy of a
// fixed size.
const int MaxMagnitude = 255;
// The largest N the decompressor's symbol tables are made for (MaxSymbolParameterSeen): any
// N of 8-bit differences.
static_assert(MaxSymbolParameterSeen == 2 * MaxMagnitude);
const int DifferenceCount = 2 * MaxMagnitude + 1;
const ulong ChunkSymbols = SymbolChunkSize;
// The samples of one piece of CompressSymbolsAtOnce's common case.
const ulong PieceSamples = 64;

}  // namespace

// The largest difference magnitude the analysis saw.
int CEngine::LargestMagnitude() { return Analysis.dmax > -Analysis.dmin ? Analysis.dmax : -Analysis.dmin; }

// True when the analysis describes a sound of unsigned 8-bit samples.
bool CEngine::DifferenceRangeIsSane() {
  return Analysis.dmin <= 0 && Analysis.dmin >= -255 && Analysis.dmax >= 0 && Analysis.dmax <= 255;
}

void CEngine::ReleaseSymbolTable() {
  if (SymbolRuns) FreeMemory(SymbolRuns);
  if (SymbolPool) FreeMemory(SymbolPool);
  if (SymbolChunks) FreeMemory(SymbolChunks);
  SymbolRuns = nullptr;
  SymbolPool = nullptr;
  SymbolChunks = nullptr;
}

// False (the memory layer has reported it) when the table cannot be allocated.
bool CEngine::BuildSymbolTable(ushort N) {
  ReleaseSymbolTable();
  ulong total = 0;
  for (int m = 0; m <= MaxMagnitude; ++m) total += 2 * ulong(SymbolsForMagnitude(ushort(m), N));
  SymbolRuns = static_cast<ulong*>(GetMemory(DifferenceCount * sizeof(ulong)));
  SymbolPool = static_cast<ushort*>(GetMemory(total * sizeof(ushort)));
  SymbolChunks = static_cast<ushort*>(GetMemory(DifferenceCount * ChunkSymbols * sizeof(ushort)));
  if (!SymbolRuns || !SymbolPool || !SymbolChunks) {
    ReleaseSymbolTable();
    return false;
  }
  ulong at = 0;
  for (int diff = -MaxMagnitude; diff <= MaxMagnitude; ++diff) {
    ushort S[MaxMagnitude + 2];
    const ushort count = SplitDifference(diff, N, S);
    const int index = diff + MaxMagnitude;
    for (ushort k = 0; k < count; ++k) {
      SymbolPool[at + k] = S[count - 1 - k];
      if (k < ChunkSymbols) SymbolChunks[index * ChunkSymbols + k] = S[count - 1 - k];
    }
    SymbolRuns[index] = count | (at << 16);
    at += count;
  }
  return true;
}

namespace {

// True when every difference the block codes lies in dmin .. dmax: inp[i + 1] - inp[i] for
// i below remaining - 1, and previous - inp[remaining - 1].
bool DifferencesWithin(const uchar* inp, ushort remaining, int previous, int dmin, int dmax) {
  if (remaining == 0) return true;
  const int top = previous - inp[remaining - 1];
  if (dmin <= 0 && dmax >= 0) {
    // Every difference is at most dmax and at least dmin exactly when the largest rise
    // and fall (both at least 0) are.
    const RiseAndFall steps = LargestSteps(inp, remaining);
    return top >= dmin && top <= dmax && steps.rise <= dmax && steps.fall <= -dmin;
  }
  std::int16_t low = std::int16_t(top), high = std::int16_t(top);
  for (ushort i = 0; i + 1 < remaining; ++i) {
    const std::int16_t diff = std::int16_t(std::int16_t(inp[i + 1]) - std::int16_t(inp[i]));
    low = diff < low ? diff : low;
    high = diff > high ? diff : high;
  }
  return low >= dmin && high <= dmax;
}

// Decompression, type 1: each symbol 0 .. N read as the first symbol of a difference. Value
// is the difference (complete) or the magnitude so far with its sign (an escape), Negative
// all ones when Value is below 0. Ends is all ones unless the symbol is N (which never ends
// a difference), Escape all ones for h (which ends one only as a later symbol). Built for
// one N at a time and kept while N stays (SymbolStartTable).
//
// Decompression, type 1, two symbols at a time for an N of at most MaxPairN: the entry for
// the state (no difference open, a positive or a negative escape open) and a pair of
// symbols gives each symbol's share of the running total (see DeCompressSST0), whether it
// ends a difference, and the state after the pair, as the offset of its part of the table.
// Built for one N at a time and kept while N stays (SymbolPairTable).
enum : ushort { NoneOpen = 0, PositiveOpen = 1, NegativeOpen = 2, OpenStates = SymbolOpenStates };

// One symbol in a state: its share, whether it ends a difference, the state after it.
void StepSymbol(ushort N, ushort state, ushort symbol, short& share, uchar& ends, ushort& next) {
  const ushort h = ushort(N / 2);
  if (state == NoneOpen) {
    share = short(symbol < h ? symbol : symbol == h ? h - 1 : symbol == N ? 1 - h : h - symbol);
    ends = symbol != h && symbol != N;
    next = ends ? ushort(NoneOpen) : symbol == h ? ushort(PositiveOpen) : ushort(NegativeOpen);
  } else {
    share = short(state == PositiveOpen ? symbol : -symbol);
    ends = symbol != N;
    next = ends ? ushort(NoneOpen) : state;
  }
}

// The scalar kernel of ParseSymbols works on pieces of this many symbols; within a piece a
// difference below PieceValueLimit in magnitude grows by at most DecodePiece * N, and so
// stays within the 16 bits of DiffValue, whose wrapping the careful loop keeps.
const ushort DecodePiece = 32;
const int PieceValueLimit = 32767 - DecodePiece * MaxSymbolParameterSeen;

void DifferenceOutsideAnalysis() { SignalError(2, "CompressSST0()\nDifference outside the analysed range"); }

}  // namespace

// The table for N, or null for an N it cannot hold.
const SymbolStart* CEngine::SymbolStarts(ushort N) {
  if (N < SmallestSymbolParameter || N > MaxSymbolParameterSeen) return nullptr;
  if (SymbolStartN != N) {
    const int h = N / 2;
    for (int v = 0; v <= N; ++v) {
      const int value = v < h ? v : v == h ? h - 1 : v == N ? 1 - h : h - v;
      SymbolStartTable[v] = {value, -int(value < 0), -int(v != N), -int(v == h)};
    }
    SymbolStartN = N;
  }
  return SymbolStartTable;
}

// The table for N, or null for an N it is not made for.
const SymbolPair* CEngine::SymbolPairs(ushort N) {
  if (N < SmallestSymbolParameter || N > MaxPairN) return nullptr;
  if (SymbolPairN != N) {
    const ushort values = ushort(N + 1);
    const ushort part = ushort(values * values);
    for (ushort state = 0; state < OpenStates; ++state) {
      for (ushort a = 0; a < values; ++a) {
        for (ushort b = 0; b < values; ++b) {
          SymbolPair& pair = SymbolPairTable[state * part + a * values + b];
          ushort middle, last;
          StepSymbol(N, state, a, pair.First, pair.FirstEnds, middle);
          StepSymbol(N, middle, b, pair.Second, pair.SecondEnds, last);
          pair.Next = ushort(last * part);
        }
      }
    }
    SymbolPairN = N;
  }
  return SymbolPairTable;
}

// Encode over DEncIn[0 .. count - 1], appending its words at DEncOut[written].
ushort CEngine::EncodeAt(ushort written, ushort count, flag end) {
  if (ulong(written) > DEncOutSize) return 0;
  ushort* const out = DEncOut;
  const ulong size = DEncOutSize;
  DEncOut = out + written;
  DEncOutSize = size - written;
  const ushort words = Encode(count, end);
  DEncOut = out;
  DEncOutSize = size;
  return words;
}

// Type 0: every difference is coded at once as one digit, without a buffer.
void CEngine::CompressDigits(const uchar* inp, ushort remaining, flag endf) {
  const int dmin = Analysis.dmin;
  const int dmax = Analysis.dmax;
  ushort* out = DEncOut;
  ushort* const outEnd = DEncOut + DEncOutSize;
  // With room for the worst case no digit needs watching.
  const bool roomy = EncodeWordLimit(Base, remaining) <= DEncOutSize;
  int previous = PreviousStore[0];
  const int base = dmax - dmin + 1;
  for (ushort i = remaining; i-- > 0;) {
    const int digit = WindowDigit(previous - inp[i], dmin, base);
    if (digit >= base) {
      DifferenceOutsideAnalysis();
      BlockSize = ushort(out - DEncOut);
      return;
    }
    if (!roomy && out == outEnd) {
      SignalError(2, "CompressSST0()\nOutput buffer full");
      BlockSize = ushort(out - DEncOut);
      return;
    }
    EncodeDigit(ushort(digit), out);
    previous = inp[i];
  }
  PreviousStore[0] = uchar(previous);
  if (endf) {
    SetTypeHeaderField(SHeader, TypeHeaderFirst, inp[0]);
    if (outEnd - out >= StreamTailWords) {
      out += EncodeTail(out);
    } else {
      SignalError(2, "CompressSST0()\nOutput buffer full");
    }
  }
  BlockSize = ushort(out - DEncOut);
}

// After the last block of type 1 (the sound's first sample): records `first` and releases
// the symbol buffers, which the job needs no more.
void CEngine::EndSymbolPass(const uchar* inp) {
  SetTypeHeaderField(SHeader, TypeHeaderFirst, inp[0]);
  FreeMemory(DiffStore);
  DiffStore = nullptr;
  DiffStoreSize = 0;
  ReleaseSymbolTable();
}

// Type 1 when nothing can go wrong in the block: every difference within the analysis,
// room in DEncIn for the longest difference's symbols and in DEncOut for every word the
// block can give. The same steps as the careful loop below, with the symbols from the
// table: a difference of at most ChunkSymbols symbols is one copy of ChunkSymbols entries
// where DEncIn has room for them, and the entries past its own are overwritten by the
// differences after it (the last ChunkSymbols differences of a block are copied exactly,
// so nothing is left past the block's symbols).
void CEngine::CompressSymbolsAtOnce(const uchar* inp, ushort remaining, flag endf) {
  ushort* const symbols = DEncIn;
  const ulong room = DEncInSize;
  const ulong* const runs = SymbolRuns + MaxMagnitude;
  const ushort* const chunks = SymbolChunks + MaxMagnitude * ChunkSymbols;
  ushort words = 0;
  ulong filled = 0;
  int previous = PreviousStore[0];
  ulong i = remaining;  // inp[i - 1] is the next sample
  // In lanes where the machine has them, steps of differences whose symbols fit in DEncIn;
  // a piece of single differences after each stop, until the lanes go on.
  const bool lanes = SymbolLanes && MachineHasSymbolLanes();
  const SymbolTableView table = {runs, SymbolPool, chunks, ushort(Analysis.N)};
  for (;;) {
    // The common case in a loop of its own, so that its few values stay in registers:
    // pieces of differences of at most ChunkSymbols symbols each, each difference one chunk
    // copy. A piece is no longer than DEncIn has room for all of its copies, so the room is
    // not watched within it.
    for (;;) {
      if (lanes) {
        ulong made = 0;
        i -= MakeSymbolsInLanes(table, inp + i, i, previous, symbols + filled, room - filled, made);
        filled += made;
      }
      if (!(i > ChunkSymbols && room - filled >= ChunkSymbols)) break;
      const ulong take = std::min(
          {lanes ? ulong(SymbolLaneStep) : PieceSamples, i - ChunkSymbols, (room - filled) / ChunkSymbols});
      const uchar* next = inp + i;  // one past the next sample
      const uchar* const stop = next - take;
      ushort* to = symbols + filled;
      bool longer = false;  // a difference of more than ChunkSymbols symbols is next
      while (next > stop) {
        const int sample = next[-1];
        const std::ptrdiff_t diff = previous - sample;
        const ulong count = runs[diff] & 0xFFFF;
        if (count > ChunkSymbols) {
          longer = true;
          break;
        }
        std::memcpy(to, chunks + diff * std::ptrdiff_t(ChunkSymbols), ChunkSymbols * sizeof(ushort));
        to += count;
        previous = sample;
        --next;
      }
      i = ulong(next - inp);
      filled = ulong(to - symbols);
      if (longer) break;
    }
    if (i == 0) break;
    --i;
    const int sample = inp[i];
    const int diff = previous - sample;
    previous = sample;
    const ulong run = runs[diff];
    const ulong count = run & 0xFFFF;
    if (filled + count > room) {
      words = ushort(words + EncodeAt(words, ushort(filled), 0));
      filled = 0;
    }
    const ushort* symbol = SymbolPool + (run >> 16);
    for (ulong k = 0; k < count; ++k) symbols[filled + k] = symbol[k];
    filled += count;
  }
  PreviousStore[0] = uchar(previous);
  if (endf) EndSymbolPass(inp);
  BlockSize = ushort(words + EncodeAt(words, ushort(filled), endf));
}

// Type 1: the symbols of each difference go into DEncIn last first; Encode takes them
// from there, in pieces when a block has more than DEncIn holds.
void CEngine::CompressSymbols(const uchar* inp, ushort remaining, flag endf) {
  const int dmin = Analysis.dmin;
  const int dmax = Analysis.dmax;
  const ushort N = ushort(Analysis.N);
  if (SymbolRuns && DEncInSize >= DiffStoreSize && CompressWordLimit(remaining) <= DEncOutSize &&
      DifferencesWithin(inp, remaining, PreviousStore[0], dmin, dmax)) {
    CompressSymbolsAtOnce(inp, remaining, endf);
    return;
  }
  ushort words = 0;
  ushort filled = 0;
  int previous = PreviousStore[0];
  for (ushort i = remaining; i-- > 0;) {
    const int diff = previous - inp[i];
    if (diff < dmin || diff > dmax) {
      DifferenceOutsideAnalysis();
      BlockSize = words;
      return;
    }
    const ushort count = SplitDifference(diff, N, DiffStore);
    if (ulong(filled) + count > DEncInSize) {
      words = ushort(words + EncodeAt(words, filled, 0));
      filled = 0;
      if (count > DEncInSize || !EncodingReady()) {
        if (count > DEncInSize) SignalError(2, "CompressSST0()\nSymbol buffer too small");
        BlockSize = words;
        return;
      }
    }
    for (ushort k = count; k-- > 0;) DEncIn[filled++] = DiffStore[k];
    previous = inp[i];
  }
  PreviousStore[0] = uchar(previous);
  if (endf) EndSymbolPass(inp);
  BlockSize = ushort(words + EncodeAt(words, filled, endf));
}

// Writes the analysis's ranges (and N) into the type header. False (recorded) when the
// analysis cannot be coded.
bool CEngine::FillTypeHeader() {
  if (!DifferenceRangeIsSane() || (CompressType == SymbolType && !SymbolParameterIsSane(Analysis.N))) {
    SignalError(4, "CompressSST0()\nAnalysis out of range");
    return false;
  }
  if (!SHeader) {
    SignalError(3, "CompressSST0()\nNo type header");
    return false;
  }
  SetTypeHeaderField(SHeader, TypeHeaderMin, ushort(-Analysis.dmin));
  SetTypeHeaderField(SHeader, TypeHeaderMax, ushort(Analysis.dmax));
  if (CompressType == SymbolType) SetTypeHeaderField(SHeader, TypeHeaderN, ushort(Analysis.N));
  return true;
}

// Sets up the type header and the neighbouring sample from the block at the end of the
// sound. False (recorded) when the analysis cannot be coded.
bool CEngine::StartCompression(const uchar* inp) {
  if (!FillTypeHeader()) return false;
  if (CompressType == SymbolType) {
    if (DiffStore) FreeMemory(DiffStore);
    DiffStoreSize = SymbolsForMagnitude(ushort(LargestMagnitude()), ushort(Analysis.N));
    DiffStore = static_cast<ushort*>(GetMemory(ulong(DiffStoreSize) * sizeof(ushort)));
    if (!DiffStore) {
      DiffStoreSize = 0;
      return false;
    }
    // Without the table every block takes the careful path.
    BuildSymbolTable(ushort(Analysis.N));
  }
  // The sound's last sample seeds the differences and is not coded itself.
  PreviousStore[0] = inp[ProcessStep - 1];
  return true;
}

ushort SymbolsForMagnitude(ushort magnitude, ushort N) {
  const int h = N / 2;
  if (int(magnitude) <= h - 1) return 1;
  return ushort(2 + (magnitude - h + 1) / N);
}

void CEngine::CompressSST0(flag startf, const uchar* inp, flag endf) {
  BlockSize = 0;
  if (CompressType != DigitType && CompressType != SymbolType) return;
  if (!EncodingReady()) return;  // the coder's setup refused the range and said so
  if (ProcessStep == 0) {
    SignalError(4, "CompressSST0()\nEmpty block");
    return;
  }
  ushort remaining = ProcessStep;
  if (startf) {
    if (!StartCompression(inp)) return;
    --remaining;
  }
  if (!SHeader || (CompressType == SymbolType && !DiffStore)) return;  // the start failed
  if (CompressType == DigitType)
    CompressDigits(inp, remaining, endf);
  else
    CompressSymbols(inp, remaining, endf);
}

namespace {

#if defined(__SSE2__)
// The vector kernel of ParseSymbols in 128-bit vectors (see wavcmp_parse.h).

// The masks of the symbols h and N, and false when a symbol is above N.
inline bool ClassifyPieceVector(const ushort* piece, ushort N, PieceMask& halves, PieceMask& escapes) {
  const __m128i n = _mm_set1_epi16(short(N));
  const __m128i h = _mm_set1_epi16(short(N / 2));
  __m128i above = _mm_setzero_si128();
  halves = 0;
  escapes = 0;
  for (ulong k = 0; k < ParsePiece; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + k + 8));
    above = _mm_or_si128(above, _mm_or_si128(_mm_subs_epu16(a, n), _mm_subs_epu16(b, n)));
    const PieceMask hk =
        PieceMask(unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, h), _mm_cmpeq_epi16(b, h)))));
    const PieceMask ek =
        PieceMask(unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, n), _mm_cmpeq_epi16(b, n)))));
    halves |= hk << k;
    escapes |= ek << k;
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

// The running total (modulo 256) after each symbol, from `total` before the piece.
// Requires: N at most MaxByteSymbol, and every symbol at most N.
inline void TotalsOfPieceVector(const ushort* piece, ushort N, const PieceStates& s, uchar total,
                                uchar* totals) {
  const char h = char(N / 2);
  const __m128i hv = _mm_set1_epi8(h);
  const __m128i belowH = _mm_set1_epi8(char(h - 1));
  const __m128i nv = _mm_set1_epi8(char(N));
  const __m128i escapeValue = _mm_set1_epi8(char(1 - h));
  __m128i carry = _mm_set1_epi8(char(total));
  for (ulong k = 0; k < ParsePiece; k += 16) {
    const __m128i v = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + k)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + k + 8)));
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
}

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

bool MachineHasShuffles() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// The same one sample at a time.
inline uchar* CompactPiece(const uchar* totals, PieceMask ends, uchar* o) {
  for (; ends; ends &= ends - 1) *o++ = totals[__builtin_ctzll(ends)];
  return o;
}

// Pieces of ParsePiece symbols where every symbol is at most N and the difference so far
// cannot leave 16 bits in the piece; returns the symbols taken, and the samples' end at o.
// The totals are kept modulo 256, all the samples need; the difference still open at the
// end of a piece is added up from the symbols after its last complete one.
ulong ParsePiecesVector(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step, uchar*& o,
                        flag& fresh, short& value, uchar& previous, bool shuffled) {
  const int limit = 32767 - int(ParsePiece) * N;
  ulong i = 0;
  while (Step - i >= ParsePiece && value <= limit && value >= -limit) {
    const ushort* const piece = inp + i;
    PieceMask halves, escapes;
    if (!ClassifyPieceVector(piece, N, halves, escapes)) break;
    const PieceStates s = StatesOfPiece(halves, escapes, PrefixXor(halves), !fresh, value < 0);
    uchar totals[ParsePiece];
    TotalsOfPieceVector(piece, N, s, uchar(previous + (fresh ? 0 : value)), totals);
    o = shuffled ? CompactPieceShuffled(totals, s.ends, o) : CompactPiece(totals, s.ends, o);
    ulong open = 0;  // the first symbol of the difference open at the end
    int sum = fresh ? 0 : value;
    if (s.ends) {
      const ulong last = ParsePiece - 1 - ulong(__builtin_clzll(s.ends));
      previous = totals[last];
      open = last + 1;
      sum = 0;
    }
    for (ulong k = open; k < ParsePiece; ++k) {
      const int symbol = piece[k];
      sum += (s.open >> k) & 1 ? ((s.negative >> k) & 1 ? -symbol : symbol) : starts[symbol].Value;
    }
    fresh = flag(((s.openAfter >> (ParsePiece - 1)) & 1) ^ 1);
    value = short(sum);  // 0 when none is open
    i += ParsePiece;
  }
  return i;
}
#endif

}  // namespace

ulong ParseSymbols(const SymbolStart* starts, const SymbolPair* pairs, ushort N, const ushort* inp,
                   ulong Step, uchar* out, flag& fresh, short& value, uchar& previous, ParseKernel kernel) {
  uchar* o = out;
  const ushort h = ushort(N / 2);
  ulong i = 0;
#if defined(__SSE2__)
  if (starts && kernel != ParseKernel::Scalar && N <= MaxByteSymbol) {
    if ((kernel == ParseKernel::Best || kernel == ParseKernel::Avx512) && MachineParsesIn512()) {
      i = ParsePieces512(N, inp, Step, o, fresh, value, previous);
    } else {
      const bool shuffled = kernel != ParseKernel::Sse2 && MachineHasShuffles();
      i = ParsePiecesVector(starts, N, inp, Step, o, fresh, value, previous, shuffled);
    }
    starts = nullptr;  // the rest one symbol at a time
  }
#else
  (void)kernel;
#endif
  // Pieces of DecodePiece symbols without a branch on the symbols (see SymbolStarts), where
  // every symbol is at most N and the difference so far cannot leave 16 bits in the piece.
  while (starts && Step - i >= DecodePiece) {
    const ushort* const piece = inp + i;
    ushort largest = 0;
    for (ushort k = 0; k < DecodePiece; ++k) largest = piece[k] > largest ? piece[k] : largest;
    if (largest > N || value > PieceValueLimit || value < -PieceValueLimit) break;
    if (pairs) {
      const ushort values = ushort(N + 1);
      const ushort part = ushort(values * values);
      // The state as a pointer to its part of the table: the only step from one pair to
      // the next that the symbols do not give is then one add before the load.
      const ushort open = fresh ? NoneOpen : value < 0 ? NegativeOpen : PositiveOpen;
      const SymbolPair* state = pairs + open * part;
      int total = previous + (fresh ? 0 : value);
      int sample = previous;  // the total at the last complete difference
      for (ushort k = 0; k < DecodePiece; k = ushort(k + 2)) {
        const std::size_t symbols = std::size_t(piece[k]) * values + piece[k + 1];
        const SymbolPair& pair = state[symbols];
        total += pair.First;
        *o = uchar(total);  // modulo 256
        o += pair.FirstEnds;
        sample = pair.FirstEnds ? total : sample;
        total += pair.Second;
        *o = uchar(total);
        o += pair.SecondEnds;
        sample = pair.SecondEnds ? total : sample;
        state = pairs + pair.Next;
      }
      fresh = state == pairs;
      value = short(total - sample);
      previous = uchar(sample);
      i += DecodePiece;
      continue;
    }
    // The running total of every symbol's share (a difference's first symbol gives its
    // value or the escape's start, each later one adds or takes itself) is the sample
    // once the difference is complete.
    int start = -int(fresh);         // all ones when the next symbol starts a difference
    int negative = -int(value < 0);  // all ones in an escape of a negative difference
    int total = previous + (fresh ? 0 : value);
    int sample = previous;  // the total at the last complete difference
    for (ushort k = 0; k < DecodePiece; ++k) {
      const ushort symbol = piece[k];
      const SymbolStart& first = starts[symbol];
      const int continued = (symbol ^ negative) - negative;
      total += (first.Value & start) | (continued & ~start);
      negative = (first.Negative & start) | (negative & ~start);
      const int complete = first.Ends & ~(first.Escape & start);  // all ones or 0
      *o = uchar(total);                                          // modulo 256
      o -= complete;
      sample = (total & complete) | (sample & ~complete);
      start = complete;
    }
    fresh = flag(start & 1);
    value = short(total - sample);  // the difference so far; 0 when none is open
    previous = uchar(sample);
    i += DecodePiece;
  }
  for (; i < Step; ++i) {
    const ushort s = inp[i];
    if (fresh) {
      if (s > h) {
        if (s == N) {
          fresh = 0;
          value = short(1 - h);
        } else {
          value = short(-(s - h));
        }
      } else if (s == h) {
        fresh = 0;
        value = short(h - 1);
      } else {
        value = short(s);
      }
    } else if (value >= 0) {
      value = short(value + s);
      if (s != N) fresh = 1;
    } else {
      value = short(value - s);
      if (s != N) fresh = 1;
    }
    if (fresh) {
      previous = uchar(previous + value);  // modulo 256
      *o++ = previous;
    }
  }
  return ulong(o - out);
}

void CEngine::DeCompressSST0(const ushort* inp, uchar* out, ushort Step, flag startf) {
  BlockSize = 0;
  if (CompressType != DigitType && CompressType != SymbolType) return;
  if (!SHeader) return;
  uchar* o = out;
  if (startf) {
    PreviousStore[0] = uchar(GetTypeHeaderField(SHeader, TypeHeaderFirst));
    *o++ = PreviousStore[0];
    NewValue = 1;
  }
  uchar previous = PreviousStore[0];
  if (CompressType == DigitType) {
    const uchar min = uchar(GetTypeHeaderField(SHeader, TypeHeaderMin));
    for (ushort i = 0; i < Step; ++i) {
      previous = uchar(previous + inp[i] - min);  // modulo 256
      *o++ = previous;
    }
  } else {
    const ushort N = ushort(Analysis.N);
    const SymbolStart* const starts = SymbolStarts(N);
    const SymbolPair* const pairs = SymbolPairs(N);
    flag fresh = NewValue;
    short value = DiffValue;
    o += ParseSymbols(starts, pairs, N, inp, Step, o, fresh, value, previous, SymbolKernel);
    NewValue = fresh;
    DiffValue = value;
  }
  PreviousStore[0] = previous;
  BlockSize = ushort(o - out);
}

ulong CEngine::CompressWordLimit(ushort samples) {
  if (!DifferenceRangeIsSane()) return 0;
  if (CompressType == DigitType) return EncodeWordLimit(ushort(Analysis.dmax - Analysis.dmin + 1), samples);
  if (CompressType == SymbolType && SymbolParameterIsSane(Analysis.N)) {
    const ulong perDifference = SymbolsForMagnitude(ushort(LargestMagnitude()), ushort(Analysis.N));
    return EncodeWordLimit(ushort(Analysis.N + 1), ulong(samples) * perDifference);
  }
  return 0;
}

void CEngine::ClearCodec() {
  ReleaseSymbolTable();
  if (DiffStore) FreeMemory(DiffStore);
  DiffStore = nullptr;
  DiffStoreSize = 0;
  NewValue = 1;
  DiffValue = 0;
  BlockSize = 0;
}

}  // namespace quorel
