#include "wavcmp_codec.h"

#include "cerror.h"
#include "cmemory.h"
#include "wavcmp_analysis.h"
#include "wavcmp_coder.h"
#include "wavcmp_driver.h"
#include "wavcmp_stream.h"

ushort* DiffStore = nullptr;
ushort DiffStoreSize = 0;
flag NewValue = 1;
short DiffValue = 0;
ushort BlockSize = 0;

namespace {

const uchar DigitType = 0;   // one digit per difference
const uchar SymbolType = 1;  // one or more symbols per difference

// The largest difference magnitude the analysis saw.
int LargestMagnitude() { return Analysis.dmax > -Analysis.dmin ? Analysis.dmax : -Analysis.dmin; }

// True when the analysis describes a sound of unsigned 8-bit samples.
bool DifferenceRangeIsSane() {
  return Analysis.dmin <= 0 && Analysis.dmin >= -255 && Analysis.dmax >= 0 && Analysis.dmax <= 255;
}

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

// Encode over DEncIn[0 .. count - 1], appending its words at DEncOut[written].
ushort EncodeAt(ushort written, ushort count, flag end) {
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

void DifferenceOutsideAnalysis() {
  SignalError(2, "CompressSST0()\nDifference outside the analysed range");
}

// Type 0: every difference is coded at once as one digit, without a buffer.
void CompressDigits(const uchar* inp, ushort remaining, flag endf) {
  const int dmin = Analysis.dmin;
  const int dmax = Analysis.dmax;
  ushort* out = DEncOut;
  ushort* const outEnd = DEncOut + DEncOutSize;
  // With room for the worst case no digit needs watching.
  const bool roomy = EncodeWordLimit(Base, remaining) <= DEncOutSize;
  int previous = PreviousStore[0];
  for (ushort i = remaining; i-- > 0;) {
    const int diff = previous - inp[i];
    if (diff < dmin || diff > dmax) {
      DifferenceOutsideAnalysis();
      BlockSize = ushort(out - DEncOut);
      return;
    }
    if (!roomy && out == outEnd) {
      SignalError(2, "CompressSST0()\nOutput buffer full");
      BlockSize = ushort(out - DEncOut);
      return;
    }
    EncodeDigit(ushort(diff - dmin), out);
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

// Type 1: the symbols of each difference go into DEncIn last first; Encode takes them
// from there, in pieces when a block has more than DEncIn holds.
void CompressSymbols(const uchar* inp, ushort remaining, flag endf) {
  const int dmin = Analysis.dmin;
  const int dmax = Analysis.dmax;
  const ushort N = ushort(Analysis.N);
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
  if (endf) {
    SetTypeHeaderField(SHeader, TypeHeaderFirst, inp[0]);
    FreeMemory(DiffStore);
    DiffStore = nullptr;
    DiffStoreSize = 0;
  }
  BlockSize = ushort(words + EncodeAt(words, filled, endf));
}

// Sets up the type header and the neighbouring sample from the block at the end of the
// sound. False (recorded) when the analysis cannot be coded.
bool StartCompression(const uchar* inp) {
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
  if (CompressType == SymbolType) {
    SetTypeHeaderField(SHeader, TypeHeaderN, ushort(Analysis.N));
    if (DiffStore) FreeMemory(DiffStore);
    DiffStoreSize = SymbolsForMagnitude(ushort(LargestMagnitude()), ushort(Analysis.N));
    DiffStore = static_cast<ushort*>(GetMemory(ulong(DiffStoreSize) * sizeof(ushort)));
    if (!DiffStore) {
      DiffStoreSize = 0;
      return false;
    }
  }
  // The sound's last sample seeds the differences and is not coded itself.
  PreviousStore[0] = inp[ProcessStep - 1];
  return true;
}

}  // namespace

ushort SymbolsForMagnitude(ushort magnitude, ushort N) {
  const int h = N / 2;
  if (int(magnitude) <= h - 1) return 1;
  return ushort(2 + (magnitude - h + 1) / N);
}

void CompressSST0(flag startf, const uchar* inp, flag endf) {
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

void DeCompressSST0(const ushort* inp, uchar* out, ushort Step, flag startf) {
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
    const ushort h = ushort(N / 2);
    for (ushort i = 0; i < Step; ++i) {
      const ushort s = inp[i];
      if (NewValue) {
        if (s > h) {
          if (s == N) {
            NewValue = 0;
            DiffValue = short(1 - h);
          } else {
            DiffValue = short(-(s - h));
          }
        } else if (s == h) {
          NewValue = 0;
          DiffValue = short(h - 1);
        } else {
          DiffValue = short(s);
        }
      } else if (DiffValue >= 0) {
        DiffValue = short(DiffValue + s);
        if (s != N) NewValue = 1;
      } else {
        DiffValue = short(DiffValue - s);
        if (s != N) NewValue = 1;
      }
      if (NewValue) {
        previous = uchar(previous + DiffValue);  // modulo 256
        *o++ = previous;
      }
    }
  }
  PreviousStore[0] = previous;
  BlockSize = ushort(o - out);
}

ulong CompressWordLimit(ushort samples) {
  if (!DifferenceRangeIsSane()) return 0;
  if (CompressType == DigitType)
    return EncodeWordLimit(ushort(Analysis.dmax - Analysis.dmin + 1), samples);
  if (CompressType == SymbolType && SymbolParameterIsSane(Analysis.N)) {
    const ulong perDifference = SymbolsForMagnitude(ushort(LargestMagnitude()), ushort(Analysis.N));
    return EncodeWordLimit(ushort(Analysis.N + 1), ulong(samples) * perDifference);
  }
  return 0;
}

void ClearCodec() {
  if (DiffStore) FreeMemory(DiffStore);
  DiffStore = nullptr;
  DiffStoreSize = 0;
  NewValue = 1;
  DiffValue = 0;
  BlockSize = 0;
}
