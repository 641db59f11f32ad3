// The buffers of the sound file classes between their sample transfers and the disk. A job
// moves a few thousand bytes per step; reading and writing them one step at a time cost two
// or three system calls per step, more than the coding of the step itself. So:
// - reads go through a window of the file's data that is read WindowBytes at a time, forward
//   or backward as the requests go (the analysis reads a sound front to back, the
//   compression back to front);
// - consecutive writes are gathered and written BufferBytes at a time (more than a read: a
//   file system takes the pages of a longer write at a lower cost each).
// A caller that mixes the two on one file flushes the writes before it reads and forgets the
// window when it writes. Errors of the file layer are reported as before, when the system
// call that fails is made: a write that fails is reported when its buffer is written out,
// at the latest when the file is closed (the destructor of the owning class flushes first).
#pragma once

#include "general/cdef.h"

namespace quorel {

class Cfile;

class CReadWindow {
public:
  static constexpr ulong WindowBytes = 1u << 16;

  CReadWindow() = default;
  ~CReadWindow();
  CReadWindow(const CReadWindow&) = delete;
  CReadWindow& operator=(const CReadWindow&) = delete;

  // Copies `bytes` bytes from file offset `offset` of `file` to `into`, from the window when
  // it holds them, else after reading the window around them. The window only ever holds
  // bytes of [dataStart, dataEnd), the data the file's header says it has; a request outside
  // it, or larger than the window, is read directly.
  void Read(Cfile& file, ulong offset, void* into, ulong bytes, ulong dataStart, ulong dataEnd);
  // The file is about to change: nothing is served from the window any more.
  void Forget() { Valid = 0; }

private:
  byte* Data = nullptr;  // WindowBytes, from GetMemory on first use
  ulong Start = 0;       // file offset of Data[0]
  ulong Size = 0;        // bytes held
  flag Valid = 0;
};

class CWriteBehind {
public:
  static constexpr ulong BufferBytes = 1u << 18;

  CWriteBehind() = default;
  ~CWriteBehind();  // Requires: Flush was called (the owner flushes in its destructor).
  CWriteBehind(const CWriteBehind&) = delete;
  CWriteBehind& operator=(const CWriteBehind&) = delete;

  // Writes `bytes` bytes from `from` at file offset `offset`: gathered with the writes just
  // before it when it continues them, else after writing those out.
  void Write(Cfile& file, ulong offset, const void* from, ulong bytes);
  // Writes out what is gathered.
  void Flush(Cfile& file);

private:
  byte* Data = nullptr;  // BufferBytes, from GetMemory on first use
  ulong Start = 0;       // file offset of Data[0]
  ulong Size = 0;        // bytes gathered
};

}  // namespace quorel
