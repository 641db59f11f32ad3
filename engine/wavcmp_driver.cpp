// The compression driver: sets up a compression or a decompression and runs it one block
// per call, sizing the work buffers from the analysis.
//
// Buffers. The setups work out the estimates from the analysis's whole-sound
// averages with the margins below; the compression setup records error 5 when those reach
// the engine's limits (then nothing is allocated and no block runs). The decompression
// setup never refuses on them: a stored Compression is a figure, not a limit. A block can need more than an
// average allows (a loud passage in a quiet sound, a damaged Compression figure), so the buffers are never
// smaller than what the codec and the coder say the largest block can produce; the compressor checks that
// again before each block, and the coder stops a corrupt stream that would decode to more.

#include "engine/wavcmp.h"

#include "sound/ccompressedsound.h"
#include "general/cerror.h"
#include "general/cmemory.h"
#include "general/creason.h"
#include "sound/csampledsound.h"
#include "wavcmp_analysis.h"
#include "wavcmp_codec.h"
#include "wavcmp_coder.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorel {

namespace {

// Margins over the analysis's averages.
const double SymbolMargin = 2.5;  // compressing: symbols; decompressing: samples
const double OutputMargin = 1.05;
// Estimates at or above these limits are error 5.
const double CompressBufferLimit = 32768;  // BufferSize, both directions
const double CompressOutputLimit = 32768;  // OutputSize when compressing
// The largest count a block size can carry.
const ulong MaxBlockUnits = 0xFFFF;
// Differences of 8-bit samples, and the symbol parameters the analysis can choose.
const ushort MaxDifference = 255;
const ushort MaxSymbolParameter = 254;
const ushort TailPositionWord = 0;  // of the last two data words
const ushort TailSizeWord = 1;

bool UsableRatio(float r) { return std::isfinite(r) && r > 0.0f; }

// The coder needs neighbouring samples that differ by at least this much somewhere.
const std::int32_t MinCodedDifference = 4;

// Why the analysed sound's coding does not fit the buffers.
FailureReason UncodableSound(const CSampledSound& sound, const Sanalysis& analysis) {
  if (sound.nSamples < 2) return Reason(FailureCause::FewerThanTwoSamples);
  if (std::max(-analysis.dmin, analysis.dmax) >= MinCodedDifference) return Reason(FailureCause::TooNoisy);
  FailureReason quiet = Reason(FailureCause::TooQuiet);
  quiet.limit = MinCodedDifference;
  return quiet;
}

// A figure for a buffer, cut toward zero; a figure beyond 32 bits is only ever compared
// with the limits, so it is held at the largest value.
ulong Truncated(double figure) { return figure < 4294967295.0 ? ulong(figure) : 0xFFFFFFFFu; }

void Release(void*& block) {
  if (block) FreeMemory(block);
  block = nullptr;
}

// A type header as this system writes it: differences of 8-bit samples, and for type 1 an
// even N the analysis could have chosen.
bool UsableTypeHeader(const void* typeHeader, uchar type) {
  const Scomp1_header h = ReadTypeHeader(typeHeader, type);
  if (h.min > MaxDifference || h.max > MaxDifference || h.first > MaxDifference) return false;
  if (type == SymbolType) return h.N >= SmallestSymbolParameter && h.N <= MaxSymbolParameter && h.N % 2 == 0;
  return true;
}

}  // namespace

// Grows DEncOut to `words` entries (contents are not kept). False when the memory layer
// could not supply them (it reports that itself).
bool CEngine::EnsureOutputWords(ulong words) {
  if (DEncOut && DEncOutSize >= words) return true;
  void* grown = GetMemory(words * sizeof(ushort));
  if (!grown) return false;
  void* old = DEncOut;
  Release(old);
  DEncOut = static_cast<ushort*>(grown);
  DEncOutSize = words;
  return true;
}

bool CEngine::EnsureBufferBytes(ulong bytes) {
  if (Buffer && BufferBytes >= bytes) return true;
  void* grown = GetMemory(bytes);
  if (!grown) return false;
  Release(Buffer);
  Buffer = grown;
  BufferBytes = bytes;
  return true;
}

// Ends the job after a failed block: the caller gets true (the last block) and the error
// stays pending.
flag CEngine::Abandon() {
  Running = Job::None;
  return 1;
}

// The next block from the end of the sound towards its start: `total` units, the last
// `ProcessStep` of them first, then the ones just before the previous block. Shortens
// ProcessStep for the block at the start; returns its first unit and sets `last`.
ulong CEngine::NextBlockStart(ulong total, flag& last) {
  last = 0;
  if (CompressStart) {
    if (total <= ProcessStep) {
      last = 1;
      ProcessStep = ushort(total);
    }
    return total - ProcessStep;
  }
  if (BlockStart <= ProcessStep) {
    last = 1;
    ProcessStep = ushort(BlockStart);
    return 0;
  }
  return BlockStart - ProcessStep;
}

void CEngine::FillHeader(const CSampledSound* sound, uchar type, float compression) {
  Header.Type = type;
  Header.Channels = sound->Channels;
  Header.Rate = sound->Rate;
  Header.Bits = sound->Bits;
  Header.nSamples = sound->nSamples;
  Header.Compression = compression;
}

flag isValidCompressType(uchar t) { return t == DigitType || t == SymbolType; }

flag CEngine::CompressSetup(ushort Step) {
  if (!isValidCompressType(CompressType)) return 0;
  // The samples' memory of an analysis in rounds serves the compression's rounds, already
  // in place: a few megabytes that the threads would otherwise fault in again.
  CRoundBuffer<uchar> analysed = TakeAnalysedSamples();
  ClearCompressMemory();
  KeepAnalysedSamples(std::move(analysed));
  if (!SSound || !AnalysisDone || Step == 0 || SSound->nSamples == 0) return 0;
  ProcessStep = Step;
  const ushort n = ushort(SSound->Channels * Step);
  const float symbolRatio = GetBuffRatio();
  const float byteRatio = GetComRatio();
  // A sound that never changes has no cost under type 0, and no coder range either.
  if (!UsableRatio(symbolRatio) || !UsableRatio(byteRatio)) return 0;
  const double symbols = double(n) * double(symbolRatio) * SymbolMargin;
  const double bytes = double(n) * double(byteRatio) * SymbolMargin * OutputMargin;
  BufferSize = Truncated(symbols);
  OutputSize = Truncated(bytes);

  FillHeader(SSound, CompressType, GetComRatio());
  SHeader = GetMemory(TypeHeaderBytes(CompressType));
  CompressStart = 1;
  if (BufferSize >= CompressBufferLimit || OutputSize >= CompressOutputLimit) {
    SignalError(5, "CompressSetup()");
    RecordFailure(UncodableSound(*SSound, Analysis));
    return 1;  // the job ends on the pending error; no block runs
  }
  if (!SHeader) return 0;

  // The coder is set up here rather than in the first block so that a range it cannot
  // code (type 0 only) fails the setup.
  EncodeSetup(CompSampleRange(CompressType));
  const ulong wordLimit = CompressWordLimit(Step);
  if (!EncodingReady() || wordLimit == 0 || wordLimit > MaxBlockUnits) {
    ClearCompressMemory();
    return 0;
  }
  // The symbol buffer must at least hold the symbols of the largest difference.
  ulong symbolEntries = BufferSize;
  if (CompressType == SymbolType) {
    const ulong longest = SymbolsForMagnitude(MaxDifference, ushort(Analysis.N));
    if (symbolEntries < longest) symbolEntries = longest;
  }
  // The word buffer holds at least what the largest block can produce, so that the
  // estimate's shortfall on a loud block never reaches it.
  ulong outputWords = OutputSize / sizeof(ushort);
  if (outputWords < wordLimit) outputWords = wordLimit;
  if (!EnsureBufferBytes(symbolEntries * sizeof(ushort)) || !EnsureOutputWords(outputWords)) {
    ClearCompressMemory();
    return 0;
  }
  DEncIn = static_cast<ushort*>(Buffer);
  DEncInSize = symbolEntries;
  DComOut = DEncOut;
  Running = Job::Compressing;
  if (UsesRounds() && SSound->nSamples >= 2 && SSound->nSamples >= RoundThreshold) {
    StartCompressRounds(double(byteRatio) * SymbolMargin * OutputMargin);
  } else {
    TakeAnalysedSamples().Release();
  }
  return 1;
}

flag CEngine::Compress() {
  if (Running != Job::Compressing) {
    BlockSize = 0;
    return 1;
  }
  if (WorksInRounds()) return CompressInRounds();
  flag last = 0;
  const ulong start = NextBlockStart(SSound->nSamples, last);
  Samples = SSound->getSamples(start, ProcessStep);
  if (!Samples) {
    BlockSize = 0;
    SignalError(1, "Compress()\nNo samples");
    return Abandon();
  }
  if (!EnsureOutputWords(CompressWordLimit(ProcessStep))) {
    BlockSize = 0;
    return Abandon();
  }
  DComOut = DEncOut;
  const ushort errorsBefore = Errors;
  CompressSST0(CompressStart, static_cast<const uchar*>(Samples), last);
  BlockStart = start;
  CompressStart = 0;
  if (Errors != errorsBefore) return Abandon();
  // The stream must be one the decompression setup takes: never a finished output that
  // cannot be read back.
  if (last && !UsableTypeHeader(SHeader, CompressType)) {
    SignalError(4, "Compress()\nType header out of range");
    RecordFailure(Reason(FailureCause::CoderFailed));
    return Abandon();
  }
  if (last) Running = Job::None;  // the type header stays until ClearCompressMemory
  return last;
}

flag CEngine::DeCompressSetup(CCompressedSound* csnd, ushort Step) {
  if (!csnd || !csnd->isCompressedSound) {
    ClearCompressMemory();
    SSound = nullptr;
    return 0;
  }
  return DeCompressSetupWords(csnd, csnd->CompressType, csnd->Compression, csnd->CHeader, Step);
}

flag CEngine::DeCompressSetupWords(CSampledSound* words, uchar type, float compression,
                                   const void* typeHeader, ushort Step) {
  ClearCompressMemory();
  AnalysisDone = 0;
  SSound = words;
  CompressType = type;
  Header = {};
  if (!words) return 0;
  FillHeader(words, type, compression);
  if (!isValidCompressType(type)) return 0;
  if (!GetSSoundType(Header.Channels, Header.Bits)) return 0;
  // Damaged files: no stream tail, a type header the writer cannot have made, or a
  // compression figure that is no ratio.
  if (!typeHeader || Step == 0 || Header.nSamples < MinStreamWords) return 0;
  if (!UsableRatio(compression) || !UsableTypeHeader(typeHeader, type)) return 0;

  const ushort headerBytes = TypeHeaderBytes(type);
  SHeader = GetMemory(headerBytes);
  if (!SHeader) return 0;
  std::memcpy(SHeader, typeHeader, headerBytes);
  ProcessStep = Step;
  RBAnalysis(SHeader);

  const ushort n = ushort(Header.Channels * Step);
  const float symbolRatio = GetBuffRatio();
  const float byteRatio = GetComRatio();
  if (!UsableRatio(symbolRatio)) {
    ClearCompressMemory();
    return 0;
  }
  BufferSize = Truncated(double(n) * double(symbolRatio) / double(byteRatio) * OutputMargin);
  OutputSize = Truncated(double(n) / double(byteRatio) * OutputMargin * SymbolMargin);
  CompressStart = 1;
  DComOut = nullptr;
  // The figures above are averages only: a long quiet sound stores a tiny Compression, and
  // its estimates pass any limit although every block decodes within the coder's bound.
  // The buffers are sized from that bound alone, so every stream the compressor writes
  // decodes; only memory that cannot be had ends the job.

  // The stream tail: the table position and the table size, the last two words.
  const ulong total = Header.nSamples;
  const ushort* tail = static_cast<const ushort*>(words->getSamples(total - 2, 2));
  if (!tail) {
    ClearCompressMemory();
    return 0;
  }
  const ushort tailPosition = tail[TailPositionWord];
  const ushort errorsBefore = Errors;
  DecodeSetup(CompSampleRange(type), tailPosition, tail[TailSizeWord]);
  if (Errors != errorsBefore) {  // the coder refused the range or the tail, and said so
    ClearCompressMemory();
    return 0;
  }

  // The most digits or symbols one block of words can decode to, and a sample more on the
  // first block. A corrupt stream that would decode to more is stopped by the coder.
  const ulong blockWords = total - 2 < Step ? total - 2 : Step;
  const ulong digitLimit = DecodeDigitLimit(CompSampleRange(type), blockWords);
  if (digitLimit == 0 || digitLimit >= MaxBlockUnits) {  // too long a step
    ClearCompressMemory();
    return 0;
  }
  if (!EnsureOutputWords(digitLimit) || !EnsureBufferBytes(digitLimit + 1)) {
    ClearCompressMemory();
    return 0;
  }
  // The coder's capacity stays at what one block can produce, so that the sample buffer
  // always has room for every symbol it hands over.
  DEncOutSize = digitLimit;
  DComOut = Buffer;
  Running = Job::Decompressing;
  // A stream of whole cycles goes in rounds on several threads; any other block by block.
  if (Threads > 1 && total >= RoundThreshold / 4) SetupDecodeRounds(tailPosition, total);
  return 1;
}

flag CEngine::DeCompress() {
  if (Running != Job::Decompressing) {
    BlockSize = 0;
    return 1;
  }
  if (WorksInRounds()) return DeCompressInRounds();
  flag last = 0;
  // The last two words went to the coder's setup.
  const ulong start = NextBlockStart(SSound->nSamples - 2, last);
  ushort* const block = static_cast<ushort*>(SSound->getSamples(start, ProcessStep));
  BlockSize = 0;
  if (!block) {
    SignalError(1, "DeCompress()\nNo data words");
    return Abandon();
  }
  DEncIn = block;
  DEncInSize = ProcessStep;
  const ushort errorsBefore = Errors;
  const ulong count = Decode(ProcessStep, CompressStart, last);
  const flag first = CompressStart;
  BlockStart = start;
  CompressStart = 0;
  if (Errors != errorsBefore) return Abandon();
  DeCompressSST0(DEncOut, static_cast<uchar*>(Buffer), ushort(count), first);
  if (last) Running = Job::None;
  return last;
}

ushort CEngine::GetCompressBlockSize() { return BlockSize; }

void* CEngine::GetCompressBuffer() { return DComOut; }

Scompress_header* CEngine::GetMainHeader() { return &Header; }

void* CEngine::GetTypeHeader() { return SHeader; }

void CEngine::ClearCompressMemory() {
  // The rounds first: a round being made on the pool uses the coder's and the codec's tables.
  ReleaseRounds();
  Release(SHeader);
  Release(Buffer);
  BufferBytes = 0;
  void* words = DEncOut;
  Release(words);
  DEncOut = nullptr;
  DEncOutSize = 0;
  DEncIn = nullptr;
  DEncInSize = 0;
  DComOut = nullptr;
  ClearCoder();
  ClearCodec();
  SampleFile = -1;
  SampleStream = false;
  Running = Job::None;
  CompressStart = 0;
  BlockSize = 0;
}

}  // namespace quorel
