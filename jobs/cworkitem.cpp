#include "jobs/cworkitem.h"

#include "sound/ccompressedsound.h"
#include "general/cerror.h"
#include "general/cmemory.h"
#include "general/creason.h"
#include "sound/cwave.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorel {

namespace {
const char Originator[] = "CWorkItem::CWorkItem";
// The shortest acceptable name is one character, a point and a three-letter extension.
constexpr size_t MinNameLength = 5;
constexpr size_t ExtensionLength = 3;
const char WaveExtension[] = "wav";
const char CompressedExtension[] = ".csf";
constexpr uchar NoCompressionType = 255;  // CType of a wave file
constexpr int TypeHeaderNOffset = 6;      // N in a type 1 header

bool HasExtension(const char* name, size_t length, const char* ext) {
  const size_t n = std::strlen(ext);
  return length >= n && CompareStringI(name + length - n, ext) == 0;
}

// What the file is, in place of what reading it found wrong; a name without an extension
// stays the reason, as it was found first, and so does a file too large for its format.
void ReplaceUnlessUnnamed(const FailureReason& reason) {
  const FailureCause found = PendingFailure().cause;
  if (found != FailureCause::NotSoundName && found != FailureCause::TooLarge) ReplaceFailure(reason);
}

std::uint32_t Little32(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

// True when the RIFF file `name` ends before its contents do: its RIFF length or its last
// chunk's body is longer than the bytes there are, or a chunk header is cut off. A file
// that was cut short (an interrupted copy or download) rather than damaged.
bool ChunksRunPastTheEnd(const char* name) {
  constexpr off_t FirstChunk = 12, ChunkHeader = 8;
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd == -1) return false;
  struct stat info;
  bool past = false;
  unsigned char header[ChunkHeader];
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header)) {
    off_t at = FirstChunk;
    past = off_t(Little32(header + 4)) + ChunkHeader > info.st_size;
    while (at + ChunkHeader <= info.st_size &&
           ::pread(fd, header, sizeof header, at) == ssize_t(sizeof header)) {
      const std::int32_t length = std::int32_t(Little32(header + 4));
      if (length < 0) break;
      at += ChunkHeader + length;
    }
    past = past || at > info.st_size || (at < info.st_size && info.st_size - at < ChunkHeader);
  }
  ::close(fd);
  return past;
}

void CopySoundAttributes(CSampledSound& to, const CSampledSound& from) {
  to.Channels = from.Channels;
  to.Rate = from.Rate;
  to.nSamples = from.nSamples;
  to.Bits = from.Bits;
}
}  // namespace

FailureReason UnusableWaveReason(Cwave& wave) {
  if (!wave.isWave) return Reason(FailureCause::NotWave, FailurePart::NoSignature);
  // Its format or data chunk is missing because the file ends before them.
  if ((wave.Tag == 0 || !wave.isCorrectFormat()) && wave.FileName && ChunksRunPastTheEnd(wave.FileName))
    return Reason(FailureCause::CutShort, FailurePart::Header);
  if (wave.Tag == 0) return Reason(FailureCause::Damaged, FailurePart::FormatChunk);
  if (wave.Tag != Cwave::PcmTag) return UnsupportedTag(wave.Tag);
  if (!wave.isCorrectFormat()) return Reason(FailureCause::Damaged, FailurePart::FormatOrData);
  return UnsupportedSound(wave.Channels, wave.Bits);
}

CWorkItem::CWorkItem(const char* fn, uchar j, int type, bool keepInput)
    : Job(0),
      Status(StatusWaiting),
      Name(nullptr),
      Type(TypeCsf),
      Selected(0),
      CType(NoCompressionType),
      Compression(0.0f),
      Item(nullptr) {
  const char* given = fn ? fn : "";
  const size_t l = std::strlen(given);
  Item = CopyString(given);
  const char* name = Item ? Item : "";

  const bool typeGiven = type == TypeWav || type == TypeCsf;
  if (typeGiven) {
    Type = uchar(type);
  } else {
    if (l < MinNameLength || given[l - 4] != '.') {
      SignalError(4, Originator);
      RecordFailure(Reason(FailureCause::NotSoundName));
    }
    // Told by the extension alone, without regard to case; a name too short to have one
    // has failed the check above and is tried as a compressed file.
    Type = (l >= ExtensionLength && CompareStringI(given + l - ExtensionLength, WaveExtension) == 0)
               ? TypeWav
               : TypeCsf;
  }

  if (Type == TypeWav) {
    Job = JobCompress;
    std::unique_ptr<Cwave> read(new Cwave(name));
    Cwave& wave = *read;
    Compression = 0.0f;
    CType = NoCompressionType;
    if (!wave.isWave) {
      SignalError(4, Originator);
      ReplaceUnlessUnnamed(
          Reason(FailureCause::NotWave, wave.Length == 0 ? FailurePart::Empty : FailurePart::NoSignature));
    } else if (ErrorNumber != -1) {
      ReplaceUnlessUnnamed(Reason(FailureCause::Damaged, FailurePart::RiffChunks));
    }
    if (wave.isWave && !wave.isCorrectFormat())
      Unusable =
          PendingFailure().cause == FailureCause::TooLarge ? PendingFailure() : UnusableWaveReason(wave);
    if (ErrorNumber == -1) Name = wave.GetName();
    CopySoundAttributes(*this, wave);
    DeclaredSamples = wave.DeclaredSamples;
    if (keepInput && ErrorNumber == -1) KeptInput = read.release();
  } else {
    Job = JobDecompress;
    std::unique_ptr<CCompressedSound> read(new CCompressedSound(name));
    CCompressedSound& compressed = *read;
    CType = compressed.CompressType;
    Compression = compressed.Compression;
    if (CType == SymbolType && compressed.CHeader) {
      // The type header's N: bytes 6 and 7, little-endian.
      const uchar* typeHeader = static_cast<const uchar*>(compressed.CHeader);
      SymbolN = ushort(typeHeader[TypeHeaderNOffset] | typeHeader[TypeHeaderNOffset + 1] << 8);
    }
    if (!compressed.isCompressedSound) {
      SignalError(4, Originator);
      // Taken as a compressed file by its name alone: one that is not has no sound name.
      if (!typeGiven && !HasExtension(given, l, CompressedExtension))
        ReplaceUnlessUnnamed(Reason(FailureCause::NotSoundFile));
      else
        ReplaceUnlessUnnamed(Reason(FailureCause::NotCompressedSound,
                                    compressed.Length == 0 ? FailurePart::Empty : FailurePart::NoSignature));
    } else if (PendingFailure().cause == FailureCause::CutShort &&
               PendingFailure().part == FailurePart::None) {
      // Reading stopped inside the headers, the only part a constructor reads.
      ReplaceFailure(Reason(FailureCause::CutShort, FailurePart::Header));
    }
    if (ErrorNumber == -1) Name = compressed.GetName();
    CopySoundAttributes(*this, compressed);
    if (keepInput && ErrorNumber == -1) KeptInput = read.release();
  }
  if (j == JobPlay) Job = JobPlay;
  Status = StatusWaiting;
}

void DestroyWorkItem(CWorkItem* item) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete item;
#pragma GCC diagnostic pop
}

Cfile* CWorkItem::TakeKeptInput() {
  Cfile* taken = KeptInput;
  KeptInput = nullptr;
  return taken;
}

CWorkItem::~CWorkItem() {
  delete KeptInput;
  FreeMemory(Name);
  FreeMemory(Item);
}

char CWorkItem::IsEqual(const CWorkItem* i) const {
  if (!i || !Item || !i->Item) return 0;
  return CompareString(Item, i->Item) == 0 && Job == i->Job ? 1 : 0;
}

}  // namespace quorel
