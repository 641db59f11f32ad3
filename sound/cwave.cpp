#include "sound/cwave.h"

#include "general/cerror.h"
#include "general/creason.h"
#include "sound_file_io.h"

#include <algorithm>
#include <cstring>

namespace quorel {

namespace {
constexpr char WaveForm[4] = {'W', 'A', 'V', 'E'};
constexpr char FormatName[4] = {'f', 'm', 't', ' '};
constexpr char DataName[4] = {'d', 'a', 't', 'a'};

// What the fields can hold: Channels and Bits are 8-bit, Rate 16-bit.
constexpr ulong MaxChannels = 255;
constexpr ulong MaxRate = 65535;
constexpr ulong MaxBits = 255;

// Offsets in the "fmt " body.
constexpr int TagAt = 0, ChannelsAt = 2, RateAt = 4, BytesPerSecondAt = 8, BlockAlignAt = 12, BitsAt = 14;
// Offsets of the first 4 GiB: where every sample of a WAVE file must lie.
constexpr FileOffset LastWaveOffset = 0xFFFFFFFFu;
}  // namespace

const char Cwave::TooLargeText[] = "Cwave::Cwave\nToo large for a WAVE file";

Cwave::Cwave(const char* fn) : Criff(fn), isWave(0), Tag(0), dataStart(0), DeclaredSamples(0), FormatFits(0) {
  if (Unusable) {
    if (NewFile) SignalError(1, "Cwave::Cwave");  // empty file; a failed open is reported
    return;
  }
  if (std::memcmp(RiffName, WaveForm, sizeof WaveForm) != 0) return;
  isWave = 1;
  ReadFormat();
  if (!isCorrectFormat()) {
    Bits = 0;
    nSamples = 0;
    dataStart = 0;
  }
}

bool Cwave::RiffEndsBy(FileOffset offset) {
  const FileOffset was = GetPosition();
  byte size[4] = {};
  SetPosition(4);  // the RIFF chunk's length, after its name
  Get(size, sizeof size);
  SetPosition(was);
  return ErrorNumber == -1 && HeaderBytes + FileOffset(GetLE32(size)) <= offset;
}

void Cwave::ReadFormat() {
  if (!Find(FormatName)) return;  // no "fmt ": Tag stays 0
  // Only what the chunk and the file hold is read; the rest of the body reads as 0.
  const FileOffset bodyStart = BlockStart + HeaderBytes;
  const FileOffset inFile = Length > bodyStart ? Length - bodyStart : 0;
  const FileOffset inChunk = CurBlock.length > 0 ? FileOffset(CurBlock.length) : 0;
  const ulong available = ulong(std::min({inChunk, inFile, FileOffset(FormatBodyLength)}));
  byte body[FormatBodyLength] = {};
  SetPosition(bodyStart);
  Get(body, ushort(available));

  Tag = GetLE16(body + TagAt);
  const ulong channels = GetLE16(body + ChannelsAt);
  const ulong rate = GetLE32(body + RateAt);
  const ulong bits = GetLE16(body + BitsAt);
  Channels = uchar(channels);
  Rate = ushort(rate);
  if (Tag != PcmTag) return;

  const bool fits = available == ulong(FormatBodyLength) && channels >= 1 && channels <= MaxChannels &&
                    rate >= 1 && rate <= MaxRate && bits >= 1 && bits <= MaxBits;
  if (!fits || !Find(DataName)) return;
  const FileOffset start = BlockStart + HeaderBytes;
  // The length is taken as unsigned, as writers that never came back to fill it in leave
  // 0xFFFFFFFF.
  const FileOffset declared = std::uint32_t(CurBlock.length);
  const FileOffset dataInFile = Length > start ? Length - start : 0;
  // A file beyond 4 GiB whose chunk has no true length, or whose samples would lie beyond
  // 4 GiB, holds more than a WAVE file can describe: refused, never taken modulo 2^32.
  const bool unknownLength = declared == 0xFFFFFFFFu && Length > LastWaveOffset;
  // Nor is a length that wrapped modulo 2^32 (a recording of 4 GiB or more written with 32-bit
  // sizes) taken for the sound: a data chunk that is the last chunk by the RIFF size, yet
  // followed by 4 GiB or more of bytes, holds more than it says.
  const bool wrappedLength = dataInFile > LastWaveOffset && RiffEndsBy(start + declared + (declared & 1));
  const FileOffset dataLength = std::min(declared, dataInFile);
  if (unknownLength || wrappedLength || start + dataLength > LastWaveOffset || dataLength > MaxDataBytes) {
    SignalError(4, TooLargeText);
    RecordFailure(TooLargeReason(unknownLength || wrappedLength ? dataInFile : dataLength, MaxDataBytes));
    return;
  }
  Bits = uchar(bits);
  dataStart = ulong(start);
  // A "data" length beyond the end of the file (a cut-off recording) is clamped to what
  // the file holds; DeclaredSamples keeps what the header said. A true length followed by
  // more bytes is read as the chunk says.
  DeclaredSamples = ulong(declared / PacketSize());  // PacketSize() >= 1: Channels >= 1
  nSamples = ulong(dataLength / PacketSize());
  FormatFits = 1;
}

Cwave::Cwave(const Scompress_header* fmt, const char* fn)
    : Criff(fn, "WAVE"), isWave(0), Tag(0), dataStart(0), DeclaredSamples(0), FormatFits(0) {
  if (Unusable) {
    SignalError(1, "Cwave::Cwave");
    return;
  }
  Channels = fmt->Channels;
  Rate = fmt->Rate;
  Bits = fmt->Bits;
  Tag = PcmTag;
  nSamples = 0;
  isWave = 1;
  FormatFits = 1;
  Sriff_block format = {{'f', 'm', 't', ' '}, FormatBodyLength};
  AddBlock(&format);
  PutFormat();
  // The data length is provisional until the destructor.
  Sriff_block data = {{'d', 'a', 't', 'a'}, FormatBodyLength};
  AddBlock(&data);
  dataStart = ulong(GetPosition());
}

Cwave::~Cwave() {
  Pending.Flush(*this);
  if (!NewFile || Unusable) return;
  Criff::Rewind();
  if (Find(FormatName)) {
    SetPosition(BlockStart + HeaderBytes);
    PutFormat();
  }
  if (Find(DataName)) {
    const unsigned long long bytes = static_cast<unsigned long long>(nSamples) * PacketSize();
    CurBlock.length = std::int32_t(std::uint32_t(bytes));
    ChangeBlock(&CurBlock);
  }
}

char Cwave::isCorrectFormat() { return Tag == PcmTag && isWave && FormatFits; }

void Cwave::PutFormat() {
  if (Tag != PcmTag) SignalError(2, "Cwave::PutFormat");
  byte body[FormatBodyLength];
  PutFormatBody(body, Channels, Rate, Bits, PacketSize());
  Put(body, sizeof body);
}

void Cwave::PutFormatBody(byte* body, unsigned channels, unsigned rate, unsigned bits, unsigned frame) {
  PutLE16(body + TagAt, PcmTag);
  PutLE16(body + ChannelsAt, ushort(channels));
  PutLE32(body + RateAt, rate);
  PutLE32(body + BytesPerSecondAt, ulong(rate) * frame);
  PutLE16(body + BlockAlignAt, ushort(frame));
  PutLE16(body + BitsAt, ushort(bits));
}

ulong Cwave::DataEnd() { return ulong(dataStart + static_cast<unsigned long long>(nSamples) * PacketSize()); }

void* Cwave::getSamples(ulong pos, ulong count) {
  const ulong present = pos < nSamples ? nSamples - pos : 0;
  if (count > present) count = present;
  Allocate(count ? count : 1);  // never a null block, also for an empty request
  const ulong offset = ulong(dataStart + static_cast<unsigned long long>(pos) * PacketSize());
  Position = pos + count;
  Pending.Flush(*this);
  if (Buffer) Window.Read(*this, offset, Buffer, count * PacketSize(), dataStart, DataEnd());
  if (SampleSum.Active() && Buffer) SampleSum.Read(pos, count, Buffer);
  return Buffer;
}

flag Cwave::ReadAt(ulong pos, ulong count, void* into) {
  if (Descriptor == -1 || pos > nSamples || count > nSamples - pos) return 0;
  const unsigned long long bytes = static_cast<unsigned long long>(count) * PacketSize();
  if (!ReadAtOffset(Descriptor, dataStart + static_cast<unsigned long long>(pos) * PacketSize(), into, bytes))
    return 0;
  if (SampleSum.Active()) SampleSum.Read(pos, count, into);
  return 1;
}

bool Cwave::TakeSamples(ulong pos, ulong count) {
  // A sound longer than a WAVE file can hold (a damaged compressed file can decode to any
  // length) fails here rather than wrap its lengths and offsets around.
  const unsigned long long end = (static_cast<unsigned long long>(pos) + count) * PacketSize();
  if (end > MaxDataBytes) {
    SignalError(4, TooLargeText);
    RecordFailure(TooLargeReason(end, MaxDataBytes, FailurePart::Decoded));
    return false;
  }
  if (pos > nSamples) SignalError(4, "Cwave::putSamples()");
  Position = pos + count;
  if (nSamples < Position) nSamples = Position;
  Window.Forget();
  return true;
}

void Cwave::putSamples(ulong pos, ulong count, void* inp) {
  if (!TakeSamples(pos, count)) return;
  const ulong bytes = PacketSize() * count;
  const ulong offset = ulong(dataStart + static_cast<unsigned long long>(pos) * PacketSize());
  Pending.Write(*this, offset, inp, bytes);
}

void Cwave::PlacedSamples(ulong pos, ulong count) {
  if (!TakeSamples(pos, count)) return;
  // The RIFF length is the file's, as the writes so far made it.
  const FileOffset end = dataStart + FileOffset(Position) * PacketSize();
  if (end > Length) Length = end;
}

}  // namespace quorel
