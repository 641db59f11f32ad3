#include "wavcmp_analysis.h"

#include "cmemory.h"
#include "csampledsound.h"
#include "wavcmp.h"
#include "wavcmp_stream.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// WATCHOUT: the results of this file end up as the bytes of a file's Compression field.
// They are 32-bit float computations rounded after every step, with the logarithms in
// double stored to float, as the format's own arithmetic has it; this file is built
// without floating-point contraction (see wave/CMakeLists.txt), and never with fast-math.

Sanalysis Analysis = {};
CSampledSound* SSound = nullptr;
std::int8_t SSoundType = 0;
uchar CompressType = 0;
ushort ProcessStep = 0;
void* Samples = nullptr;
uchar PreviousStore[2] = {0, 0};
flag AnalysisDone = 0;

namespace {

enum : int { MagnitudeCount = 256 };  // difference magnitudes 0 to 255
const float CountStep = 1.0f;

// Counts of difference magnitudes during a pass, then their cumulative distribution.
// Lives from SetupAnalysis to the end of the pass.
float* DDist = nullptr;

void ReleaseDistribution() {
  if (DDist) FreeMemory(DDist);
  DDist = nullptr;
}

double ByteLog() { return std::log(256.0); }

// Compression type 0: one digit of dmax - dmin + 1 values per sample.
void SettleType0() {
  Analysis.comp = float(std::log(double(Analysis.dmax - Analysis.dmin + 1)) / ByteLog());
  Analysis.buffsz = 1.0f;
}

// Compression type 1: the even symbol parameter n with the fewest expected bytes per
// sample. A magnitude up to n / 2 - 1 takes one symbol and every further band of n
// magnitudes one symbol more; each symbol has n + 1 values.
void SettleType1() {
  float* const F = DDist;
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

}  // namespace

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

flag GetSSoundType(uchar Channels, uchar Bits) {
  SSoundType = std::int8_t((Channels == 2 ? 1 : 0) + (Bits > 8 ? 2 : 0));
  // Sound type 0 covers every channel count but 2; only one channel is really coded
  // as one, so any other count is refused here rather than coded as garbage.
  return SSoundType == 0 && Channels == 1;
}

flag SetupAnalysis(CSampledSound* Sound, uchar Type, ushort Step) {
  ReleaseDistribution();
  AnalysisDone = 0;
  SSound = Sound;
  CompressType = Type;
  ProcessStep = Step;
  if (!Sound || Step == 0 || !GetSSoundType(Sound->Channels, Sound->Bits)) return 0;
  DDist = static_cast<float*>(GetMemory(MagnitudeCount * sizeof(float)));
  return DDist ? 1 : 0;
}

flag Analyse() {
  if (!DDist || !SSound || SSound->Position > SSound->nSamples) {
    ReleaseDistribution();
    return 1;
  }
  const ulong position = SSound->Position;
  const ulong end = position + ProcessStep;
  const flag last = end >= SSound->nSamples || end < position;
  if (last) ProcessStep = ushort(SSound->nSamples - position);
  Samples = ProcessStep ? SSound->getSamples(position, ProcessStep) : nullptr;
  // A null block (an empty sound) counts no differences but still settles the results.
  if (SSoundType == 0) AnalyseSST0(position == 0, static_cast<const uchar*>(Samples), last);
  return last;
}

Sanalysis* AnalysisResult() { return &Analysis; }

void AnalyseSST0(flag startf, const uchar* inp, flag endf) {
  if (!DDist) return;
  const ulong count = inp ? ProcessStep : 0;
  ulong i = 0;
  if (startf) {
    Analysis.dmin = Analysis.dmax = 0;
    std::memset(DDist, 0, MagnitudeCount * sizeof(float));
    if (count > 0) {
      PreviousStore[0] = inp[0];
      i = 1;  // the sound's first sample has no difference
    }
  }
  std::int32_t dmin = Analysis.dmin;
  std::int32_t dmax = Analysis.dmax;
  int previous = PreviousStore[0];
  for (; i < count; ++i) {
    const int sample = inp[i];
    const int diff = sample - previous;
    if (diff < dmin)
      dmin = diff;
    else if (diff > dmax)
      dmax = diff;
    DDist[diff < 0 ? -diff : diff] += CountStep;
    previous = sample;
  }
  PreviousStore[0] = uchar(previous);
  Analysis.dmin = dmin;
  Analysis.dmax = dmax;
  if (endf) {
    if (CompressType == 0)
      SettleType0();
    else if (CompressType == 1)
      SettleType1();
    ReleaseDistribution();
    AnalysisDone = 1;
  }
}

float GetBuffRatio() { return CompressType == 0 ? 1.0f : Analysis.buffsz; }

float GetComRatio() { return Analysis.comp; }

ushort CompSampleRange(uchar CType) {
  if (CType == 0) return ushort(Analysis.dmax - Analysis.dmin + 1);
  if (CType == 1) return ushort(Analysis.N + 1);
  return 0;
}

void RBAnalysis(const void* hdr) {
  if (SSoundType == 0) RBAnalysisSST0(hdr);
}

void RBAnalysisSST0(const void* hdr) {
  const Scomp1_header h = ReadTypeHeader(hdr, CompressType);
  Analysis.dmin = -std::int32_t(h.min);
  Analysis.dmax = h.max;
  const float compression = GetMainHeader()->Compression;
  if (CompressType == 0) {
    Analysis.buffsz = 1.0f;
  } else if (CompressType == 1) {
    Analysis.N = std::int16_t(h.N);
    Analysis.buffsz = float(ByteLog() / std::log(double(h.N) + 1.0) * double(compression));
  }
  Analysis.comp = compression;
}
