// CRestoredWave: the original WAVE file of a compressed sound whose trailer kept the file's
// other bytes, written back byte for byte: the kept header, the samples as they are
// decoded, then the kept bytes that followed the samples.
#pragma once

#include "general/cdef.h"
#include "general/file.h"
#include "sound/sound_file_buffers.h"

#include <vector>

namespace quorel {

class CRestoredWave : public Cfile {
public:
  // Creates (replaces) fn and writes `header`. A failure is reported as by Cfile.
  CRestoredWave(const char* fn, const std::vector<byte>& header);
  // Writes out what is gathered, then closes (and removes the file if Delete was called).
  ~CRestoredWave() override;

  // Appends `count` samples of one byte.
  void AppendSamples(const void* samples, ulong count);
  // `count` samples were written after the ones before by another writer (the engine's
  // threads, through Descriptor at DataStart() + Samples): counted, not written.
  void PlacedSamples(ulong count);
  // The file offset of the first sample: the header's length.
  unsigned long long DataStart() const { return Start; }
  // Appends the bytes that followed the samples. Requires: the last samples are appended.
  void Finish(const std::vector<byte>& after);

  unsigned long long Samples = 0;  // appended so far

private:
  unsigned long long Written;  // file offset where the next byte goes
  unsigned long long Start;    // file offset of the first sample
  CWriteBehind Pending;
};

}  // namespace quorel
