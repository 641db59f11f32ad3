// CSampledSound: a sound as a numbered sequence of equal-sized units with one transfer
// buffer. In a WAVE file a unit is a frame; in a compressed sound file a unit is one
// 2-byte word of compressed data.
//
// Transfer contract, which the engine and the job layer rely on:
// - getSamples(pos, count) reads `count` units from unit `pos` into Buffer and returns
//   Buffer; afterwards Position is pos + count. The block stays valid until the next
//   getSamples of the same object. Callers keep pos + count within nSamples.
// - putSamples(pos, count, inp) writes `count` units from inp at unit pos; afterwards
//   Position is pos + count and nSamples is at least Position.
// - One call moves at most 65535 bytes.
#pragma once

#include "general/cdef.h"

namespace quorel {

class CSampledSound {
public:
  CSampledSound();
  ~CSampledSound();  // not virtual: never destroyed through this type
  CSampledSound(const CSampledSound&) = delete;
  CSampledSound& operator=(const CSampledSound&) = delete;

  virtual void* getSamples(ulong pos, ulong count);
  // Copies `count` units from unit `pos` into `into`, leaving Buffer and Position alone;
  // several threads may call it at once while no other call runs on the object. False when
  // the units are not all there or the read fails: nothing is reported then, and the
  // caller reads them through getSamples instead, which reports why. The base class has
  // no such reads and always answers false.
  virtual flag ReadAt(ulong pos, ulong count, void* into);
  virtual void putSamples(ulong pos, ulong count, void* inp);
  virtual void delSamples(ulong pos, ulong count);
  virtual uchar SampleSize();  // bytes of one sample of one channel
  virtual ushort PlayTime();   // whole seconds
  virtual void Play();
  virtual ushort PacketSize();  // bytes of one frame

  // Grows Buffer to hold `len` frames of the sampled sound; contents are not kept.
  void Allocate(ulong len);

  uchar Channels;
  ushort Rate;
  ulong nSamples;
  uchar Bits;
  ulong Position;
  void* Buffer;
  ulong BufLen;

protected:
  // The frame size from Bits and Channels alone, whatever a derived class's
  // SampleSize() means.
  ulong FrameBytes() const { return ulong(Bits / 9 + 1) * Channels; }
};

}  // namespace quorel
