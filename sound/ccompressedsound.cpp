/*
 * Reads and writes a compressed sound file: a main header, a second header whose size depends on
 * the compression type, the data words and an optional trailer. Opening for reading ends in
 * ReadHeaders, which cuts the word count down to what the file holds. Opening for writing puts
 * provisional headers, which the destructor overwrites with the final values. In between, data is
 * addressed by word position counted from dataStart. getSamples reads through Window and
 * putSamples writes through Pending, so each flushes or forgets the other's buffer first.
 */
#include "sound/ccompressedsound.h"

#include "general/cerror.h"
#include "general/cmemory.h"
#include "general/creason.h"
#include "sound_file_io.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quorel {

namespace {
constexpr char Signature[3] = {'c', 's', 'f'};
constexpr char Originator[] = "CCompressedSound::CCompressedSound";

// Offsets in the main header.
constexpr int VersionAt = 3, TypeAt = 4, ChannelsAt = 5, RateAt = 6, BitsAt = 8, WordsAt = 9,
              CompressionAt = 13;

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "Compression is stored as an IEEE 754 single-precision float");

// Goes through memcpy because reading a float through an integer pointer is undefined in C++. For
// example, 1.0f gives 0x3F800000.
ulong FloatBits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

float BitsFloat(ulong bits) {
  const std::uint32_t b = bits;
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}
}  // namespace

CCompressedSound::CCompressedSound(const char* fn) : Cfile(fn) { OpenForReading(); }

CCompressedSound::CCompressedSound(int fd, const char* name) : Cfile(fd, name) { OpenForReading(); }

void CCompressedSound::OpenForReading() {
  if (Descriptor == -1) {  // reported by Cfile
    Unusable = 1;
    return;
  }
  // A new file has no headers to read. Unusable also keeps the destructor from writing any into
  // it.
  if (NewFile) {
    SignalError(1, Originator);
    Unusable = 1;
    return;
  }
  ReadHeaders();
}

void CCompressedSound::ReadHeaders() {
  byte header[MainHeaderBytes] = {};
  Get(header, sizeof Signature);
  if (std::memcmp(header, Signature, sizeof Signature) != 0) return;  // the caller rejects it
  isCompressedSound = 1;
  Get(header + sizeof Signature, ushort(MainHeaderBytes - sizeof Signature));
  // A newer version only warns: the fields are still read by the layout known here.
  if (header[VersionAt] > Version()) {
    RecordWarningReason(Reason(FailureCause::NewerVersion));
    warning(2, "Occured in CCompressedSound constructor\nThis version is too old");
  }
  CompressType = header[TypeAt];
  Channels = header[ChannelsAt];
  Rate = GetLE16(header + RateAt);
  Bits = header[BitsAt];
  nSamples = GetLE32(header + WordsAt);
  Compression = BitsFloat(GetLE32(header + CompressionAt));

  const ulong typeHeaderBytes = TypeHeaderBytes(CompressType);
  if (typeHeaderBytes) {
    CHeader = Get(ushort(typeHeaderBytes));
  } else {
    SignalError(3, Originator);
    RecordFailure(UnknownCompressionType(CompressType));
  }
  dataStart = MainHeaderBytes + typeHeaderBytes;

  // The header's counts are checked against what the file really holds.
  const FileOffset wordsInFile = Length > dataStart ? (Length - dataStart) / WordBytes : 0;
  // The division has dropped an incomplete last word. If the header claims 1000 words and 600 are
  // there, nSamples becomes 600, so later reads stay inside the file. Fewer words than the file
  // has room for is no error, as a trailer may follow them.
  if (nSamples > wordsInFile) {
    SignalError(1, "CCompressedSound::CCompressedSound\nData words beyond the end of the file");
    RecordFailure(Reason(FailureCause::CutShort, FailurePart::Data));
    nSamples = ulong(wordsInFile);
  }
  if (!std::isfinite(Compression)) {
    SignalError(1, "CCompressedSound::CCompressedSound\nCompression is not a finite number");
    RecordFailure(Reason(FailureCause::Damaged, FailurePart::Ratio));
    Compression = 0.0f;
  }
  // A sound of no rate or no sample size cannot be decompressed into a readable WAVE file.
  if (Rate == 0 || Bits == 0) {
    SignalError(1, "CCompressedSound::CCompressedSound\nNo sample rate or no sample size");
    RecordFailure(Reason(FailureCause::Damaged, FailurePart::RateOrSize));
  }
}

CCompressedSound::CCompressedSound(const Scompress_header* MHeader, const char* fn) : Cfile(fn, Replace) {
  WriteHeaders(MHeader);
}

CCompressedSound::CCompressedSound(const Scompress_header* MHeader, int fd, const char* name)
    : Cfile(fd, name) {
  WriteHeaders(MHeader);
}

void CCompressedSound::WriteHeaders(const Scompress_header* MHeader) {
  // Written only into a new, empty file (a failed open is none, and reported by Cfile).
  if (!NewFile) {
    SignalError(1, Originator);
    Unusable = 1;
    return;
  }
  isCompressedSound = 1;
  setHeader(MHeader);
  // Must follow setHeader, which copied the caller's count: putSamples raises this one from zero
  // as words arrive.
  nSamples = 0;  // the data words written so far

  byte header[MainHeaderBytes];
  std::memcpy(header, Signature, sizeof Signature);
  header[VersionAt] = FormatVersion;
  header[TypeAt] = CompressType;
  header[ChannelsAt] = Channels;
  PutLE16(header + RateAt, Rate);
  header[BitsAt] = Bits;
  PutLE32(header + WordsAt, nSamples);
  PutLE32(header + CompressionAt, FloatBits(Compression));
  Put(header, sizeof header);

  // The type header is zero until setCHeader; another type has none (reported on completion).
  const ulong typeHeaderBytes = TypeHeaderBytes(CompressType);
  if (typeHeaderBytes) {
    CHeader = GetMemory(typeHeaderBytes);
    if (CHeader) Put(CHeader, ushort(typeHeaderBytes));
  }
  dataStart = MainHeaderBytes + typeHeaderBytes;
}

CCompressedSound::~CCompressedSound() {
  // Buffered data goes out before the position moves back to the headers, and while the Cfile base
  // still exists.
  Pending.Flush(*this);
  if (NewFile && !Unusable) {
    byte counts[8];
    PutLE32(counts, nSamples);
    PutLE32(counts + 4, FloatBits(Compression));
    // The word count at 9 and the ratio at 13 are neighbours, so one write covers offsets 9 to 16
    // and leaves the position at 17 for the type header.
    SetPosition(WordsAt);
    Put(counts, sizeof counts);
    const ulong typeHeaderBytes = TypeHeaderBytes(CompressType);
    if (typeHeaderBytes && CHeader)
      Put(CHeader, ushort(typeHeaderBytes));
    else
      SignalError(3, Originator);
  }
  FreeMemory(CHeader);
}

void CCompressedSound::setHeader(const Scompress_header* MainHeader) {
  Channels = MainHeader->Channels;
  Rate = MainHeader->Rate;
  nSamples = MainHeader->nSamples;
  Bits = MainHeader->Bits;
  CompressType = MainHeader->Type;
  Compression = MainHeader->Compression;
}

// Only keeps the header in memory; setting NewFile makes the destructor write it out. hdr must
// hold as many bytes as the type calls for, 6 for type 0 and 8 for type 1.
void CCompressedSound::setCHeader(const void* hdr) {
  NewFile = 1;
  const ulong typeHeaderBytes = TypeHeaderBytes(CompressType);
  if (!typeHeaderBytes || !hdr) return;
  if (!CHeader) CHeader = GetMemory(typeHeaderBytes);
  if (CHeader) std::memcpy(CHeader, hdr, typeHeaderBytes);
}

// The old contents are not kept, and a pointer returned earlier by getSamples is invalid once the
// block is replaced. If the allocation fails, BufLen is 0, so the next call tries again.
void CCompressedSound::GrowBuffer(ulong bytes) {
  if (bytes == 0) bytes = 1;  // never a null block, also for an empty request
  if (BufLen >= bytes) return;
  FreeMemory(Buffer);
  Buffer = GetMemory(bytes);
  BufLen = Buffer ? bytes : 0;
}

// Delivers fewer words than asked for at the end of the data: with 100 words, pos 90 and count 20
// give 10, and Position becomes 100. The caller learns this from Position. The block belongs to
// this object and is reused by the next call.
void* CCompressedSound::getSamples(ulong pos, ulong count) {
  const ulong offset = ulong(dataStart + static_cast<unsigned long long>(pos) * WordBytes);
  const ulong present = pos < nSamples ? nSamples - pos : 0;
  if (count > present) count = present;
  Position = pos + count;
  const ulong bytes = count * WordBytes;
  GrowBuffer(bytes);
  Pending.Flush(*this);
  const ulong dataEnd = ulong(dataStart + static_cast<unsigned long long>(nSamples) * WordBytes);
  if (Buffer) Window.Read(*this, offset, Buffer, bytes, dataStart, dataEnd);
  return Buffer;
}

// All or nothing, unlike getSamples: with 100 words, pos 90 and count 20 are refused. Testing pos
// first keeps the subtraction from wrapping around. Position, Buffer and Window stay untouched,
// and Pending is not flushed.
flag CCompressedSound::ReadAt(ulong pos, ulong count, void* into) {
  if (Descriptor == -1 || pos > nSamples || count > nSamples - pos) return 0;
  const unsigned long long bytes = static_cast<unsigned long long>(count) * WordBytes;
  return ReadAtOffset(Descriptor, dataStart + static_cast<unsigned long long>(pos) * WordBytes, into, bytes)
             ? 1
             : 0;
}

void CCompressedSound::putSamples(ulong pos, ulong count, void* inp) {
  const ulong bytes = count * WordBytes;
  const ulong offset = ulong(dataStart + static_cast<unsigned long long>(pos) * WordBytes);
  if (pos > nSamples) SignalError(4, "CCompressedSound::putSamples()");
  Position = pos + count;
  // Overwriting earlier words leaves the count alone: with 100 words, 10 put at 80 keep it at 100,
  // while 10 put at 100 make it 110.
  if (nSamples < Position) nSamples = Position;
  // The window may hold the bytes that are about to be replaced.
  Window.Forget();
  Pending.Write(*this, offset, inp, bytes);
}

// Leaves nSamples as it is, so the header's count ends where the trailer begins, which is how
// ReadTrailer finds it. Call it after the last putSamples, since further words would land on the
// same offset.
void CCompressedSound::AppendTrailer(const std::vector<byte>& trailer) {
  const ulong offset = ulong(dataStart + static_cast<unsigned long long>(nSamples) * WordBytes);
  Window.Forget();
  Pending.Write(*this, offset, trailer.data(), ulong(trailer.size()));
}

TrailerState CCompressedSound::ReadTrailer(SCsfTrailer& trailer) {
  if (Descriptor == -1 || !isCompressedSound) return TrailerState::None;
  // The qualifier picks the free function, which the member of the same name would otherwise hide.
  return quorel::ReadTrailer(Descriptor, Length, dataStart + static_cast<std::uint64_t>(nSamples) * WordBytes,
                             trailer);
}

void CCompressedSound::Play() { error(3, "CCompressedSound::Play()"); }

uchar CCompressedSound::SampleSize() const { return uchar(WordBytes); }
ushort CCompressedSound::PacketSize() const { return ushort(WordBytes); }

uchar CCompressedSound::Version() { return FormatVersion; }

// Zero means an unknown type, which callers treat as having no type header.
ulong CCompressedSound::TypeHeaderBytes(uchar type) {
  constexpr ulong Type0HeaderBytes = 6, Type1HeaderBytes = 8;
  switch (type) {
    case 0: return Type0HeaderBytes;
    case 1: return Type1HeaderBytes;
    default: return 0;
  }
}

}  // namespace quorel
