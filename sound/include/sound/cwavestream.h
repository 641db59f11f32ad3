// CWaveStream: a WAVE file written front to back into a stream (a pipe, standard output) as
// its samples are decoded. Nothing in a stream can be rewritten, so the header goes first and
// whole: the count of samples must be known before the first one. Then the samples, then the
// bytes that follow them.
#pragma once

#include "general/cdef.h"

#include <cstddef>
#include <vector>

namespace quorel {

class CWaveStream {
public:
  // Writes `header` (the bytes before the first sample) into fd at once. A failure is
  // reported as every write's is (see Failed).
  CWaveStream(int fd, const std::vector<byte>& header);
  CWaveStream(const CWaveStream&) = delete;
  CWaveStream& operator=(const CWaveStream&) = delete;

  // Appends `count` samples of one byte, gathered into long writes.
  void AppendSamples(const void* samples, ulong count);
  // `count` samples went into fd after the header, written by another (the engine's writer,
  // for a job whose samples it writes all of): counted, not written.
  void PlacedSamples(ulong count);
  // Appends the bytes that follow the samples and writes out what is gathered; once only
  // (a second call does nothing).
  void Finish(const std::vector<byte>& after);

  // The bytes that went into the stream, whoever wrote them.
  unsigned long long Bytes() const { return Total; }
  // A write failed: error 1 was signalled and the failure recorded (CannotWrite with the
  // errno, EPIPE when the reader went away); nothing more is written.
  bool Failed() const { return Error != 0; }
  int FailedWith() const { return Error; }

private:
  void Write(const byte* data, std::size_t bytes);
  void Flush();

  int Fd;
  std::vector<byte> Gathered;
  unsigned long long Total = 0;
  int Error = 0;
  bool Finished = false;
};

// The header Cwave writes for a PCM file of `samples` frames: the canonical 44 bytes.
std::vector<byte> CanonicalWaveHeader(unsigned channels, unsigned rate, unsigned bits,
                                      unsigned long long samples);

}  // namespace quorel
