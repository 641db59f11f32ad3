// Runs the block codec over whole sounds held in memory, the way the compression driver
// does (blocks from the end of the sound towards its start; words decoded from the end
// of the stream towards its start), with arrays sized exactly by the engine's own limits
// so that the address sanitizer sees any write past them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "cdef.h"
#include "wavcmp_analysis.h"
#include "wavcmp_codec.h"
#include "wavcmp_coder.h"
#include "wavcmp_driver.h"
#include "wavcmp_stream.h"

namespace codec_fixture {

using SoundSamples = std::vector<uchar>;
using Words = std::vector<ushort>;

struct Stream {
  std::vector<byte> header;  // the type header's bytes
  Words words;               // the data words, tail included
};

// The difference range of a sound, as the analysis finds it.
inline void SetDifferenceRange(const SoundSamples& s) {
  Analysis.dmin = 0;
  Analysis.dmax = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const int d = int(s[i]) - int(s[i - 1]);
    Analysis.dmin = std::min(Analysis.dmin, d);
    Analysis.dmax = std::max(Analysis.dmax, d);
  }
}

// Sets the engine up for `type` (N only matters for type 1) with the difference range of
// `s`, as the analysis leaves it.
inline void SetParameters(const SoundSamples& s, uchar type, short N) {
  SetDifferenceRange(s);
  Analysis.N = N;
  CompressType = type;
}

inline ushort CoderBase() {
  return CompressType == 0 ? ushort(Analysis.dmax - Analysis.dmin + 1) : ushort(Analysis.N + 1);
}

// Compresses `s` in blocks of `block` samples counted from its end. The type-1 symbol
// buffer holds `symbolRoom` entries (the codec hands the symbols over in pieces when a
// block has more).
// Requires: SetParameters for s; s not empty.
inline Stream CompressSound(const SoundSamples& s, std::size_t block, std::size_t symbolRoom = 8192) {
  Stream result;
  result.header.assign(TypeHeaderBytes(CompressType), 0xEE);
  SHeader = result.header.data();
  EncodeSetup(CoderBase());
  Words symbols(symbolRoom);
  DEncIn = symbols.data();
  DEncInSize = symbols.size();
  std::size_t end = s.size();  // samples [0, end) are still to be coded
  bool first = true;
  std::size_t limitFor = 0;
  ulong limit = 0;
  while (end > 0) {
    const std::size_t len = std::min(block, end);
    const bool last = len == end;
    ProcessStep = ushort(len);
    if (len != limitFor) limit = CompressWordLimit(ushort(limitFor = len));
    Words out(limit);
    DEncOut = out.data();
    DEncOutSize = out.size();
    CompressSST0(first, s.data() + (end - len), last);
    result.words.insert(result.words.end(), out.begin(), out.begin() + BlockSize);
    first = false;
    end -= len;
  }
  SHeader = nullptr;
  return result;
}

// Decompresses a stream, handing the decoder `chunk` words per call.
// Requires: CompressType and Analysis.N as for compression (the rebuilt analysis).
inline SoundSamples DecompressStream(Stream stream, std::size_t chunk) {
  SoundSamples samples;
  const Words& w = stream.words;
  if (w.size() < MinStreamWords) return samples;
  SHeader = stream.header.data();
  const ushort base = CompressType == 0
                          ? ushort(GetTypeHeaderField(SHeader, TypeHeaderMin) +
                                   GetTypeHeaderField(SHeader, TypeHeaderMax) + 1)
                          : ushort(Analysis.N + 1);
  DecodeSetup(base, w[w.size() - 2], w[w.size() - 1]);
  Words data(w.begin(), w.end() - 2);
  std::size_t end = data.size();
  bool first = true;
  std::size_t limitFor = 0;
  ulong limit = 0;
  while (end > 0) {
    const std::size_t len = std::min(chunk, end);
    const bool last = len == end;
    if (len != limitFor) limit = DecodeDigitLimit(base, ulong(limitFor = len));
    Words digits(limit);
    DEncIn = data.data() + (end - len);
    DEncOut = digits.data();
    DEncOutSize = digits.size();
    const ulong count = Decode(ushort(len), first, last);
    SoundSamples out(count + 1);
    DeCompressSST0(DEncOut, out.data(), ushort(count), first);
    samples.insert(samples.end(), out.begin(), out.begin() + BlockSize);
    first = false;
    end -= len;
  }
  SHeader = nullptr;
  return samples;
}

}  // namespace codec_fixture
