#include "wavcmp_coder.h"

#include "cerror.h"
#include "cmemory.h"

ushort Base = 0;
ulong Value = 0;
ushort* Multiplier = nullptr;
ushort TableSize = 0;
ushort TablePos = 0;
ulong* Places = nullptr;
ushort* DEncIn = nullptr;
ushort* DEncOut = nullptr;
ulong DEncOutSize = 0;
ulong DEncInSize = 0;

namespace {

enum class CoderMode { Unset, Encoding, Decoding };
CoderMode Mode = CoderMode::Unset;

// Decoding: the first call held only tail 1 and the stream needs the word before it
// merged in before any digit is taken.
bool MergePending = false;
// The fewest digits between two emissions of the current table (see MeasureGaps).
ushort CurrentMinGap = 1;
// Decoding: the tail position said the last digit filled the last table position.
bool StartedAtWrap = false;

const ulong PlaceLimit = 65536;  // place values must stay below this
const ushort TailWords = 3;

bool Ready(CoderMode m) { return Mode == m && Multiplier != nullptr && Places != nullptr; }

// Entering a position where this holds emits a word (encoding); taking the digit at such
// a position ends a segment (decoding). Position 0 always qualifies (M[0] is 1), position
// 1 never does (M[1] is Base).
inline bool IsEmissionPoint(ushort pos) { return Multiplier[pos] <= Base && pos != 1; }

void Refuse(const char* originator) {
  Mode = CoderMode::Unset;
  SignalError(4, originator);
}

// Fills M with the place values of `base`, at most `size` of them, and returns how many
// there are: fewer when a product reaches exactly 65536.
ushort FillPlaceValues(ushort* M, ushort size, ushort base) {
  ulong p = 1;
  ushort k = 0;
  do {
    M[k] = ushort(p);
    ++k;
    p *= base;
    if (p == PlaceLimit) size = k;
    if (p >= PlaceLimit) p = (p >> 16) + 1;
  } while (k != size);
  return size;
}

// The encoder's table size for `base` from its place values M[0 .. size - 1]; 0 when the
// base has no usable table (0, 1, or no rescaled entry: a power of two reaching 65536
// first leaves no place to end a cycle).
ushort TrimmedTableSize(const ushort* M, ushort size, ushort base) {
  if (base < 2) return 0;
  bool rescaled = false;
  for (ushort k = 2; k < size && !rescaled; ++k) rescaled = M[k] <= base;
  if (!rescaled) return 0;
  // End the table just before its last rescaled entry, then further back until the
  // last place value times Base fits in 16 bits, so that the accumulator is below 65536
  // whenever the positions wrap to 0.
  while (size > 2 && M[size - 1] > M[size - 2]) --size;
  --size;
  while (size > 1 && M[size - 1] > 65535u / base) --size;
  return size;
}

// The fewest and the most digits between consecutive emission points of a table,
// cyclically: what one word can carry.
void MeasureGaps(const ushort* M, ushort size, ushort base, ushort& minGap, ushort& maxGap) {
  minGap = size;
  maxGap = 0;
  ushort previous = 0;
  for (ushort k = 1; k <= size; ++k) {
    if (k == size || (M[k] <= base && k != 1)) {
      const ushort gap = ushort(k - previous);
      if (gap < minGap) minGap = gap;
      if (gap > maxGap) maxGap = gap;
      previous = k;
    }
  }
}

// The gaps of the encoder's table for `base`, built apart from the coder's own state.
// False for a refused base.
bool GapsOfBase(ushort base, ushort& minGap, ushort& maxGap) {
  if (base < 2) return false;
  ushort M[MaxCoderTableSize];
  const ushort size = TrimmedTableSize(M, FillPlaceValues(M, MaxCoderTableSize, base), base);
  if (size == 0) return false;
  MeasureGaps(M, size, base, minGap, maxGap);
  return true;
}

// Builds the encoder's table for Base into Multiplier and trims TableSize as the
// encoder does. False (with the refusal recorded) when Base has no usable table.
bool BuildEncoderTable(const char* originator) {
  if (Base < 2) {
    Refuse(originator);
    return false;
  }
  TableSize = MaxCoderTableSize;
  SetMultiplier();
  if (!Multiplier) {
    Mode = CoderMode::Unset;
    return false;
  }
  TableSize = TrimmedTableSize(Multiplier, TableSize, Base);
  if (TableSize == 0) {
    Refuse(originator);
    return false;
  }
  ushort maxGap;
  MeasureGaps(Multiplier, TableSize, Base, CurrentMinGap, maxGap);
  if (Places) FreeMemory(Places);
  Places = static_cast<ulong*>(GetMemory(ulong(TableSize) * sizeof(ulong)));
  if (!Places) {
    Mode = CoderMode::Unset;
    return false;
  }
  for (ushort k = 0; k < TableSize; ++k)
    Places[k] = Multiplier[k] | (IsEmissionPoint(k) ? PlaceEmits : 0);
  return true;
}

// Takes the digit at TablePos out of the accumulator (one take).
inline ushort TakeDigit(ushort*& out) {
  const ulong place = Multiplier[TablePos];
  const ulong q = Value / place;
  *out++ = ushort(q);
  Value -= q * place;
  return TablePos--;
}

// Takes digits until the one at an emission point, then wraps TablePos from -1 to the
// last position. False when DEncOut is full first.
inline bool TakeSegment(ushort*& out, ushort* outEnd) {
  for (;;) {
    if (out == outEnd) return false;
    const ushort t = TakeDigit(out);
    if (IsEmissionPoint(t)) break;
  }
  if (TablePos == NoTablePosition) TablePos = ushort(TableSize - 1);
  return true;
}

// Takes the stream's first segment: digits down to and including position 0.
inline bool TakeFirstSegment(ushort*& out, ushort* outEnd) {
  for (;;) {
    if (out == outEnd) return false;
    const ushort t = TakeDigit(out);
    if (Multiplier[t] < Base) return true;
  }
}

}  // namespace

void SetMultiplier() {
  if (Multiplier) FreeMemory(Multiplier);
  Multiplier = static_cast<ushort*>(GetMemory(ulong(TableSize) * sizeof(ushort)));
  if (!Multiplier) return;
  TableSize = FillPlaceValues(Multiplier, TableSize, Base);
}

void EncodeSetup(ushort Range) {
  Mode = CoderMode::Unset;
  MergePending = StartedAtWrap = false;
  Value = 0;
  Base = Range;
  if (!BuildEncoderTable("EncodeSetup()")) return;
  TablePos = 0;
  Mode = CoderMode::Encoding;
}

void DecodeSetup(ushort Range, ushort LTPos, ushort LTSize) {
  Mode = CoderMode::Unset;
  MergePending = StartedAtWrap = false;
  Value = 0;
  Base = Range;
  if (!BuildEncoderTable("DecodeSetup()")) return;
  // The encoder writes only its own table size, and a last position below
  // TableSize - 1 (it wraps to 0 at TableSize) or 0xFFFF. Anything else would index
  // outside the table.
  if (LTSize != TableSize || (LTPos != NoTablePosition && LTPos >= TableSize - 1)) {
    Refuse("DecodeSetup()\nCorrupt stream tail");
    return;
  }
  TablePos = LTPos;
  Mode = CoderMode::Decoding;
}

ushort EncodeTail(ushort* out) {
  out[0] = ushort(Value);
  --TablePos;
  out[1] = TablePos;
  out[2] = TableSize;
  return TailWords;
}

ushort Encode(ushort Step, flag End) {
  if (!Ready(CoderMode::Encoding)) return 0;
  ushort* out = DEncOut;
  const ushort* in = DEncIn;
  if (ulong(Step) / CurrentMinGap + 1 + TailWords <= DEncOutSize) {  // EncodeWordLimit
    DigitEncoder encoder(out);
    for (ushort i = 0; i < Step; ++i) encoder.Put(in[i]);
    out = encoder.Finish();
  } else {
    // Not enough room for the worst case: watch every digit.
    for (ushort i = 0; i < Step; ++i) {
      if (ulong(out - DEncOut) >= DEncOutSize) {
        SignalError(2, "Encode()\nOutput buffer full");
        Mode = CoderMode::Unset;
        return ushort(out - DEncOut);
      }
      EncodeDigit(in[i], out);
    }
  }
  if (End) {
    if (ulong(out - DEncOut) + TailWords > DEncOutSize) {
      SignalError(2, "Encode()\nOutput buffer full");
      Mode = CoderMode::Unset;
      return ushort(out - DEncOut);
    }
    out += EncodeTail(out);
  }
  return ushort(out - DEncOut);
}

ulong Decode(ushort Step, flag Start, flag End) {
  if (!Ready(CoderMode::Decoding)) return 0;
  ushort* out = DEncOut;
  ushort* const outEnd = DEncOut + DEncOutSize;
  ushort i = Step;  // words DEncIn[0 .. i - 1] are still to be used
  if (Start) {
    if (i == 0) {
      SignalError(4, "Decode()\nNo tail word");
      Mode = CoderMode::Unset;
      return 0;
    }
    Value = DEncIn[--i];
    // An emission right after the last digit: the tail value is only the carry, and the
    // word before it still belongs to the last segment.
    StartedAtWrap = TablePos == NoTablePosition;
    const ushort next = ushort(TablePos + 1);
    if (IsEmissionPoint(next) && TablePos != 0) {
      if (i > 0) {
        Value = (Value << 16) + DEncIn[--i];
      } else {
        MergePending = true;
      }
    }
    if (TablePos == NoTablePosition) TablePos = ushort(TableSize - 1);
  }
  while (i > 0) {
    const ushort w = DEncIn[--i];
    if (MergePending) {
      MergePending = false;
    } else if (!TakeSegment(out, outEnd)) {
      SignalError(4, "Decode()\nOutput buffer full");
      Mode = CoderMode::Unset;
      return ulong(out - DEncOut);
    }
    Value = (Value << 16) + w;
  }
  if (End) {
    if (MergePending) {
      // Only the tail is left. A zero carry at the wrap position is the stream of no
      // digits at all; anything else lacks the word it says was emitted.
      MergePending = false;
      if (!(StartedAtWrap && Value == 0)) SignalError(4, "Decode()\nStream ends early");
      Mode = CoderMode::Unset;
      return 0;
    }
    if (!TakeFirstSegment(out, outEnd)) {
      SignalError(4, "Decode()\nOutput buffer full");
      Mode = CoderMode::Unset;
      return ulong(out - DEncOut);
    }
    Mode = CoderMode::Unset;
  }
  return ulong(out - DEncOut);
}

flag EncodingReady() { return Ready(CoderMode::Encoding); }

ulong EncodeWordLimit(ushort Range, ulong digits) {
  ushort minGap = CurrentMinGap, maxGap;
  if (!(Ready(CoderMode::Encoding) && Range == Base) && !GapsOfBase(Range, minGap, maxGap))
    return 0;
  // Emission points lie at least minGap positions apart.
  return digits / minGap + 1 + TailWords;
}

ulong DecodeDigitLimit(ushort Range, ulong words) {
  ushort minGap, maxGap;
  if (!GapsOfBase(Range, minGap, maxGap)) return 0;
  // A call takes at most one segment per word and one more at the stream's start.
  return (words + 1) * maxGap;
}

void ClearCoder() {
  if (Multiplier) FreeMemory(Multiplier);
  Multiplier = nullptr;
  if (Places) FreeMemory(Places);
  Places = nullptr;
  Mode = CoderMode::Unset;
  MergePending = StartedAtWrap = false;
  Base = 0;
  Value = 0;
  TableSize = TablePos = 0;
}
