// The only source of the C library that includes the sound files' and the engine's headers:
// it drives a CCompressEngine through its door exactly as the job layer's work records do
// (the same steps and compression type), over a CCompressedSound to decode and over the
// caller's samples to encode.
#include "csfcodec.h"

#include "engine/wavcmp.h"
#include "general/cerror.h"
#include "sound/ccompressedsound.h"
#include "sound/compress_header.h"
#include "sound/csampledsound.h"
#include "sound/cwave.h"
#include "sound/cwavestream.h"

#include <cstring>

namespace quorel {

namespace {
// Samples per compression call, data words per decompression call: csf's steps (the window
// decodes 625 words a call to stay responsive; a library caller has no window to keep).
constexpr ushort CompressStep = 2500;
constexpr ushort DecompressStep = 2500;
constexpr uchar EncodingType = SymbolType;
constexpr unsigned MaxBits = 8;
// The name that stands for a file the library reads or writes through a descriptor.
constexpr char DescriptorName[] = "(descriptor)";

// A new call starts with no error pending, so that what it reads back is its own.
void ClearPendingError() {
  ErrorNumber = -1;
  ForgetFailure();
}

// The pending error's reason, or `fallback` when the layer that failed recorded none.
FailureReason PendingOr(const FailureReason& fallback) {
  const FailureReason pending = PendingFailure();
  return pending.cause == FailureCause::None ? fallback : pending;
}

// The caller's samples as the sampled sound the engine reads, front to back for the analysis
// and back to front for the coding; the blocks are copies, as a file's would be.
class SamplesInMemory : public CSampledSound {
public:
  SamplesInMemory(const unsigned char* samples, ulong count, unsigned rate, unsigned bits)
      : Samples(samples) {
    Channels = 1;
    Rate = ushort(rate);
    Bits = uchar(bits);
    nSamples = count;
  }
  void* getSamples(ulong pos, ulong count) override {
    if (pos > nSamples) pos = nSamples;
    if (count > nSamples - pos) count = nSamples - pos;
    Position = pos + count;
    Block.assign(Samples + pos, Samples + pos + count);
    return Block.data();
  }
  flag ReadAt(ulong pos, ulong count, void* into) override {
    if (pos > nSamples || count > nSamples - pos) return 0;
    std::memcpy(into, Samples + pos, count);
    return 1;
  }

private:
  const unsigned char* Samples;
  std::vector<unsigned char> Block;
};

}  // namespace

CsfDecoding::CsfDecoding() : Engine(std::make_unique<CCompressEngine>()) {}

CsfDecoding::~CsfDecoding() {
  Engine->ClearCompressMemory();
  ClearPendingError();  // the sound's closing touches nothing, but leaves no error behind
}

bool CsfDecoding::Open(const char* path, FailureReason& why) {
  ClearPendingError();
  Sound = std::make_unique<CCompressedSound>(path);
  return Opened(why);
}

bool CsfDecoding::Open(int fd, FailureReason& why) {
  ClearPendingError();
  Sound = std::make_unique<CCompressedSound>(fd, DescriptorName);
  return Opened(why);
}

bool CsfDecoding::Opened(FailureReason& why) {
  if (Sound->Descriptor == -1) {
    why = PendingOr(Reason(FailureCause::CannotOpen));
    return false;
  }
  // A read that failed (a descriptor open for writing only) says more than what it did not find.
  if (ErrorNumber != -1 && PendingFailure().cause == FailureCause::CannotRead) {
    why = PendingFailure();
    return false;
  }
  if (!Sound->isCompressedSound) {
    why = Reason(FailureCause::NotCompressedSound,
                 Sound->Length == 0 ? FailurePart::Empty : FailurePart::NoSignature);
    return false;
  }
  if (ErrorNumber != -1) {
    const FailureReason pending = PendingFailure();
    // Reading stopped inside the headers, the only part the constructor reads.
    if (pending.cause == FailureCause::CutShort && pending.part == FailurePart::None)
      why = Reason(FailureCause::CutShort, FailurePart::Header);
    else
      why = PendingOr(Reason(FailureCause::Damaged));
    return false;
  }
  if (Sound->Channels != 1 || Sound->Bits > MaxBits) {
    why = UnsupportedSound(Sound->Channels, Sound->Bits);
    return false;
  }
  if (Sound->nSamples == 0) {
    why = Reason(FailureCause::Damaged, FailurePart::NoData);
    return false;
  }
  // A damaged trailer only loses the check; an intact one after the wrong words fails.
  const TrailerState trailer = Sound->ReadTrailer(Trailer);
  if (trailer == TrailerState::Misplaced) {
    why = Reason(FailureCause::Damaged, FailurePart::Samples);
    return false;
  }
  Checked = trailer == TrailerState::Intact;
  return true;
}

unsigned CsfDecoding::Rate() const { return Sound->Rate; }
unsigned CsfDecoding::Bits() const { return Sound->Bits; }
unsigned CsfDecoding::Channels() const { return Sound->Channels; }
unsigned CsfDecoding::CompressionType() const { return Sound->CompressType; }

bool CsfDecoding::Restart(FailureReason& why) {
  ClearPendingError();
  Engine->ClearCompressMemory();
  Running = Ended = false;
  Decoded = 0;
  DecodedCrc = 0;
  if (!Engine->DeCompressSetup(Sound.get(), DecompressStep) || ErrorNumber != -1) {
    why = PendingOr(Reason(FailureCause::Damaged, FailurePart::Stream));
    Engine->ClearCompressMemory();
    return false;
  }
  Running = true;
  return true;
}

bool CsfDecoding::NextBlock(const unsigned char** samples, std::size_t* count, FailureReason& why) {
  *samples = nullptr;
  *count = 0;
  if (Ended) return true;
  if (!Running) {
    why = Reason(FailureCause::Damaged, FailurePart::Stream);
    return false;
  }
  ClearPendingError();
  const bool last = Engine->DeCompress();
  if (ErrorNumber != -1) {
    why = PendingOr(Reason(FailureCause::Damaged, FailurePart::Stream));
    Engine->ClearCompressMemory();
    Running = false;
    return false;
  }
  *samples = static_cast<const unsigned char*>(Engine->GetCompressBuffer());
  *count = Engine->GetCompressBlockSize();
  if (Checked) {
    const bool tooMany = *count > Trailer.Samples - Decoded;
    if (!tooMany) DecodedCrc = Crc32(DecodedCrc, *samples, *count);
    Decoded += tooMany ? 0 : *count;
    if (tooMany || (last && (Decoded != Trailer.Samples || DecodedCrc != Trailer.SampleCrc))) {
      why = Reason(FailureCause::Damaged, FailurePart::Samples);
      *samples = nullptr;
      *count = 0;
      Engine->ClearCompressMemory();
      Running = false;
      return false;
    }
  }
  if (last) {
    // The block stays valid until the engine's next call, which is this release at the next one.
    Running = false;
    Ended = true;
  }
  return true;
}

bool EncodeSound(const unsigned char* samples, std::uint64_t count, unsigned rate, unsigned bits,
                 bool withTrailer, int csf, FailureReason& why) {
  ClearPendingError();
  if (bits == 0 || bits > MaxBits) {
    why = UnsupportedSound(1, bits);
    return false;
  }
  if (count > MaxEncodedSamples) {
    why = TooLargeReason(count, 0);  // "too large for the file format"
    return false;
  }
  if (count == 0) {
    why = Reason(FailureCause::NoSamples);
    return false;
  }
  SamplesInMemory sound(samples, ulong(count), rate, bits);
  CCompressEngine engine;
  const FailureReason coderFailed = Reason(FailureCause::CoderFailed);
  if (!engine.SetupAnalysis(&sound, EncodingType, CompressStep)) {
    why = PendingOr(UnsupportedSound(1, bits));
    return false;
  }
  while (!engine.Analyse() && ErrorNumber == -1) {
  }
  if (ErrorNumber != -1 || !engine.CompressSetup(CompressStep) || ErrorNumber != -1) {
    why = PendingOr(coderFailed);
    engine.ClearCompressMemory();
    return false;
  }
  bool typeHeaderSet = false;
  {
    // Written as the job layer writes a compressed file: the headers with the setup's figures,
    // the words as they come, the type header and the counts when the file is closed.
    CCompressedSound file(engine.GetMainHeader(), csf, DescriptorName);
    for (bool last = ErrorNumber != -1; !last;) {
      last = engine.Compress();
      if (ErrorNumber != -1) break;
      void* block = engine.GetCompressBuffer();
      const ushort size = engine.GetCompressBlockSize();
      if (block && size > 0) file.putSamples(file.Position, size, block);
      if (ErrorNumber != -1) break;
    }
    if (void* typeHeader = ErrorNumber == -1 ? engine.GetTypeHeader() : nullptr) {
      file.setCHeader(typeHeader);
      typeHeaderSet = true;
    }
    // The samples come without a file: the original the trailer keeps is the WAVE file that
    // decompressing writes for them, so that it comes back whole and its check holds. More
    // samples than a WAVE file holds have no such file: only their check is kept.
    if (typeHeaderSet && withTrailer) {
      SCsfTrailer trailer;
      if (count <= Cwave::MaxDataBytes) {
        trailer.TakeOriginal(CanonicalWaveHeader(1, rate, bits, count), {}, count);
      } else {
        trailer.TakeOriginal({}, {}, count);
        trailer.Keep = SCsfTrailer::NotKept;
      }
      trailer.SetSampleCrc(Crc32(0, samples, count));
      file.AppendTrailer(trailer.Encode());
    }
  }
  if (ErrorNumber != -1 || !typeHeaderSet) {
    why = PendingOr(coderFailed);
    engine.ClearCompressMemory();
    return false;
  }
  engine.ClearCompressMemory();
  return true;
}

}  // namespace quorel
