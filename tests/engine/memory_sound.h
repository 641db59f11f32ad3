// MemorySound: a sampled sound held in memory, for driving the engine without files.
// Its units are 1-byte samples (an 8-bit sound) or 2-byte data words (a compressed
// sound's view). getSamples hands out a block of exactly the size asked for, so that the
// sanitizers catch any read past it, and records where each block started.
#pragma once

#include "general/cmemory.h"
#include "sound/csampledsound.h"

#include <cstring>
#include <vector>

namespace quorel {

class MemorySound : public CSampledSound {
public:
  // An 8-bit sound of the given samples.
  explicit MemorySound(std::vector<uchar> samples, uchar channels = 1, uchar bits = 8, ushort rate = 11025)
      : UnitBytes(1), Data(std::move(samples)) {
    Setup(channels, bits, rate, ulong(Data.size()));
  }

  // The data words of a compressed sound, whose attributes describe the uncompressed one.
  static MemorySound Words(const std::vector<ushort>& words, uchar channels = 1, uchar bits = 8,
                           ushort rate = 11025) {
    MemorySound s(channels, bits, rate);
    s.UnitBytes = 2;
    s.Data.resize(words.size() * 2);
    for (std::size_t i = 0; i < words.size(); ++i) {
      s.Data[2 * i] = uchar(words[i]);
      s.Data[2 * i + 1] = uchar(words[i] >> 8);
    }
    s.nSamples = ulong(words.size());
    return s;
  }

  MemorySound(MemorySound&& other) noexcept
      : UnitBytes(other.UnitBytes),
        Positional(other.Positional),
        Data(std::move(other.Data)),
        Reads(std::move(other.Reads)) {
    Setup(other.Channels, other.Bits, other.Rate, other.nSamples);
  }

  // A request is cut at the end of the data, as the sound files do.
  void* getSamples(ulong pos, ulong count) override {
    Reads.push_back({pos, count});
    if (pos > nSamples) pos = nSamples;
    if (count > nSamples - pos) count = nSamples - pos;
    Position = pos + count;
    const ulong bytes = count * UnitBytes;
    if (Buffer) FreeMemory(Buffer);
    Buffer = GetMemory(bytes);
    BufLen = bytes;
    if (bytes) std::memcpy(Buffer, Data.data() + std::size_t(pos) * UnitBytes, bytes);
    return Buffer;
  }

  // With Positional set, the sound answers positional reads from any thread, as a file does;
  // else it has none and the engine reads through getSamples.
  flag ReadAt(ulong pos, ulong count, void* into) override {
    if (!Positional || pos > nSamples || count > nSamples - pos) return 0;
    std::memcpy(into, Data.data() + std::size_t(pos) * UnitBytes, std::size_t(count) * UnitBytes);
    return 1;
  }

  void putSamples(ulong pos, ulong count, void* inp) override {
    const std::size_t end = std::size_t(pos + count) * UnitBytes;
    if (Data.size() < end) Data.resize(end);
    std::memcpy(Data.data() + std::size_t(pos) * UnitBytes, inp, std::size_t(count) * UnitBytes);
    Position = pos + count;
    if (nSamples < Position) nSamples = Position;
  }

  std::vector<ushort> WordsHeld() const {
    std::vector<ushort> w(Data.size() / 2);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = ushort(Data[2 * i] | (Data[2 * i + 1] << 8));
    return w;
  }

  struct Read {
    ulong pos;
    ulong count;
    bool operator==(const Read&) const = default;
  };

  ulong UnitBytes;
  bool Positional = false;
  std::vector<uchar> Data;
  std::vector<Read> Reads;

private:
  MemorySound(uchar channels, uchar bits, ushort rate) : UnitBytes(1) { Setup(channels, bits, rate, 0); }
  void Setup(uchar channels, uchar bits, ushort rate, ulong units) {
    Channels = channels;
    Bits = bits;
    Rate = rate;
    nSamples = units;
  }
};

}  // namespace quorel
