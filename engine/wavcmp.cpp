#include "engine/wavcmp.h"

#include "wavcmp_engine.h"
#include "wavcmp_workers.h"

namespace quorel {

CEngine::~CEngine() {
  ClearCompressMemory();
  ReleaseDistribution();
}

CCompressEngine::CCompressEngine() : Engine(std::make_unique<CEngine>()) {}
CCompressEngine::~CCompressEngine() = default;

flag CCompressEngine::SetupAnalysis(CSampledSound* Sound, uchar Type, ushort Step) {
  return Engine->SetupAnalysis(Sound, Type, Step);
}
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
void CCompressEngine::SetThreads(int threads) { Engine->Threads = threads < 1 ? 1 : threads; }
int CCompressEngine::GetThreads() const { return Engine->Threads; }
float CCompressEngine::RoundProgress() const { return Engine->RoundProgress(); }
void CCompressEngine::SetSmallest(bool smallest) { Engine->Smallest = smallest; }
bool CCompressEngine::GetSmallest() const { return Engine->Smallest; }

CCompressEngine& DefaultCompressEngine() {
  static CCompressEngine engine;
  return engine;
}

flag SetupAnalysis(CSampledSound* Sound, uchar Type, ushort Step) {
  return DefaultCompressEngine().SetupAnalysis(Sound, Type, Step);
}
flag Analyse() { return DefaultCompressEngine().Analyse(); }
flag CompressSetup(ushort Step) { return DefaultCompressEngine().CompressSetup(Step); }
flag Compress() { return DefaultCompressEngine().Compress(); }
flag DeCompressSetup(CCompressedSound* csnd, ushort Step) {
  return DefaultCompressEngine().DeCompressSetup(csnd, Step);
}
flag DeCompress() { return DefaultCompressEngine().DeCompress(); }
ushort GetCompressBlockSize() { return DefaultCompressEngine().GetCompressBlockSize(); }
void* GetCompressBuffer() { return DefaultCompressEngine().GetCompressBuffer(); }
Scompress_header* GetMainHeader() { return DefaultCompressEngine().GetMainHeader(); }
void* GetTypeHeader() { return DefaultCompressEngine().GetTypeHeader(); }
void ClearCompressMemory() { DefaultCompressEngine().ClearCompressMemory(); }

}  // namespace quorel
