// CCompressedSound: the ".csf" file, both a file and a sampled sound whose unit is one 2-byte
// word of compressed data. Channels, Rate and Bits describe the uncompressed sound.
//
// Layout (integers little-endian, fields without gaps):
//   0   3   "csf"
//   3   1   format version (FormatVersion, 10)
//   4   1   compression type (CompressType)
//   5   1   channels of the uncompressed sound
//   6   2   samples per second
//   8   1   bits per sample
//   9   4   nSamples: the number of data words after the type header
//   13  4   Compression, an IEEE 754 single-precision float
//   17  6 or 8   type header: 6 bytes for type 0, 8 for type 1 (none for another type)
//   23 or 25     the data words, 2 * nSamples bytes
//   then, in files this program writes, the trailer (csftrailer.h); readers of the stream
//   stop before it
// What the type header and the words mean belongs to the compression engine.
#pragma once

#include "general/cdef.h"
#include "sound/compress_header.h"
#include "sound/csampledsound.h"
#include "general/file.h"
#include "sound/csftrailer.h"
#include "sound/sound_file_buffers.h"

#include <vector>

namespace quorel {

class CCompressedSound : public Cfile, public CSampledSound {
public:
  static constexpr uchar FormatVersion = 10;
  static constexpr ulong MainHeaderBytes = 17;
  static constexpr ulong WordBytes = 2;

  // Opens an existing file read-only and reads its headers. isCompressedSound 0: no "csf"
  // signature. A damaged header (a type header or data words beyond the end of the file, a
  // Compression that is not a finite number) is reported with code 1; then nSamples counts
  // only the words the file holds.
  explicit CCompressedSound(const char* fn);
  // Creates (replaces) fn and writes provisional headers from MHeader (nSamples 0, a zero
  // type header).
  CCompressedSound(const Scompress_header* MHeader, const char* fn);
  // The same over a regular file that the caller holds open as fd, read or written through a
  // view of it (Cfile(int, const char*)): for a file without a name to open, such as one in
  // memory. The writer requires an empty file open for writing. `name` stands for the file in
  // reports only.
  CCompressedSound(int fd, const char* name);
  CCompressedSound(const Scompress_header* MHeader, int fd, const char* name);
  // A created file, or one given a type header: writes nSamples, Compression and the type
  // header; then closes (and removes the file if Delete was called).
  ~CCompressedSound() override;

  // Copies Channels, Rate, nSamples, Bits, Type (as CompressType) and Compression; writes
  // nothing.
  void setHeader(const Scompress_header* MainHeader);
  // The type header of the finished compression: 6 bytes (type 0) or 8 (type 1) are copied
  // from hdr; the destructor writes them.
  virtual void setCHeader(const void* hdr);
  // Reads data words from word pos into Buffer and returns it; a request is cut at the end of
  // the data. Position = pos + the words read.
  void* getSamples(ulong pos, ulong count) override;
  flag ReadAt(ulong pos, ulong count, void* into) override;
  // Writes data words from inp at word pos; Position = pos + count, nSamples at least that.
  void putSamples(ulong pos, ulong count, void* inp) override;
  // Writes the trailer's bytes right after the data words written so far. Requires: the last
  // data word has been written.
  void AppendTrailer(const std::vector<byte>& trailer);
  // The trailer after the data words of an opened file (see ReadTrailer in csftrailer.h).
  TrailerState ReadTrailer(SCsfTrailer& trailer);
  // A compressed file is played by decompressing it first: this is a fatal misuse.
  void Play() override;

// WATCHOUT: these two are deliberately not overrides. Called on a CCompressedSound they give
// the size of a data word; through the CSampledSound view of the same object (and in
// Allocate) they keep giving the size of a sample and a frame of the uncompressed sound.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
  virtual uchar SampleSize() const;   // 2
  virtual ushort PacketSize() const;  // 2, the bytes of one data word
#pragma GCC diagnostic pop

  static uchar Version();  // FormatVersion: written, and the newest read without a warning
  // The bytes of the type header of a compression type; 0 for an unknown type.
  static ulong TypeHeaderBytes(uchar type);

  char isCompressedSound = 0;
  uchar CompressType = DigitType;
  float Compression = 0.0f;
  void* CHeader = nullptr;  // the type header (GetMemory), or null
  ulong dataStart = 0;      // file offset of the first data word

private:
  void OpenForReading();
  void ReadHeaders();
  void WriteHeaders(const Scompress_header* MHeader);
  void GrowBuffer(ulong bytes);
  // 1 once a constructor stopped early: nothing is written at destruction.
  char Unusable = 0;
  // Between getSamples / putSamples and the disk (see sound_file_buffers.h).
  CReadWindow Window;
  CWriteBehind Pending;
};

}  // namespace quorel
