#include "cworkitem.h"

#include "ccompressedsound.h"
#include "cerror.h"
#include "cmemory.h"
#include "cwave.h"

#include <cstring>

namespace {
const char Originator[] = "CWorkItem::CWorkItem";
// The shortest acceptable name is one character, a point and a three-letter extension.
constexpr size_t MinNameLength = 5;
constexpr size_t ExtensionLength = 3;
const char WaveExtension[] = "wav";
constexpr uchar NoCompressionType = 255;  // CType of a wave file

void CopySoundAttributes(CSampledSound& to, const CSampledSound& from) {
  to.Channels = from.Channels;
  to.Rate = from.Rate;
  to.nSamples = from.nSamples;
  to.Bits = from.Bits;
}
}  // namespace

CWorkItem::CWorkItem(const char* fn, uchar j, int type)
    : Job(0), Status(StatusWaiting), Name(nullptr), Type(TypeCsf), Selected(0),
      CType(NoCompressionType), Compression(0.0f), Item(nullptr) {
  const char* given = fn ? fn : "";
  const size_t l = std::strlen(given);
  Item = CopyString(given);
  const char* name = Item ? Item : "";

  if (type == TypeWav || type == TypeCsf) {
    Type = uchar(type);
  } else {
    if (l < MinNameLength || given[l - 4] != '.') SignalError(4, Originator);
    // Told by the extension alone, without regard to case; a name too short to have one
    // has failed the check above and is tried as a compressed file.
    Type = (l >= ExtensionLength && CompareStringI(given + l - ExtensionLength, WaveExtension) == 0)
               ? TypeWav
               : TypeCsf;
  }

  if (Type == TypeWav) {
    Job = JobCompress;
    Cwave wave(name);
    Compression = 0.0f;
    CType = NoCompressionType;
    if (!wave.isWave) SignalError(4, Originator);
    if (ErrorNumber == -1) Name = wave.GetName();
    CopySoundAttributes(*this, wave);
  } else {
    Job = JobDecompress;
    CCompressedSound compressed(name);
    CType = compressed.CompressType;
    Compression = compressed.Compression;
    if (!compressed.isCompressedSound) SignalError(4, Originator);
    if (ErrorNumber == -1) Name = compressed.GetName();
    CopySoundAttributes(*this, compressed);
  }
  if (j == JobPlay) Job = JobPlay;
  Status = StatusWaiting;
}

CWorkItem::~CWorkItem() {
  FreeMemory(Name);
  FreeMemory(Item);
}

char CWorkItem::IsEqual(const CWorkItem* i) const {
  if (!i || !Item || !i->Item) return 0;
  return CompareString(Item, i->Item) == 0 && Job == i->Job ? 1 : 0;
}
