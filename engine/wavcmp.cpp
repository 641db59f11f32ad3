/*
 * Gives callers a thin front over the engine: CCompressEngine owns one CEngine and passes each
 * call on to it. The constructor creates that engine first and then writes the options into its
 * fields, which later calls read. Analysis, compression and decompression share this one object,
 * so what an analysis settles stays there for the coding after it.
 */
#include "engine/wavcmp.h"

#include "wavcmp_engine.h"
#include "pool.h"

namespace quorel {

CEngine::CEngine()
    : AnalysisState(NewAnalysisPart()),
      Coder(NewCoderPart()),
      Codec(NewCodecPart()),
      Rounds(NewRoundsPart()) {}

// The distribution must go while AnalysisState still exists: deleting an AnalysisPart does not
// free its DDist array.
CEngine::~CEngine() {
  ClearCompressMemory();
  ReleaseDistribution();
}

// An option left unset keeps the engine's own default; a RoundSamples below 1 becomes 1.
CCompressEngine::CCompressEngine(const EngineOptions& options) : Engine(std::make_unique<CEngine>()) {
  SetThreads(options.Threads);
  if (options.Kernels) Engine->Kernel = &KernelsAt(*options.Kernels);
  if (options.RoundSamples) Engine->RoundSampleLimit = *options.RoundSamples < 1 ? 1 : *options.RoundSamples;
  if (options.ChunkDigits) Engine->ChunkDigitLimit = *options.ChunkDigits;
  if (options.RoundThreshold) Engine->RoundThreshold = *options.RoundThreshold;
  Engine->Smallest = options.Smallest;
}
CCompressEngine::~CCompressEngine() = default;

flag CCompressEngine::SetupAnalysis(CSampledSound* Sound, uchar Type, ushort Step) {
  return Engine->SetupAnalysis(Sound, Type, Step);
}
// Returns true after the last block, and also when no analysis is set up, so a loop on it ends.
flag CCompressEngine::Analyse() { return Engine->Analyse(); }
flag CCompressEngine::CompressSetup(ushort Step) { return Engine->CompressSetup(Step); }
flag CCompressEngine::Compress() { return Engine->Compress(); }
flag CCompressEngine::DeCompressSetup(CCompressedSound* csnd, ushort Step) {
  return Engine->DeCompressSetup(csnd, Step);
}
flag CCompressEngine::DeCompress() { return Engine->DeCompress(); }
ushort CCompressEngine::GetCompressBlockSize() { return Engine->GetCompressBlockSize(); }
void* CCompressEngine::GetCompressBuffer() { return Engine->GetCompressBuffer(); }
Scompress_header* CCompressEngine::GetMainHeader() { return Engine->GetMainHeader(); }
void* CCompressEngine::GetTypeHeader() { return Engine->GetTypeHeader(); }
void CCompressEngine::ClearCompressMemory() { Engine->ClearCompressMemory(); }
// Zero and negative counts become 1.
void CCompressEngine::SetThreads(int threads) { Engine->Threads = threads < 1 ? 1 : threads; }
int CCompressEngine::GetThreads() const { return Engine->Threads; }
float CCompressEngine::RoundProgress() const { return Engine->RoundProgress(); }
// Sets all four fields, so it fully replaces an earlier SetSampleStream, and the reverse holds
// too.
void CCompressEngine::SetSampleFile(int fd, unsigned long long offset, bool writeback) {
  Engine->SampleFile = fd;
  Engine->SampleFileOffset = offset;
  Engine->SampleFileWriteback = writeback;
  Engine->SampleStream = false;
}
void CCompressEngine::SetSampleStream(int fd) {
  Engine->SampleFile = fd;
  Engine->SampleFileOffset = 0;
  Engine->SampleFileWriteback = false;
  Engine->SampleStream = true;
}
bool CCompressEngine::WritesSamples() const { return Engine->WritesSamples(); }
// EndAnalysisPass reads this and may then replace the type given to SetupAnalysis, so set it
// before the last Analyse call.
void CCompressEngine::SetSmallest(bool smallest) { Engine->Smallest = smallest; }
bool CCompressEngine::GetSmallest() const { return Engine->Smallest; }

}  // namespace quorel
