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
// This header is internal to the engine: the job layer uses wavcmp.h. The state below is
// the engine's module state, shared by the analysis, the block codec and the driver; the
// engine serves one job at a time.
#pragma once

#include "cdef.h"

#include <cstdint>

class CSampledSound;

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

extern Sanalysis Analysis;
extern CSampledSound* SSound;      // the sound being analysed or decompressed; not owned
extern std::int8_t SSoundType;     // 0 to 3: (2 channels ? 1 : 0) + (more than 8 bits ? 2 : 0)
extern uchar CompressType;         // 0 or 1
extern ushort ProcessStep;         // units per block; the last block may be shorter
extern void* Samples;              // the block last read from SSound; owned by the sound
extern uchar PreviousStore[2];     // the previous sample, per channel; sound type 0 uses [0]
extern flag AnalysisDone;          // a pass over SSound has settled Analysis

// Starts an analysis pass over Sound for compression type Type in blocks of Step samples.
// False, with nothing allocated, for a sound that is not of sound type 0 (see
// GetSSoundType), for a null sound and for a Step of 0.
flag SetupAnalysis(CSampledSound* Sound, uchar Type, ushort Step);

// Analyses the next block; true when this call analysed the last one (the results are
// then settled). A call after the end, or without a setup, does nothing and returns true.
flag Analyse();

Sanalysis* AnalysisResult();

// Sets SSoundType from the attributes; true only for sound type 0 with exactly one channel.
flag GetSSoundType(uchar Channels, uchar Bits);

// One block of 8-bit mono samples, ProcessStep of them. startf: the sound's first block
// (resets the counts); endf: its last block (settles the results by CompressType).
void AnalyseSST0(flag startf, const uchar* inp, flag endf);

// Compression type 1, candidate symbol parameter n (even, at least 4, at most maxabs):
// the expected coder symbols per sample over the cumulative distribution F[0 .. maxabs]
// of the difference magnitudes (F[k]: the share of samples whose difference magnitude is
// at most k), and what they cost in bytes, each symbol having n + 1 values.
float CandidateSymbols(const float* F, int maxabs, int n);
float CandidateBytes(float symbols, int n);

float GetBuffRatio();  // expected coder symbols per sample
float GetComRatio();   // expected compressed bytes per sample

// The value coder's Base for compression type CType: dmax - dmin + 1 (16-bit) for type 0,
// N + 1 for type 1; 0 for any other type.
ushort CompSampleRange(uchar CType);

// Rebuilds Analysis from a type header (its byte layout is in wavcmp_stream.h) and the
// Compression of the engine's main header, for decompression under CompressType.
// Requires: hdr holds the type header of CompressType (6 bytes for type 0, 8 for type 1).
void RBAnalysis(const void* hdr);
void RBAnalysisSST0(const void* hdr);
