#include "wavcmp_coder.h"

#include "cerror.h"
#include "cmemory.h"

ushort Base = 0;
ulong Value = 0;
ushort* Multiplier = nullptr;
ushort TableSize = 0;
ushort TablePos = 0;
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
// Decoding: the tail position said the last digit filled the last table position.
bool StartedAtWrap = false;

// Distances between consecutive emission points of the table, cyclically: the fewest
// and the most digits that one word can carry.
ushort MinGap = 0;
ushort MaxGap = 0;

const ulong PlaceLimit = 65536;  // place values must stay below this
const ushort TailWords = 3;

bool Ready(CoderMode m) { return Mode == m && Multiplier != nullptr; }

// Entering a position where this holds emits a word (encoding); taking the digit at such
// a position ends a segment (decoding). Position 0 always qualifies (M[0] is 1), position
// 1 never does (M[1] is Base).
inline bool IsEmissionPoint(ushort pos) { return Multiplier[pos] <= Base && pos != 1; }

void Refuse(const char* originator) {
  Mode = CoderMode::Unset;
  SignalError(4, originator);
}

void MeasureGaps() {
  MinGap = TableSize;
  MaxGap = 0;
  ushort previous = 0;
  for (ushort k = 1; k <= TableSize; ++k) {
    if (k == TableSize || IsEmissionPoint(k)) {
      const ushort gap = ushort(k - previous);
      if (gap < MinGap) MinGap = gap;
      if (gap > MaxGap) MaxGap = gap;
      previous = k;
    }
  }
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
  // A table without a rescaled entry (a power of two reaching 65536 first) has no place
  // to end a cycle.
  bool rescaled = false;
  for (ushort k = 2; k < TableSize && !rescaled; ++k) rescaled = Multiplier[k] <= Base;
  if (!rescaled) {
    Refuse(originator);
    return false;
  }
  // End the table just before its last rescaled entry, then further back until the
  // last place value times Base fits in 16 bits, so that the accumulator is below 65536
  // whenever the positions wrap to 0.
  while (TableSize > 2 && Multiplier[TableSize - 1] > Multiplier[TableSize - 2]) --TableSize;
  --TableSize;
  while (TableSize > 1 && Multiplier[TableSize - 1] > 65535u / Base) --TableSize;
  MeasureGaps();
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
  ulong p = 1;
  ushort k = 0;
  do {
    Multiplier[k] = ushort(p);
    ++k;
    p *= Base;
    if (p == PlaceLimit) TableSize = k;
    if (p >= PlaceLimit) p = (p >> 16) + 1;
  } while (k != TableSize);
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
  if (EncodeWordLimit(Step) <= DEncOutSize) {
    for (ushort i = 0; i < Step; ++i) EncodeDigit(in[i], out);
  } else {
    // Not enough room for the worst case: watch every digit.
    for (ushort i = 0; i < Step; ++i) {
      if (ulong(out - DEncOut) >= DEncOutSize) {
        SignalError(2, "Encode()\nOutput buffer full");
        return ushort(out - DEncOut);
      }
      EncodeDigit(in[i], out);
    }
  }
  if (End) {
    if (ulong(out - DEncOut) + TailWords > DEncOutSize) {
      SignalError(2, "Encode()\nOutput buffer full");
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

ulong EncodeWordLimit(ulong digits) {
  if (!Ready(CoderMode::Encoding) || MinGap == 0) return 0;
  return digits / MinGap + 1 + TailWords;
}

ulong DecodeDigitLimit(ulong words) {
  if (!Ready(CoderMode::Decoding)) return 0;
  return (words + 1) * MaxGap;
}

void ClearCoder() {
  if (Multiplier) FreeMemory(Multiplier);
  Multiplier = nullptr;
  Mode = CoderMode::Unset;
  MergePending = StartedAtWrap = false;
  Base = 0;
  Value = 0;
  TableSize = TablePos = 0;
  MinGap = MaxGap = 0;
}
