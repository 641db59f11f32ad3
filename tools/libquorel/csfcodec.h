// The C library's way into the sound files and the engine: the one header of the library that
// stands for them, so that the rest of it knows neither. A failure is told as the reason the
// program itself records (general/creason.h), which the C door turns into a status and a text.
#pragma once

#include "general/creason.h"
#include "sound/csftrailer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorel {

class CCompressEngine;
class CCompressedSound;

// One compressed sound file being decoded front to back, block by block.
class CsfDecoding {
public:
  CsfDecoding();
  ~CsfDecoding();
  CsfDecoding(const CsfDecoding&) = delete;
  CsfDecoding& operator=(const CsfDecoding&) = delete;

  // Opens path (a regular file), or reads the regular file the caller holds open as fd through
  // a view of its own (the caller may close fd afterwards), and reads its headers. False with
  // why when it is no compressed sound the engine takes.
  bool Open(const char* path, FailureReason& why);
  bool Open(int fd, FailureReason& why);

  // The sound's attributes, from the headers. Requires: a successful Open.
  unsigned Rate() const;
  unsigned Bits() const;
  unsigned Channels() const;
  unsigned CompressionType() const;
  // The file carries an intact trailer: decoding to its end checks the samples against it.
  bool HasCheck() const { return Checked; }

  // Starts decoding again at the first sample. False with why when the stream cannot be set up.
  // Requires: a successful Open.
  bool Restart(FailureReason& why);
  // The next block of samples: *samples and *count (0 at the end), valid until the next call.
  // False with why when the stream does not decode, or (at the end) its samples do not match the
  // file's check; the decoding then needs a Restart.
  bool NextBlock(const unsigned char** samples, std::size_t* count, FailureReason& why);

private:
  // The checks of a sound just opened.
  bool Opened(FailureReason& why);

  std::unique_ptr<CCompressEngine> Engine;
  std::unique_ptr<CCompressedSound> Sound;
  bool Running = false;  // between a Restart and the last block
  bool Ended = false;
  bool Checked = false;  // an intact trailer
  SCsfTrailer Trailer;
  std::uint64_t Decoded = 0;  // samples since the Restart, and their CRC-32
  std::uint32_t DecodedCrc = 0;
};

// Encodes `count` samples of `bits` bits at `rate` samples per second as a whole ".csf" file
// into the empty regular file csf, a descriptor open for reading and writing: the stream, then
// (withTrailer) the trailer csf writes, whose original file is the WAVE file of the samples that
// decompressing writes. False with why when the sound cannot be encoded or the file written.
// Requires: rate is 1 to MaxRate.
bool EncodeSound(const unsigned char* samples, std::uint64_t count, unsigned rate, unsigned bits,
                 bool withTrailer, int csf, FailureReason& why);

// The number of samples a sound of `count` samples may have at most in the format.
constexpr std::uint64_t MaxEncodedSamples = 0xFFFFFFFFu;
// The format keeps the rate in 16 bits.
constexpr unsigned MaxRate = 0xFFFF;

}  // namespace quorel
