#include "wavcmp_analysis.h"

#include "best_parameters.h"

#include "general/cmemory.h"
#include "sound/csampledsound.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quorel {

// WATCHOUT: the results of this file end up as the bytes of a file's Compression field.
// They are 32-bit float computations rounded after every step, with the logarithms in
// double stored to float, as the format's own arithmetic has it; this file is built
// without floating-point contraction (see wave/CMakeLists.txt), and never with fast-math.

namespace {

// MagnitudeCounts: the counts of the difference magnitudes during a pass, in integers. The format's own
// counts are 32-bit floats that step by 1.0 per difference: exact up to 2^24, where
// 2^24 + 1.0 rounds back to 2^24 (ties to even), so a float count stops there for good.
// A float count is therefore min(count, 2^24), which is what the end of the pass turns
// these into (FloatCount). Counting in integers keeps the float additions, and their
// dependency on the count just before, out of the per-sample loop.
// Several tables, used in turn, so that runs of one magnitude (silence) do not wait on
// the previous increment of the same counter.
enum : int { CountTables = MagnitudeCountTables };
constexpr std::uint32_t FloatCountLimit = 1u << 24;

float FloatCount(std::uint64_t count) {
  return float(count < FloatCountLimit ? std::uint32_t(count) : FloatCountLimit);
}

double ByteLog() { return std::log(256.0); }

}  // namespace

// The analysis's own state (see CEngine::AnalysisState): the cumulative distribution of the
// difference magnitudes at the end of a pass, from SetupAnalysis to the end of the pass; and
// the counts during the pass, several tables used in turn.
struct AnalysisPart {
  float* DDist = nullptr;
  std::uint32_t MagnitudeCounts[MagnitudeCountTables][MagnitudeCount] = {};
};

void PartDeleter::operator()(AnalysisPart* part) const { delete part; }
PartOf<AnalysisPart> NewAnalysisPart() { return PartOf<AnalysisPart>(new AnalysisPart); }

bool CEngine::AnalysisUnderWay() const { return AnalysisState->DDist != nullptr; }

void CEngine::AddCounts(const std::uint32_t (*counts)[MagnitudeCount]) {
  for (int t = 0; t < MagnitudeCountTables; ++t)
    for (int k = 0; k < MagnitudeCount; ++k) AnalysisState->MagnitudeCounts[t][k] += counts[t][k];
}

void CEngine::ClearCounts() {
  std::memset(AnalysisState->MagnitudeCounts, 0, sizeof AnalysisState->MagnitudeCounts);
}

// AnalysisState->DDist[k] = the float count of magnitude k, as 1.0 added once per difference gives it.
void CEngine::CountsToDistribution() {
  for (int k = 0; k < MagnitudeCount; ++k) {
    std::uint64_t total = 0;
    for (int t = 0; t < CountTables; ++t) total += AnalysisState->MagnitudeCounts[t][k];
    AnalysisState->DDist[k] = FloatCount(total);
  }
}

void CEngine::ReleaseDistribution() {
  if (AnalysisState->DDist) FreeMemory(AnalysisState->DDist);
  AnalysisState->DDist = nullptr;
}

// Adds the magnitudes of the differences inp[i] - inp[i - 1], i = 1 .. count - 1, to the
// counts and widens dmin .. dmax to them.
void CEngine::CountDifferences(const uchar* inp, ulong count, std::int32_t& dmin, std::int32_t& dmax) {
  CountInto(AnalysisState->MagnitudeCounts, inp, count, dmin, dmax);
}

// CountDifferences into the tables `counts` (CountTables of them).
void CEngine::CountInto(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count,
                        std::int32_t& dmin, std::int32_t& dmax) const {
  Kernel->Count(counts, inp, count, dmin, dmax);
}

// Compression type 0: one digit of dmax - dmin + 1 values per sample.
void CEngine::SettleType0() {
  Analysis.comp = float(std::log(double(Analysis.dmax - Analysis.dmin + 1)) / ByteLog());
  Analysis.buffsz = 1.0f;
}

// Compression type 1: the even symbol parameter n with the fewest expected bytes per
// sample. A magnitude up to n / 2 - 1 takes one symbol and every further band of n
// magnitudes one symbol more; each symbol has n + 1 values.
void CEngine::SettleType1() {
  float* const F = AnalysisState->DDist;
  const float ns = float(SSound->nSamples);
  const int maxabs = -Analysis.dmin > Analysis.dmax ? -Analysis.dmin : Analysis.dmax;

  // The divisor is the number of samples, one more than the number of differences. The
  // distribution is needed only when a candidate is tried (never for an empty sound).
  if (maxabs >= SmallestSymbolParameter) {
    F[0] = F[0] / ns;
    for (int k = 1; k <= maxabs; ++k) F[k] = F[k] / ns + F[k - 1];
  }

  float oc = NoCandidateCost;
  int on = SmallestSymbolParameter;
  for (int n = SmallestSymbolParameter; n <= maxabs; n += 2) {
    float nc = CandidateSymbols(F, maxabs, n);
    nc = CandidateBytes(nc, n);
    if (nc < oc) {  // equal costs keep the smaller candidate
      oc = nc;
      on = n;
    }
  }
  Analysis.N = std::int16_t(on);
  Analysis.comp = oc;
  Analysis.buffsz = float(ByteLog() / std::log(double(on + 1)) * double(oc));
}

float CandidateSymbols(const float* F, int maxabs, int n) {
  int p1 = n / 2 - 1;
  int p2 = p1 + n;
  float nc = F[p1];
  int c = 2;
  while (p2 < maxabs) {
    const float share = F[p2] - F[p1];
    const float symbols = float(c) * share;
    nc = nc + symbols;
    c = c + 1;
    p1 = p2;
    p2 = p2 + n;
  }
  const float share = F[maxabs] - F[p1];
  const float symbols = float(c) * share;
  return nc + symbols;
}

float CandidateBytes(float symbols, int n) {
  return float(double(symbols) * std::log(double(n + 1)) / ByteLog());
}

flag CEngine::GetSSoundType(uchar Channels, uchar Bits) {
  SSoundType = std::int8_t((Channels == 2 ? 1 : 0) + (Bits > 8 ? 2 : 0));
  // Sound type 0 covers every channel count but 2; only one channel is really coded
  // as one, so any other count is refused here rather than coded as garbage.
  return SSoundType == 0 && Channels == 1;
}

flag CEngine::SetupAnalysis(CSampledSound* Sound, uchar Type, ushort Step) {
  ReleaseDistribution();
  AnalysisDone = 0;
  AllowRounds();
  SSound = Sound;
  CompressType = Type;
  ProcessStep = Step;
  if (!Sound || Step == 0 || !GetSSoundType(Sound->Channels, Sound->Bits)) return 0;
  AnalysisState->DDist = static_cast<float*>(GetMemory(MagnitudeCount * sizeof(float)));
  ClearCounts();
  return AnalysisState->DDist ? 1 : 0;
}

flag CEngine::Analyse() {
  if (!AnalysisState->DDist || !SSound || SSound->Position > SSound->nSamples) {
    ReleaseDistribution();
    return 1;
  }
  if (UsesRounds() && SSoundType == 0 && SSound->nSamples >= RoundThreshold) return AnalyseInRounds();
  const ulong position = SSound->Position;
  const ulong end = position + ProcessStep;
  const flag last = end >= SSound->nSamples || end < position;
  if (last) ProcessStep = ushort(SSound->nSamples - position);
  Samples = ProcessStep ? SSound->getSamples(position, ProcessStep) : nullptr;
  // A null block (an empty sound) counts no differences but still settles the results.
  if (SSoundType == 0) AnalyseSST0(position == 0, static_cast<const uchar*>(Samples), last);
  return last;
}

Sanalysis* CEngine::AnalysisResult() { return &Analysis; }

void CEngine::AnalyseSST0(flag startf, const uchar* inp, flag endf) {
  if (!AnalysisState->DDist) return;
  const ulong count = inp ? ProcessStep : 0;
  ulong i = 0;
  if (startf) {
    Analysis.dmin = Analysis.dmax = 0;
    ClearCounts();
    if (count > 0) {
      PreviousStore[0] = inp[0];
      i = 1;  // the sound's first sample has no difference
    }
  }
  // dmin <= 0 <= dmax always holds here (a pass starts them at 0), so widening the range
  // to the block's extremes is what checking each difference against both would give.
  std::int32_t dmin = Analysis.dmin;
  std::int32_t dmax = Analysis.dmax;
  if (i < count) {
    // The block's first difference is taken against the last sample of the block before.
    const int diff = int(inp[i]) - int(PreviousStore[0]);
    if (diff < dmin) dmin = diff;
    if (diff > dmax) dmax = diff;
    ++AnalysisState->MagnitudeCounts[0][diff < 0 ? -diff : diff];
    CountDifferences(inp + i, count - i, dmin, dmax);
    PreviousStore[0] = inp[count - 1];
  }
  Analysis.dmin = dmin;
  Analysis.dmax = dmax;
  if (endf) {
    EndAnalysisPass();
  }
}

float CEngine::GetBuffRatio() { return CompressType == DigitType ? 1.0f : Analysis.buffsz; }

float CEngine::GetComRatio() { return Analysis.comp; }

ushort CEngine::CompSampleRange(uchar CType) {
  if (CType == DigitType) return ushort(Analysis.dmax - Analysis.dmin + 1);
  if (CType == SymbolType) return ushort(Analysis.N + 1);
  return 0;
}

void CEngine::RBAnalysis(const void* hdr) {
  if (SSoundType == 0) RBAnalysisSST0(hdr);
}

void CEngine::RBAnalysisSST0(const void* hdr) {
  const Scomp1_header h = ReadTypeHeader(hdr, CompressType);
  Analysis.dmin = -std::int32_t(h.min);
  Analysis.dmax = h.max;
  const float compression = GetMainHeader()->Compression;
  if (CompressType == DigitType) {
    Analysis.buffsz = 1.0f;
  } else if (CompressType == SymbolType) {
    Analysis.N = std::int16_t(h.N);
    Analysis.buffsz = float(ByteLog() / std::log(double(h.N) + 1.0) * double(compression));
  }
  Analysis.comp = compression;
}

// The counts are exact here (integers), and the word count of the choice is the stream's, so
// the Compression figure is the stream's real bytes per sample.
void CEngine::SettleSmallest() {
  std::uint64_t magnitudes[MagnitudeCount] = {};
  for (int k = 0; k < MagnitudeCount; ++k)
    for (int t = 0; t < CountTables; ++t) magnitudes[k] += AnalysisState->MagnitudeCounts[t][k];
  const SmallestCoding c = ChooseSmallestCoding(magnitudes, Analysis.dmin, Analysis.dmax);
  const double samples = double(SSound->nSamples);
  CompressType = c.type;
  Analysis.dmin = -std::int32_t(c.min);
  Analysis.dmax = c.max;
  Analysis.N = std::int16_t(c.type == SymbolType ? int(c.N) : int(SmallestSymbolParameter));
  Analysis.comp = float(double(c.words) * sizeof(ushort) / samples);
  Analysis.buffsz = c.type == SymbolType ? float(double(c.digits) / samples) : 1.0f;
}

void CEngine::EndAnalysisPass() {
  CountsToDistribution();
  // A sound of fewer than two samples has nothing to code under any choice, and stays
  // refused as it is by default.
  if (Smallest && (CompressType == DigitType || CompressType == SymbolType) && SSound->nSamples >= 2)
    SettleSmallest();
  else if (CompressType == DigitType)
    SettleType0();
  else if (CompressType == SymbolType)
    SettleType1();
  ReleaseDistribution();
  AnalysisDone = 1;
}

}  // namespace quorel
