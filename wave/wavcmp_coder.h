// The engine's value coder: a mixed-radix packing of digits 0 .. Base - 1 into 16-bit
// words with a table of place values. Every digit is multiplied by the place value of
// its table position and added to a 32-bit accumulator; on entering a position whose
// place value was rescaled (and on every wrap to position 0) the low 16 bits of the
// accumulator go out as a word and the high half is carried on.
//
// The coder is a stack: words are decoded from the last one back to the first, and the
// digits come out last-encoded first.
//
// Calling order
//   encoding: EncodeSetup(Base), then Encode(...) any number of times, the last call
//             with End set (it appends the three tail words).
//   decoding: DecodeSetup(Base, tail 2, tail 3), then Decode(...) over the words before
//             those two, from the end of the stream towards its start: the first call
//             with Start (its last word is tail 1), the last with End (one call may have
//             both). A stream may be cut into calls at any word boundary.
// Before each Encode or Decode the caller points DEncIn / DEncOut at its arrays and
// sets DEncOutSize to the capacity of DEncOut (entries).
//
// Refusals (recorded with SignalError, code 4; the coder then stays unusable and
// Encode/Decode write nothing and return 0 until the next successful setup):
// - a Base of 0 or 1, or a Base whose place values reach exactly 65536 before any
//   rescaled entry (2, 4, 16, 256): such a table has no point to emit at;
// - DecodeSetup with a table size other than the one EncodeSetup derives for that
//   Base, or a position that is neither 0xFFFF nor below table size - 1: no stream the
//   encoder writes has them, so the stream is corrupt.
// Decode also records code 4 when the words run out in the middle of the stream's
// structure (an End call that still needs a word) and when DEncOut is full.
// Encode records code 2 when DEncOut is full (the caller sizes it with EncodeWordLimit);
// the stream is then broken and the coder unusable, as after a refusal.
// Within these limits corrupt words give wrong digits, never an error; a quotient that
// does not fit in 16 bits is cut to its low 16 bits.
//
// All state is module state of the engine: one coder, one stream at a time.
#pragma once

#include "cdef.h"

// The table that EncodeSetup builds before trimming it, and so the largest table size
// any stream can carry.
enum : ushort { MaxCoderTableSize = 1024 };
enum : ushort { NoTablePosition = 0xFFFF };  // TablePos for -1

extern ushort Base;        // number of digit values
extern ulong Value;        // the accumulator
extern ushort* Multiplier; // TableSize place values, from GetMemory (see ClearCoder)
extern ushort TableSize;   // positions in use: 0 .. TableSize - 1, then 0 again
extern ushort TablePos;    // encoding: next digit's position; decoding: next to take out
extern ushort* DEncIn;     // Encode: digits; Decode: words
extern ushort* DEncOut;    // Encode: words; Decode: digits
extern ulong DEncOutSize;  // capacity of DEncOut in entries; set by the caller
extern ulong DEncInSize;   // capacity of DEncIn in entries, where a block coder fills it

// The place values with their emission points, built by both setups from the trimmed
// table (TableSize entries, from GetMemory; null when the coder is unset): entry k is M[k]
// in its low 16 bits, with PlaceEmits set when position k is an emission point (M[k] not
// above Base and k not 1). Entering such a position emits a word when encoding; taking its
// digit ends a segment when decoding.
extern ulong* Places;
constexpr ulong PlaceEmits = 1u << 16;
constexpr ulong PlaceValueMask = 0xFFFF;

// Allocates and fills Multiplier for Base and TableSize (a previous table is released
// first). Shortens TableSize where a place value reaches exactly 65536. Leaves
// Multiplier null when the allocation fails (GetMemory reports that).
void SetMultiplier();

// Starts an encoding with Base = Range. See the refusals above.
void EncodeSetup(ushort Range);

// Starts a decoding with Base = Range, TablePos = LTPos (tail 2) and TableSize = LTSize
// (tail 3). See the refusals above.
void DecodeSetup(ushort Range, ushort LTPos, ushort LTSize);

// Encodes DEncIn[0 .. Step - 1] (each below Base) into DEncOut from index 0; with End
// also writes the three tail words. Returns the number of words written.
ushort Encode(ushort Step, flag End);

// True between a successful EncodeSetup and ClearCoder, the next setup or a full DEncOut.
flag EncodingReady();

// Encodes one digit (below Base), appending an emitted word at *out and advancing out.
// The per-digit step of Encode, for block coders that produce digits one at a time.
// Requires: a successful EncodeSetup; room for one word at out.
inline void EncodeDigit(ushort digit, ushort*& out) {
  Value += ulong(Multiplier[TablePos]) * digit;
  if (++TablePos == TableSize) TablePos = 0;
  if (Multiplier[TablePos] <= Base && TablePos != 1) {
    *out++ = ushort(Value);
    Value >>= 16;
  }
}

// EncodeDigit for a block coder's inner loop: the coder's state is held in locals from
// construction to Finish, which writes it back and returns where the words end. Nothing
// else may use the coder in between.
// Requires: a successful EncodeSetup; room at out for every word the digits can emit
// (EncodeWordLimit).
class DigitEncoder {
public:
  explicit DigitEncoder(ushort* out)
      : Out(out), Accumulator(Value), Position(TablePos), Size(TableSize), Table(Places),
        Current(Places[TablePos]) {}
  DigitEncoder(const DigitEncoder&) = delete;
  DigitEncoder& operator=(const DigitEncoder&) = delete;

  void Put(ushort digit) {
    Accumulator += (Current & PlaceValueMask) * digit;
    if (++Position == Size) Position = 0;
    Current = Table[Position];
    if (Current & PlaceEmits) {
      *Out++ = ushort(Accumulator);
      Accumulator >>= 16;
    }
  }

  ushort* Finish() {
    Value = Accumulator;
    TablePos = Position;
    return Out;
  }

private:
  ushort* Out;
  ulong Accumulator;
  ushort Position;
  const ushort Size;
  const ulong* const Table;
  ulong Current;  // Table[Position]
};

// Writes the three tail words at out (room for 3 needed) and returns 3: the low half of
// Value, the position of the last digit (0xFFFF after a wrap) and TableSize.
ushort EncodeTail(ushort* out);

// Decodes DEncIn[Step - 1] down to DEncIn[0] into DEncOut from index 0 and returns the
// number of digits written, in forward order of the original sequence.
// When the first call holds only tail 1 but the stream's structure needs the word before
// it as well, the merge is carried over to the next call.
ulong Decode(ushort Step, flag Start, flag End);

// The most words Encode can write for `digits` digits under Base = Range, tail
// included: what DEncOut must hold. 0 for a refused Range. Needs no setup.
ulong EncodeWordLimit(ushort Range, ulong digits);

// The most digits one Decode call over `words` words can write for a stream the encoder
// produced under Base = Range: what DEncOut must hold. 0 for a refused Range. Needs no
// setup.
ulong DecodeDigitLimit(ushort Range, ulong words);

// Releases the table and returns the coder to its unset state.
void ClearCoder();
