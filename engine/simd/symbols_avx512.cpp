// The type-1 symbol kernel in 512-bit lanes (AVX-512 F, BW, VL and VBMI2, BMI2, POPCNT): the
// symbols of 32 differences a step; it gives what SymbolsPlain gives (symbols.cpp).
#include "simd/symbols.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

namespace quorel {

// The compiler's vector headers start some results from deliberately undefined registers,
// which its flow analysis takes for reads of uninitialised values once they are inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

#define QUOREL_SYMBOL_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2,popcnt")))

// Lanes j + by of `from` in lanes j (the lanes past the last wrap round).
QUOREL_SYMBOL_TARGET __attribute__((always_inline)) inline __m512i Shifted(__m512i lanes, short by,
                                                                           __m512i from) {
  return _mm512_permutexvar_epi16(_mm512_add_epi16(lanes, _mm512_set1_epi16(by)), from);
}

// The symbols of 16 differences, `count` of at most 64, whose first positions are the set
// bits of `starts`: one or two stores of 32.
QUOREL_SYMBOL_TARGET __attribute__((always_inline)) inline void PlaceHalf(__m512i Ns, __m512i lanes,
                                                                          __m512i leads, __m512i escapes,
                                                                          std::uint64_t starts, ulong count,
                                                                          ushort* to) {
  // The last position of each difference is the one before the next one's first.
  const std::uint64_t ends = starts >> 1 | std::uint64_t(1) << (count - 1);
  const std::uint64_t keep = _bzhi_u64(~std::uint64_t(0), unsigned(count));
  __m512i symbols = _mm512_mask_expand_epi16(Ns, __mmask32(ends), escapes);
  symbols = _mm512_mask_expand_epi16(symbols, __mmask32(starts), leads);
  _mm512_mask_storeu_epi16(to, __mmask32(keep), symbols);
  if (count > 32) {
    const short startsBefore = short(__builtin_popcount(std::uint32_t(starts)));
    const short endsBefore = short(__builtin_popcount(std::uint32_t(ends)));
    symbols = _mm512_mask_expand_epi16(Ns, __mmask32(ends >> 32), Shifted(lanes, endsBefore, escapes));
    symbols = _mm512_mask_expand_epi16(symbols, __mmask32(starts >> 32), Shifted(lanes, startsBefore, leads));
    _mm512_mask_storeu_epi16(to + 32, __mmask32(keep >> 32), symbols);
  }
}

}  // namespace

// In 16-bit lanes, with h = N / 2, the difference d (lane j the j-th difference of the
// step) of magnitude m below h is the one symbol m, or h + m when d is negative; any other
// is r = m - (h - 1) split into r / N symbols N between its last symbol r % N (first to
// the coder) and its escape (h, or N when d is negative). So the step's output is N but
// at each difference's first position (its last symbol or its one symbol) and its last
// (its escape), which two expands over the masks of those positions place.
QUOREL_SYMBOL_TARGET ulong SymbolsAvx512(const SymbolTableView& t, const uchar* top, ulong samples,
                                         int& previous, ushort* out, ulong room, ulong& made) {
  const ushort N = t.N;
  const ushort h = ushort(N / 2);
  alignas(64) short reverse[32], after[32], iota[32];
  for (int j = 0; j < 32; ++j) {
    reverse[j] = short(31 - j);
    after[j] = short(j == 0 ? 32 : 32 - j);  // lane 0 takes the sample after the step
    iota[j] = short(j);
  }
  const __m512i reverseIndex = _mm512_load_si512(reverse);
  const __m512i afterIndex = _mm512_load_si512(after);
  const __m512i lanes = _mm512_load_si512(iota);
  const __m512i hs = _mm512_set1_epi16(short(h));
  const __m512i hLess1 = _mm512_set1_epi16(short(h - 1));
  const __m512i Ns = _mm512_set1_epi16(short(N));
  // r / N as (r * ceil(65536 / N)) >> 16: exact for every r of an 8-bit difference.
  const __m512i reciprocal = _mm512_set1_epi16(short((65536 + N - 1) / N));
  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i twos = _mm512_set1_epi16(2);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i eights = _mm512_set1_epi16(8);

  ulong taken = 0;
  ulong filled = 0;
  int prev = previous;
  while (samples - taken >= SymbolLaneStep) {
    const uchar* const at = top - taken;
    const __m512i step =
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - SymbolLaneStep)));
    const __m512i samplesNow = _mm512_permutexvar_epi16(reverseIndex, step);
    const __m512i samplesAfter = _mm512_permutex2var_epi16(step, afterIndex, _mm512_set1_epi16(short(prev)));
    const __m512i d = _mm512_sub_epi16(samplesAfter, samplesNow);
    const __mmask32 negative = _mm512_cmplt_epi16_mask(d, zero);
    const __m512i m = _mm512_abs_epi16(d);
    const __m512i first = _mm512_maskz_mov_epi16(negative, hs);
    const __mmask32 single = _mm512_cmplt_epi16_mask(m, hs);
    const __m512i r = _mm512_sub_epi16(m, hLess1);
    const __m512i q = _mm512_mulhi_epu16(r, reciprocal);
    const __m512i rest = _mm512_sub_epi16(r, _mm512_mullo_epi16(q, Ns));
    const __m512i counts = _mm512_mask_blend_epi16(single, _mm512_add_epi16(q, twos), ones);
    const __m512i leads = _mm512_mask_blend_epi16(single, rest, _mm512_add_epi16(first, m));
    const __m512i escapes = _mm512_add_epi16(first, hs);
    ushort* const to = out + filled;
    ulong total;
    if (_mm512_cmpgt_epu16_mask(counts, eights) == 0) {
      // Each count c as the byte (1 << c) - 1, c bits in a row, of which the bit of 0x01
      // alone stands: selected down by pext, eight differences at a time, the bits mark the
      // differences' first positions.
      const __m256i runs = _mm512_cvtepi16_epi8(_mm512_sub_epi16(_mm512_sllv_epi16(ones, counts), ones));
      const __m128i runsLow = _mm256_castsi256_si128(runs), runsHigh = _mm256_extracti128_si256(runs, 1);
      const std::uint64_t run0 = std::uint64_t(_mm_cvtsi128_si64(runsLow));
      const std::uint64_t run1 = std::uint64_t(_mm_extract_epi64(runsLow, 1));
      const std::uint64_t run2 = std::uint64_t(_mm_cvtsi128_si64(runsHigh));
      const std::uint64_t run3 = std::uint64_t(_mm_extract_epi64(runsHigh, 1));
      const std::uint64_t firstBits = 0x0101010101010101u;
      const ulong n0 = ulong(__builtin_popcountll(run0)), n1 = ulong(__builtin_popcountll(run1));
      const ulong n2 = ulong(__builtin_popcountll(run2)), n3 = ulong(__builtin_popcountll(run3));
      // Each half of the step, 16 differences, in at most two stores of 32 symbols; a half
      // of more goes from the table.
      const ulong firstHalf = n0 + n1, secondHalf = n2 + n3;
      total = firstHalf + secondHalf;
      if (total > room - filled) break;
      if (firstHalf <= 64 && secondHalf <= 64) {
        PlaceHalf(Ns, lanes, leads, escapes, _pext_u64(firstBits, run0) | _pext_u64(firstBits, run1) << n0,
                  firstHalf, to);
        PlaceHalf(Ns, lanes, _mm512_alignr_epi32(zero, leads, 8), _mm512_alignr_epi32(zero, escapes, 8),
                  _pext_u64(firstBits, run2) | _pext_u64(firstBits, run3) << n2, secondHalf, to + firstHalf);
      } else {
        StepFromTable(t, at, prev, to, total);
      }
    } else {
      total = ulong(_mm512_reduce_add_epi32(_mm512_madd_epi16(counts, ones)));
      if (total > room - filled) break;
      StepFromTable(t, at, prev, to, total);
    }
    filled += total;
    taken += SymbolLaneStep;
    prev = at[-long(SymbolLaneStep)];
  }
  previous = prev;
  made = filled;
  return taken;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace quorel

#endif
