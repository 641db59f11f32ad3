// Runs the block codec over whole sounds held in memory, the way the compression driver
// does (blocks from the end of the sound towards its start; words decoded from the end
// of the stream towards its start), with arrays sized exactly by the engine's own limits
// so that the address sanitizer sees any write past them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "general/cdef.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

namespace quorel {

namespace codec_fixture {

using SoundSamples = std::vector<uchar>;
using Words = std::vector<ushort>;

struct Stream {
  std::vector<byte> header;  // the type header's bytes
  Words words;               // the data words, tail included
};

// The difference range of a sound, as the analysis finds it.
inline void SetDifferenceRange(CEngine& E, const SoundSamples& s) {
  E.Analysis.dmin = 0;
  E.Analysis.dmax = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const int d = int(s[i]) - int(s[i - 1]);
    E.Analysis.dmin = std::min(E.Analysis.dmin, d);
    E.Analysis.dmax = std::max(E.Analysis.dmax, d);
  }
}

// Sets the engine up for `type` (N only matters for type 1) with the difference range of
// `s`, as the analysis leaves it.
inline void SetParameters(CEngine& E, const SoundSamples& s, uchar type, short N) {
  SetDifferenceRange(E, s);
  E.Analysis.N = N;
  E.CompressType = type;
}

inline ushort CoderBase(CEngine& E) {
  return E.CompressType == 0 ? ushort(E.Analysis.dmax - E.Analysis.dmin + 1) : ushort(E.Analysis.N + 1);
}

// Compresses `s` in blocks of `block` samples counted from its end. The type-1 symbol
// buffer holds `symbolRoom` entries (the codec hands the symbols over in pieces when a
// block has more).
// Requires: SetParameters for s; s not empty.
inline Stream CompressSound(CEngine& E, const SoundSamples& s, std::size_t block,
                            std::size_t symbolRoom = 8192) {
  Stream result;
  result.header.assign(TypeHeaderBytes(E.CompressType), 0xEE);
  E.SHeader = result.header.data();
  E.EncodeSetup(CoderBase(E));
  Words symbols(symbolRoom);
  E.DEncIn = symbols.data();
  E.DEncInSize = symbols.size();
  std::size_t end = s.size();  // samples [0, end) are still to be coded
  bool first = true;
  std::size_t limitFor = 0;
  ulong limit = 0;
  while (end > 0) {
    const std::size_t len = std::min(block, end);
    const bool last = len == end;
    E.ProcessStep = ushort(len);
    if (len != limitFor) limit = E.CompressWordLimit(ushort(limitFor = len));
    Words out(limit);
    E.DEncOut = out.data();
    E.DEncOutSize = out.size();
    E.CompressSST0(first, s.data() + (end - len), last);
    result.words.insert(result.words.end(), out.begin(), out.begin() + E.BlockSize);
    first = false;
    end -= len;
  }
  E.SHeader = nullptr;
  return result;
}

// Decompresses a stream, handing the decoder `chunk` words per call.
// Requires: CompressType and Analysis.N as for compression (the rebuilt analysis).
inline SoundSamples DecompressStream(CEngine& E, Stream stream, std::size_t chunk) {
  SoundSamples samples;
  const Words& w = stream.words;
  if (w.size() < MinStreamWords) return samples;
  E.SHeader = stream.header.data();
  const ushort base = E.CompressType == 0 ? ushort(GetTypeHeaderField(E.SHeader, TypeHeaderMin) +
                                                   GetTypeHeaderField(E.SHeader, TypeHeaderMax) + 1)
                                          : ushort(E.Analysis.N + 1);
  E.DecodeSetup(base, w[w.size() - 2], w[w.size() - 1]);
  Words data(w.begin(), w.end() - 2);
  std::size_t end = data.size();
  bool first = true;
  std::size_t limitFor = 0;
  ulong limit = 0;
  while (end > 0) {
    const std::size_t len = std::min(chunk, end);
    const bool last = len == end;
    if (len != limitFor) limit = E.DecodeDigitLimit(base, ulong(limitFor = len));
    Words digits(limit);
    E.DEncIn = data.data() + (end - len);
    E.DEncOut = digits.data();
    E.DEncOutSize = digits.size();
    const ulong count = E.Decode(ushort(len), first, last);
    SoundSamples out(count + 1);
    E.DeCompressSST0(E.DEncOut, out.data(), ushort(count), first);
    samples.insert(samples.end(), out.begin(), out.begin() + E.BlockSize);
    first = false;
    end -= len;
  }
  E.SHeader = nullptr;
  return samples;
}

}  // namespace codec_fixture

}  // namespace quorel
