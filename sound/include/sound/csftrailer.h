// The trailer of a ".csf" file: what this program writes after the data words, where every
// reader of the stream stops. It lets a reader check the samples it decoded and give back the
// original WAVE file byte for byte. Layout (integers little-endian, CRC-32 as zlib's crc32):
//   0    4  "CSFT"
//   4    1  trailer version (TrailerVersion, 1)
//   5    1  how the original file's other bytes are kept: 0 not kept, 1 as they are, 2 deflated
//   6    8  n: the number of samples
//   14   4  CRC-32 of the n samples
//   18   8  H: the original file's bytes before its first sample (its header)
//   26   8  A: the original file's bytes after its last sample (a pad byte, chunks, leftovers)
//   34   4  CRC-32 of the whole original file, H + n + A bytes
//   38   4  L: the bytes stored for the H and A bytes (0 when they are not kept)
//   42   L  the H bytes then the A bytes, as they are or as one zlib stream
//   42+L 4  the trailer's length, 50 + L: from its signature to its very end
//   46+L 4  CRC-32 of the trailer's bytes before this field
// A reader finds it from the end of the file: the last 8 bytes give its length and its check,
// and it must begin exactly where the data words end. Everything in it is untrusted input.
#pragma once

#include "general/cdef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorel {

struct SCsfTrailer {
  static constexpr uchar TrailerVersion = 1;
  static constexpr ulong FixedBytes = 50;  // a trailer without kept bytes
  // The most of the original file's other bytes a trailer keeps; past it they are not kept.
  static constexpr std::uint64_t KeepLimit = 1u << 20;
  enum Keeping : uchar { NotKept = 0, KeptRaw = 1, KeptDeflated = 2 };

  std::uint64_t Samples = 0;
  std::uint32_t SampleCrc = 0;
  std::uint64_t HeaderBytes = 0;  // H
  std::uint64_t AfterBytes = 0;   // A
  std::uint32_t FileCrc = 0;
  uchar Keep = NotKept;
  std::vector<byte> Header;  // the H bytes, when kept
  std::vector<byte> After;   // the A bytes, when kept

  // The trailer's bytes: the kept bytes deflated when that is smaller.
  std::vector<byte> Encode() const;

  // Compressing: takes the original file's other bytes from the WAVE file open at fd (length
  // fileLength, `samples` samples of one byte from dataStart), keeping them when they fit
  // KeepLimit. False when they cannot be read.
  bool TakeOriginal(int fd, std::uint64_t fileLength, std::uint64_t dataStart, std::uint64_t samples);
  // The same for an original whose other bytes are at hand: `header` before its `samples`
  // samples and `after` them (for samples that come without a file, the WAVE file this program
  // writes for them).
  void TakeOriginal(std::vector<byte> header, std::vector<byte> after, std::uint64_t samples);
  // Then, with the CRC-32 of the samples: SampleCrc and FileCrc.
  void SetSampleCrc(std::uint32_t crc);

private:
  std::uint32_t HeaderCrc = 0, AfterCrc = 0;
};

enum class TrailerState : uchar {
  None,       // nothing after the data words
  Intact,     // a trailer whose own check holds, where the data words end
  Misplaced,  // an intact trailer, but the data words do not end where it begins
  Damaged,    // bytes after the data words that are no intact trailer
};

// Reads the trailer of the file open at fd (length fileLength) whose data words end at
// dataEnd. Intact: `trailer` is filled, and its kept bytes are in Header and After.
TrailerState ReadTrailer(int fd, std::uint64_t fileLength, std::uint64_t dataEnd, SCsfTrailer& trailer);

// Whether the kept header of an intact trailer describes exactly its samples in a sound of
// `rate` and `bits`: a RIFF WAVE header whose "fmt " is PCM, mono, of that rate and size,
// and whose "data" chunk begins where the header ends and holds the n samples (or claims
// more, in a file that ended inside it).
bool HeaderDescribesSamples(const SCsfTrailer& trailer, unsigned rate, unsigned bits);

// The CRC-32 of `bytes` bytes of the file open at fd from `offset`, read in pieces on up to
// `threads` threads (combined with crc32_combine). False when they cannot all be read.
bool FileRangeCrc(int fd, std::uint64_t offset, std::uint64_t bytes, int threads, std::uint32_t& crc);
// The CRC-32 of zlib's crc32 (summed by libdeflate, much faster) and zlib's crc32_combine, so
// that callers need neither header.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::uint64_t bytes);
std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes);

// The names of the chunks of a kept header and of the bytes after the samples, in file order
// ("RIFF" and "data" left out; "bytes after" for what follows the last whole chunk).
std::vector<std::string> KeptChunkNames(const SCsfTrailer& trailer);

}  // namespace quorel
