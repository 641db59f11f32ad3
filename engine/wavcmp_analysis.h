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
#include "simd/count.h"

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

// Compression type 1, candidate symbol parameter n (even, at least 4, at most maxabs):
// the expected coder symbols per sample over the cumulative distribution F[0 .. maxabs]
// of the difference magnitudes (F[k]: the share of samples whose difference magnitude is
// at most k), and what they cost in bytes, each symbol having n + 1 values.
float CandidateSymbols(const float* F, int maxabs, int n);
float CandidateBytes(float symbols, int n);

}  // namespace quorel
