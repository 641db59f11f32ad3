#include "best_parameters.h"

#include "wavcmp_codec.h"
#include "wavcmp_coder.h"
#include "wavcmp_stream.h"

namespace quorel {

namespace {

const ushort LargestWindowSide = 255;  // a type header's min and max: differences of 8-bit samples
const ushort FirstSymbolParameter = 4;
const ushort LastSymbolParameter = 254;
const int Residues = 256;  // the reader adds differences to 8-bit samples modulo 256

}  // namespace

// The encoder emits a word on entering each emission point (a rescaled position, or 0 on a
// wrap): after the digit at position p it enters p + 1, so `digits` digits from position 0
// enter positions 1 .. digits, taken round the table.
std::uint64_t CoderWords(ushort base, std::uint64_t digits) {
  ushort M[MaxCoderTableSize];
  const ushort size = EncoderPlaceValues(base, M);
  if (size == 0) return 0;
  std::uint64_t perCycle = 0, inPart = 0;
  const std::uint64_t part = digits % size;
  for (ushort k = 0; k < size; ++k) {
    const bool emits = M[k] <= base && k != 1;
    if (!emits) continue;
    ++perCycle;
    if (k >= 1 && k <= part) ++inPart;
  }
  return digits / size * perCycle + inPart + StreamTailWords;
}

DigitWindow SmallestDigitWindow(const std::uint64_t (&magnitudes)[256], std::int32_t dmin,
                                std::int32_t dmax) {
  // The values modulo 256 that occur (0 always); the window is the shortest run of values,
  // round the circle, that holds them all: the circle less its longest gap between two.
  bool occurs[Residues] = {};
  occurs[0] = true;
  for (int m = 1; m < Residues; ++m) {
    if (!magnitudes[m]) continue;
    if (m <= dmax) occurs[m] = true;
    if (m <= -dmin) occurs[Residues - m] = true;
  }
  int longestGap = 0, after = 0;  // the gap's length, and the value that ends it
  int last = 0;
  for (int v = 1; v <= Residues; ++v) {
    if (!occurs[v % Residues]) continue;
    if (v - last > longestGap) {
      longestGap = v - last;
      after = v % Residues;
    }
    last = v;
  }
  // The window runs from `after` round to the value before the gap, through 0.
  const int length = Residues - longestGap + 1;
  const int low = after == 0 ? 0 : Residues - after;  // minus the window's least difference
  DigitWindow w = {ushort(low), ushort(length - 1 - low)};
  // Widen by one difference at a time (the larger side first, so the window stays as
  // the sound is) until the coder takes the Base; 1, 2, 4, 16 and 256 it refuses.
  while (CoderWords(ushort(w.min + w.max + 1), 1) == 0) {
    if (w.max < LargestWindowSide)
      ++w.max;
    else
      ++w.min;
  }
  return w;
}

SmallestCoding ChooseSmallestCoding(const std::uint64_t (&magnitudes)[256], std::int32_t dmin,
                                    std::int32_t dmax) {
  std::uint64_t differences = 0;
  for (std::uint64_t count : magnitudes) differences += count;
  SmallestCoding best = {SymbolType, 0, ushort(-dmin), ushort(dmax), 0, 0};
  for (ushort n = FirstSymbolParameter; n <= LastSymbolParameter; n += 2) {
    std::uint64_t symbols = 0;
    for (int m = 0; m < 256; ++m)
      if (magnitudes[m]) symbols += magnitudes[m] * SymbolsForMagnitude(ushort(m), n);
    const std::uint64_t words = CoderWords(ushort(n + 1), symbols);
    if (best.N == 0 || words < best.words) {
      best.N = n;
      best.digits = symbols;
      best.words = words;
    }
  }
  const DigitWindow window = SmallestDigitWindow(magnitudes, dmin, dmax);
  const std::uint64_t words = CoderWords(ushort(window.min + window.max + 1), differences);
  if (words < best.words) best = {DigitType, 0, window.min, window.max, differences, words};
  return best;
}

}  // namespace quorel
