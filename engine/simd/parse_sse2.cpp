// ParseSymbols's kernel in 128-bit vectors of SSE2 (see parse_128.h), a piece's samples
// picked out one at a time.
#include "simd/parse.h"

#if defined(__x86_64__)
#include "simd/parse_128.h"

namespace quorel {

ulong ParseSse2(const SymbolStart* starts, ushort N, const ushort* inp, ulong Step, uchar*& o, flag& fresh,
                short& value, uchar& previous) {
  return ParsePieces128<CompactPiece>(starts, N, inp, Step, o, fresh, value, previous);
}

}  // namespace quorel

#endif
