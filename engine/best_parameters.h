// The smallest stream the format allows for a sound, chosen exactly from its differences
// (csf --best, the window's "Smallest files"). The format leaves the encoder free to pick
// the symbol parameter N of type 1 (any even value from 4 to 254 decodes), and type 0 with
// any window of differences that holds the sound's: both decode with every reader. The
// word count of each choice follows from the histogram of difference magnitudes alone
// (a difference's symbols depend only on its magnitude), and the coder's words from the
// count of digits and the Base, so no choice is coded on trial.
//
// This header is internal to the engine: the job layer asks for it with
// CCompressEngine::SetSmallest.
#pragma once

#include "general/cdef.h"

#include <cstdint>

namespace quorel {

// The words (tail included) the value coder writes for `digits` digits under `base`; 0 for a
// base the coder refuses (0, 1, 2, 4, 16, 256).
std::uint64_t CoderWords(ushort base, std::uint64_t digits);

// Type 0 codes each difference as a digit of a window of differences -min .. max (Base =
// min + max + 1), and the reader adds the digits to the samples modulo 256. So a window need
// not hold the differences themselves, only their values modulo 256: a difference outside it
// is coded by the digit of the same value modulo 256, and any sound fits a window of 257.
// The digit of difference `diff` in the window whose least difference is `dmin` (that is,
// -min): diff - dmin where that lies in the window (always, for a window that holds every
// difference, as the default's does), else the same modulo 256. Base or more: the
// difference's value is not in the window.
inline int WindowDigit(int diff, int dmin, int base) {
  const int digit = diff - dmin;
  return digit >= 0 && digit < base ? digit : (digit & 0xFF);
}

// The smallest type 0 window for a sound whose difference magnitudes occur magnitudes[0 ..
// 255] times, with extremes dmin .. dmax (dmin <= 0 <= dmax): type header fields min and max,
// each at most 255, whose window holds every difference's value modulo 256 and the
// difference 0 (the fields are unsigned), with a Base the coder takes. A magnitude m stands for
// +m where m <= dmax and for -m where m <= -dmin (the counts keep no sign).
struct DigitWindow {
  ushort min, max;
};
DigitWindow SmallestDigitWindow(const std::uint64_t (&magnitudes)[256], std::int32_t dmin, std::int32_t dmax);

struct SmallestCoding {
  uchar type;            // DigitType or SymbolType
  ushort N;              // SymbolType's symbol parameter
  ushort min, max;       // the type header's fields; Base is min + max + 1 for DigitType
  std::uint64_t digits;  // digits or symbols the coder takes
  std::uint64_t words;   // data words of the stream, tail included
};

// The coding with the fewest data words for a sound whose difference magnitudes occur
// magnitudes[0 .. 255] times, with extremes dmin .. dmax: type 1 with the best even N from 4
// to 254 (equal counts keep the smaller N), or type 0 with the smallest window when that is
// smaller still.
SmallestCoding ChooseSmallestCoding(const std::uint64_t (&magnitudes)[256], std::int32_t dmin,
                                    std::int32_t dmax);

}  // namespace quorel
