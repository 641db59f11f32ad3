// Cwave: an uncompressed PCM sound file in the RIFF WAVE format, both a RIFF chunk file and
// a sampled sound whose unit is a frame of PacketSize() bytes.
//
// The "fmt " body (integers little-endian), as read and as written:
//   0   2   tag        read into Tag; written 1 (PCM)
//   2   2   channels   read into Channels (must be 1 to 255); written Channels
//   4   4   rate       read into Rate (must be 1 to 65535); written Rate
//   8   4   bpersec    ignored; written Rate * PacketSize()
//   12  2   blckalign  ignored; written PacketSize()
//   14  2   bits       read into Bits (must be 1 to 255); written Bits
//
// A file written by Cwave (the canonical 44-byte header):
//   0 "RIFF" | 4 36 + data length | 8 "WAVE" | 12 "fmt " | 16 16 | 20 the body above
//   36 "data" | 40 data length = nSamples * PacketSize() | 44 the frames (no pad byte after)
// When reading, other chunks may stand before, between and after "fmt " and "data", but
// "fmt " comes before "data".
#pragma once

#include "general/cdef.h"
#include "sound/compress_header.h"
#include "sound/criff.h"
#include "sound/csamplesum.h"
#include "sound/csampledsound.h"
#include "sound/sound_file_buffers.h"

namespace quorel {

class Cwave : public Criff, public CSampledSound {
public:
  static constexpr std::int32_t FormatBodyLength = 16;
  static constexpr ulong CanonicalHeaderBytes = 44;
  static constexpr ushort PcmTag = 1;
  // The 16 bytes of a PCM format chunk's body; frame: the bytes of one frame.
  static void PutFormatBody(byte* body, unsigned channels, unsigned rate, unsigned bits, unsigned frame);
  // The most bytes of samples a WAVE file can hold: the RIFF length (36 + the data) is 32
  // bits. A file whose samples would go beyond it, or beyond the first 4 GiB of the file,
  // is refused as too large (error 4, TooLargeText), never cut to fit.
  static constexpr ulong MaxDataBytes = 0xFFFFFFFFu - 36;
  static const char TooLargeText[];

  // Opens an existing file read-only and reads its format. isWave 0: not a RIFF "WAVE" file.
  // isCorrectFormat() 0 with isWave 1: not a PCM format this program can use (then Bits,
  // nSamples and dataStart are 0).
  explicit Cwave(const char* fn);
  // Creates (replaces) fn as an empty PCM WAVE file with fmt's Channels, Rate and Bits.
  Cwave(const Scompress_header* fmt, const char* fn);
  // A created file: the format and the data length are written from the current fields;
  // then the RIFF length (Criff) and the file is closed.
  ~Cwave() override;

  // 1 exactly when the file is a RIFF "WAVE" file whose "fmt " says PCM (Tag 1) with values
  // that fit the fields, and a "data" chunk follows it.
  virtual char isCorrectFormat();
  // Reads `count` frames from frame `pos` into Buffer and returns it; Position = pos + count.
  // A request that runs past the end of the data is cut there.
  void* getSamples(ulong pos, ulong count) override;
  flag ReadAt(ulong pos, ulong count, void* into) override;
  // Writes `count` frames from inp at frame pos; Position = pos + count, nSamples at least that.
  void putSamples(ulong pos, ulong count, void* inp) override;
  // `count` frames at frame pos were written into the file's descriptor by another writer (the
  // engine's threads): the fields are left as putSamples leaves them, with the same refusal of
  // a sound too large for the format, and nothing is written.
  void PlacedSamples(ulong pos, ulong count);

  // Writes the 16-byte format body at the current position.
  void PutFormat();

  char isWave;
  ushort Tag;
  ulong dataStart;  // file offset of frame 0
  // The CRC-32 of the samples read, for the trailer of a compressed file: off until a caller
  // starts it (for a sound of one byte per frame).
  CSampleSum SampleSum;
  // Frames the "data" chunk's header declares. More than nSamples when the file ends
  // before the chunk does: then nSamples is what the file holds.
  ulong DeclaredSamples;

private:
  void ReadFormat();
  // True when the RIFF chunk, by its length, ends at or before `offset`.
  bool RiffEndsBy(FileOffset offset);
  // The file offset just past the frames.
  ulong DataEnd();
  // The fields for `count` frames written at frame pos; false (reported) when the format
  // cannot hold them.
  bool TakeSamples(ulong pos, ulong count);
  // The values in "fmt " fit the fields and a "data" chunk was found after it.
  char FormatFits;
  // Between getSamples / putSamples and the disk (see sound_file_buffers.h).
  CReadWindow Window;
  CWriteBehind Pending;
};

}  // namespace quorel
