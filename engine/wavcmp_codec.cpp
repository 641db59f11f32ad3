#include "wavcmp_codec.h"

#include "best_parameters.h"

#include "general/cerror.h"
#include "general/cmemory.h"
#include "wavcmp_analysis.h"
#include "wavcmp_coder.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"
#include "simd/kernels.h"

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

}  // namespace

// The codec's own state (see CEngine::Codec): the symbols of every difference for SymbolType
// compression, and the symbol tables of SymbolType decompression for one N at a time.
struct CodecPart {
  ulong* SymbolRuns = nullptr;
  ushort* SymbolPool = nullptr;
  ushort* SymbolChunks = nullptr;
  SymbolStart SymbolStartTable[MaxSymbolParameterSeen + 1] = {};
  ushort SymbolStartN = 0;  // the N of the table; 0 for none
  SymbolPair SymbolPairTable[SymbolOpenStates * (MaxPairN + 1) * (MaxPairN + 1)] = {};
  ushort SymbolPairN = 0;
};

void PartDeleter::operator()(CodecPart* part) const { delete part; }
PartOf<CodecPart> NewCodecPart() { return PartOf<CodecPart>(new CodecPart); }

SymbolTableView CEngine::SymbolTable() const {
  if (!Codec->SymbolRuns) return {nullptr, nullptr, nullptr, ushort(Analysis.N)};
  return {Codec->SymbolRuns + MaxMagnitude, Codec->SymbolPool,
          Codec->SymbolChunks + MaxMagnitude * ChunkSymbols, ushort(Analysis.N)};
}

// The largest difference magnitude the analysis saw.
int CEngine::LargestMagnitude() { return Analysis.dmax > -Analysis.dmin ? Analysis.dmax : -Analysis.dmin; }

// True when the analysis describes a sound of unsigned 8-bit samples.
bool CEngine::DifferenceRangeIsSane() {
  return Analysis.dmin <= 0 && Analysis.dmin >= -255 && Analysis.dmax >= 0 && Analysis.dmax <= 255;
}

void CEngine::ReleaseSymbolTable() {
  if (Codec->SymbolRuns) FreeMemory(Codec->SymbolRuns);
  if (Codec->SymbolPool) FreeMemory(Codec->SymbolPool);
  if (Codec->SymbolChunks) FreeMemory(Codec->SymbolChunks);
  Codec->SymbolRuns = nullptr;
  Codec->SymbolPool = nullptr;
  Codec->SymbolChunks = nullptr;
}

// False (the memory layer has reported it) when the table cannot be allocated.
bool CEngine::BuildSymbolTable(ushort N) {
  ReleaseSymbolTable();
  ulong total = 0;
  for (int m = 0; m <= MaxMagnitude; ++m) total += 2 * ulong(SymbolsForMagnitude(ushort(m), N));
  Codec->SymbolRuns = static_cast<ulong*>(GetMemory(DifferenceCount * sizeof(ulong)));
  Codec->SymbolPool = static_cast<ushort*>(GetMemory(total * sizeof(ushort)));
  Codec->SymbolChunks = static_cast<ushort*>(GetMemory(DifferenceCount * ChunkSymbols * sizeof(ushort)));
  if (!Codec->SymbolRuns || !Codec->SymbolPool || !Codec->SymbolChunks) {
    ReleaseSymbolTable();
    return false;
  }
  ulong at = 0;
  for (int diff = -MaxMagnitude; diff <= MaxMagnitude; ++diff) {
    ushort S[MaxMagnitude + 2];
    const ushort count = SplitDifference(diff, N, S);
    const int index = diff + MaxMagnitude;
    for (ushort k = 0; k < count; ++k) {
      Codec->SymbolPool[at + k] = S[count - 1 - k];
      if (k < ChunkSymbols) Codec->SymbolChunks[index * ChunkSymbols + k] = S[count - 1 - k];
    }
    Codec->SymbolRuns[index] = count | (at << 16);
    at += count;
  }
  return true;
}

namespace {

// True when every difference the block codes lies in dmin .. dmax: inp[i + 1] - inp[i] for
// i below remaining - 1, and previous - inp[remaining - 1].
bool DifferencesWithin(StepsKernel largestSteps, const uchar* inp, ushort remaining, int previous, int dmin,
                       int dmax) {
  if (remaining == 0) return true;
  const int top = previous - inp[remaining - 1];
  if (dmin <= 0 && dmax >= 0) {
    // Every difference is at most dmax and at least dmin exactly when the largest rise
    // and fall (both at least 0) are.
    const RiseAndFall steps = largestSteps(inp, remaining);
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
// one N at a time and kept while N stays (Codec->SymbolStartTable).
//
// Decompression, type 1, two symbols at a time for an N of at most MaxPairN: the entry for
// the state (no difference open, a positive or a negative escape open) and a pair of
// symbols gives each symbol's share of the running total (see DeCompressSST0), whether it
// ends a difference, and the state after the pair, as the offset of its part of the table.
// Built for one N at a time and kept while N stays (Codec->SymbolPairTable).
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
  if (Codec->SymbolStartN != N) {
    const int h = N / 2;
    for (int v = 0; v <= N; ++v) {
      const int value = v < h ? v : v == h ? h - 1 : v == N ? 1 - h : h - v;
      Codec->SymbolStartTable[v] = {value, -int(value < 0), -int(v != N), -int(v == h)};
    }
    Codec->SymbolStartN = N;
  }
  return Codec->SymbolStartTable;
}

// The table for N, or null for an N it is not made for.
const SymbolPair* CEngine::SymbolPairs(ushort N) {
  if (N < SmallestSymbolParameter || N > MaxPairN) return nullptr;
  if (Codec->SymbolPairN != N) {
    const ushort values = ushort(N + 1);
    const ushort part = ushort(values * values);
    for (ushort state = 0; state < OpenStates; ++state) {
      for (ushort a = 0; a < values; ++a) {
        for (ushort b = 0; b < values; ++b) {
          SymbolPair& pair = Codec->SymbolPairTable[state * part + a * values + b];
          ushort middle, last;
          StepSymbol(N, state, a, pair.First, pair.FirstEnds, middle);
          StepSymbol(N, middle, b, pair.Second, pair.SecondEnds, last);
          pair.Next = ushort(last * part);
        }
      }
    }
    Codec->SymbolPairN = N;
  }
  return Codec->SymbolPairTable;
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

// Type 1: the symbols of each difference go into DEncIn last first, made from the table (see
// MakeSymbols); Encode takes them from there, in pieces when a block has more than DEncIn
// holds. A difference outside the analysis ends the block before it.
void CEngine::CompressSymbols(const uchar* inp, ushort remaining, flag endf) {
  const int dmin = Analysis.dmin;
  const int dmax = Analysis.dmax;
  // The samples below `lowest` are not coded: the block stops at the first difference (from
  // the end) outside dmin .. dmax.
  ulong lowest = 0;
  bool outside = false;
  if (!DifferencesWithin(Kernel->Steps, inp, remaining, PreviousStore[0], dmin, dmax)) {
    int previous = PreviousStore[0];
    for (ulong i = remaining; i-- > 0; previous = inp[i]) {
      const int diff = previous - inp[i];
      if (diff < dmin || diff > dmax) {
        lowest = i + 1;
        outside = true;
        break;
      }
    }
  }
  const SymbolTableView table = SymbolTable();
  ushort words = 0;
  ulong filled = 0;
  int previous = PreviousStore[0];
  for (ulong i = remaining; i > lowest;) {
    ulong made = 0;
    i -= MakeSymbols(table, Kernel->Symbols, inp + i, i - lowest, previous, DEncIn + filled,
                     DEncInSize - filled, made);
    filled += made;
    if (i == lowest) break;
    // The next difference's symbols do not fit: DEncIn goes to the coder first.
    if (filled == 0) {
      SignalError(2, "CompressSST0()\nSymbol buffer too small");
      BlockSize = words;
      return;
    }
    words = ushort(words + EncodeAt(words, ushort(filled), 0));
    filled = 0;
    if (!EncodingReady()) {
      BlockSize = words;
      return;
    }
  }
  if (outside) {
    DifferenceOutsideAnalysis();
    BlockSize = words;
    return;
  }
  PreviousStore[0] = uchar(previous);
  if (endf) EndSymbolPass(inp);
  BlockSize = ushort(words + EncodeAt(words, ushort(filled), endf));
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
    if (!BuildSymbolTable(ushort(Analysis.N))) {  // GetMemory reported it
      FreeMemory(DiffStore);
      DiffStore = nullptr;
      DiffStoreSize = 0;
      return false;
    }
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

ulong ParseSymbols(const SymbolStart* starts, const SymbolPair* pairs, ushort N, const ushort* inp,
                   ulong Step, uchar* out, flag& fresh, short& value, uchar& previous, ParseKernel pieces) {
  uchar* o = out;
  const ushort h = ushort(N / 2);
  ulong i = 0;
  if (starts && pieces && N <= MaxByteSymbol) {
    i = pieces(starts, N, inp, Step, o, fresh, value, previous);
    starts = nullptr;  // the rest one symbol at a time
  }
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
    o += ParseSymbols(starts, pairs, N, inp, Step, o, fresh, value, previous, Kernel->Parse);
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
