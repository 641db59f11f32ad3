// Keeping some of eight bytes, packed to the front, with one byte shuffle (SSSE3) from a table of
// the 256 ways to choose them: what the kernels without AVX-512's compress pack lanes with.
#pragma once

#include "general/cdef.h"

#if defined(__x86_64__)
#include <tmmintrin.h>

namespace quorel {

struct KeepTable {
  uchar order[256][8];  // the kept bytes' places first, then zeros
  uchar count[256];
  constexpr KeepTable() : order(), count() {
    for (unsigned m = 0; m < 256; ++m) {
      uchar n = 0;
      for (uchar k = 0; k < 8; ++k)
        if (m & (1u << k)) order[m][n++] = k;
      for (uchar k = n; k < 8; ++k) order[m][k] = 0x80;  // a zero byte
      count[m] = n;
    }
  }
};
inline constexpr KeepTable Keep;

// The bytes of the low eight of `bytes` that `mask` (8 bits) keeps, at to; returns how many.
// Stores 8 bytes whatever the count.
__attribute__((target("ssse3"), always_inline)) inline ulong KeepEight(__m128i bytes, unsigned mask,
                                                                       uchar* to) {
  const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Keep.order[mask]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(bytes, order));
  return Keep.count[mask];
}

}  // namespace quorel

#endif
