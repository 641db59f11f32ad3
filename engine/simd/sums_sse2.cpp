// The encoder's segment sums in 16-bit lanes of SSE2 (see sums.h): the same words as the plain
// sums of wavcmp_coder.cpp.
#include "simd/sums.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace quorel {

namespace {

// The sum of x[j] * m[j] for j below Width (a multiple of 8), modulo 2^32.
struct LaneSum {
  template <unsigned Width>
  static ulong Of(const ushort* x, const ushort* m) {
    // Eight digits and place values at a time in 16-bit lanes: the low and high halves of
    // the products, joined into 32-bit lanes and added across.
    __m128i sum = _mm_setzero_si128();
    for (unsigned j = 0; j < Width; j += 8) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j));
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + j));
      const __m128i low = _mm_mullo_epi16(d, p), high = _mm_mulhi_epu16(d, p);
      sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high)));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return ulong(_mm_cvtsi128_si32(sum));
  }
};

}  // namespace

ushort* SumsSse2Width8(const EncoderSchedule& schedule, const ushort* digits, std::size_t count,
                       ulong& accumulator, ushort& position, ushort* out) {
  return CodeSegments<LaneSum, 8>(schedule, digits, count, accumulator, position, out);
}

ushort* SumsSse2Width16(const EncoderSchedule& schedule, const ushort* digits, std::size_t count,
                        ulong& accumulator, ushort& position, ushort* out) {
  return CodeSegments<LaneSum, 16>(schedule, digits, count, accumulator, position, out);
}

}  // namespace quorel

#endif
