/*
 * Holds a sound's format, its position and the one buffer its reads share; the sample access
 * methods here do nothing, leaving storage to derived classes.
 */
#include "sound/csampledsound.h"

#include "general/cmemory.h"

namespace quorel {

CSampledSound::CSampledSound()
    : Channels(0), Rate(0), nSamples(0), Bits(0), Position(0), Buffer(nullptr), BufLen(0) {}

CSampledSound::~CSampledSound() {
  if (Buffer) FreeMemory(Buffer);
}

void* CSampledSound::getSamples(ulong, ulong) { return nullptr; }
flag CSampledSound::ReadAt(ulong, ulong, void*) { return 0; }
void CSampledSound::putSamples(ulong, ulong, void*) {}
void CSampledSound::delSamples(ulong, ulong) {}

// 8 bits give 1 byte, 16 give 2, and 0 still gives 1, so PacketSize() is 0 only without channels.
uchar CSampledSound::SampleSize() { return uchar(Bits / 9 + 1); }

// A rate of 0 never reaches here for a file that was accepted; answer 0 rather than divide.
ushort CSampledSound::PlayTime() { return Rate ? ushort(nSamples / Rate) : 0; }

void CSampledSound::Play() {}

ushort CSampledSound::PacketSize() { return ushort(SampleSize() * Channels); }

void CSampledSound::Allocate(ulong len) {
  const unsigned long long n = static_cast<unsigned long long>(len) * FrameBytes();
  // The block only grows, and growing drops its contents; after a failed allocation, BufLen 0
  // makes the next call try again.
  if (BufLen < n) {
    if (Buffer) FreeMemory(Buffer);
    Buffer = GetMemory(static_cast<ulong>(n));
    BufLen = Buffer ? static_cast<ulong>(n) : 0;
  }
}

}  // namespace quorel
