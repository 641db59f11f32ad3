// The engine's signal analysis: one pass over a sound, front to back, one block per call,
// that measures the differences between consecutive samples and settles the coding
// parameters (the digit range for compression type 0, the symbol parameter N for type 1,
// the expected compressed bytes and coder symbols per sample). For decompression the
// same record is rebuilt from a compressed sound's type header.
//
// A difference is always a later sample minus the one before it, on the unsigned 8-bit
// sample values, so it lies between -255 and 255.
//
// Calling order: SetupAnalysis(sound, type, step), then Analyse() until it returns true.
// Only sound type 0 (one channel, at most 8 bits per sample) has an analysis.
//
// This header is internal to the engine: the job layer uses wavcmp.h. The analysis's state
// and routines are members of the engine object (wavcmp_engine.h).
#pragma once

#include "general/cdef.h"

#include <cstdint>

namespace quorel {

struct Sanalysis {
  std::int32_t dmin;  // smallest difference, never above 0
  std::int32_t dmax;  // largest difference, never below 0
  float a;            // unused by both compression types
  float b;            // unused by both compression types
  float comp;         // expected compressed bytes per sample
  float buffsz;       // expected coder symbols per sample (1.0 for type 0)
  std::int16_t N;     // symbol parameter of compression type 1: even, at least 4
};

// Compression type 1: N when no candidate can be tried, and the cost that any candidate
// has to beat.
enum : std::int16_t { SmallestSymbolParameter = 4 };
constexpr float NoCandidateCost = 20.0f;

// The counts of the difference magnitudes 0 to 255 during a pass, kept in this many tables.
enum : int { MagnitudeCount = 256, MagnitudeCountTables = 4 };

// How CountMagnitudes gathers the counts; both give the same totals per magnitude (summed
// over the tables) and the same extremes. Best: byte lanes where the machine has them
// (AVX-512), else Plain: one difference at a time.
enum class CountKernel : uchar { Best, Plain };

// Adds the magnitudes of the differences inp[i] - inp[i - 1], i = 1 .. count - 1, to the
// tables `counts` (MagnitudeCountTables of them; which table a difference goes to is the
// kernel's business) and widens dmin .. dmax to the differences.
void CountMagnitudes(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count,
                     std::int32_t& dmin, std::int32_t& dmax, CountKernel kernel = CountKernel::Best);

// Whether CountKernel::Best takes the byte lanes on this machine.
bool MachineCountsInLanes();

// The largest rise inp[i] - inp[i - 1] and the largest fall inp[i - 1] - inp[i] of
// i = 1 .. count - 1, each at least 0, as CountMagnitudes finds them (in byte lanes when
// kernel is Best and the machine has them).
struct RiseAndFall {
  int rise, fall;
};
RiseAndFall LargestSteps(const uchar* inp, ulong count, CountKernel kernel = CountKernel::Best);

// Compression type 1, candidate symbol parameter n (even, at least 4, at most maxabs):
// the expected coder symbols per sample over the cumulative distribution F[0 .. maxabs]
// of the difference magnitudes (F[k]: the share of samples whose difference magnitude is
// at most k), and what they cost in bytes, each symbol having n + 1 values.
float CandidateSymbols(const float* F, int maxabs, int n);
float CandidateBytes(float symbols, int n);

}  // namespace quorel
