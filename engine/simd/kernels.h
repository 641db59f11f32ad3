// The table of vector kernels the engine runs: one routine for each place where the engine
// works on many samples, symbols or digits at once, each either a vector kernel or the plain
// code it must equal. cpu.cpp asks the processor once which instruction sets it has and the
// operating system saves the registers of, and fills one table per level; no other file asks.
// An engine takes its table when it is made (see CEngine::Kernel) and reads nothing else
// about the processor, so every level gives the same bytes.
//
// QUOREL_CPU=avx512|avx2|sse2|generic holds the table an engine gets by default to that level
// or lower, for tests, benchmarks and bug reports.
#pragma once

#include "engine/kernel_level.h"
#include "general/cdef.h"
#include "simd/count.h"
#include "simd/digits.h"
#include "simd/parse.h"
#include "simd/sums.h"
#include "simd/symbols.h"

#include <string>
#include <vector>

namespace quorel {

// sse2 takes SSSE3 where the processor has it; avx512 needs AVX-512 F, BW and VL, and its
// kernels that need more (VBMI, VBMI2, BMI2, ...) run only where the processor has that too.
// avx2 runs the kernels of sse2 but where it has its own (the digits' only where the processor
// has FMA too, the parse's only where it has PCLMUL).

struct Kernels {
  KernelLevel Level = KernelLevel::Generic;
  // The analysis: the magnitudes of the differences counted, and the largest steps.
  CountKernel Count = nullptr;
  StepsKernel Steps = nullptr;
  // Compression type 1: the symbols of runs of differences in steps; null: each difference
  // from the table.
  SymbolKernel Symbols = nullptr;
  // Decompression type 1: runs of symbols parsed in pieces; null: one symbol at a time.
  ParseKernel Parse = nullptr;
  // The encoder's segment sums over 8 and 16 digits in lanes; null: one digit at a time.
  SegmentCoder Sums8 = nullptr;
  SegmentCoder Sums16 = nullptr;
  // The decoder's segments' digits in lanes; null: one digit at a time.
  DigitKernel Digits = nullptr;
  // The chains of segments the decoder takes in turns (1 to MaxDigitChains): enough to hide
  // each segment's quotient behind the others', few enough to keep their states in registers.
  int DigitChains = 2;
  // The digit kernel stores whole rows, so that chains spaced apart save it storing a chain's
  // last rows exactly (see DigitKernel); AVX-512's stores write only the digits anyway.
  bool DigitsStoreRows = true;
  // The kernels' names ("generic" for the plain code), as Describe() gives them.
  const char* CountName = "generic";
  const char* SymbolsName = "generic";
  const char* ParseName = "generic";
  const char* SumsName = "generic";
  const char* DigitsName = "generic";

  // "avx512: count avx512, symbols avx512, parse avx512, sums sse2, digits avx512".
  std::string Describe() const;
};

// The best level this processor and its operating system run.
KernelLevel MachineLevel();
// Every level up to MachineLevel(), the plainest first.
std::vector<KernelLevel> MachineLevels();
// The table of `level`, or of MachineLevel() when that is lower. Lives as long as the program.
const Kernels& KernelsAt(KernelLevel level);
// The table engines get by default: MachineLevel() held to QUOREL_CPU (read once; its warning
// goes to standard error unless SettleKernelLevel took it first).
const Kernels& ChosenKernels();

// What QUOREL_CPU's value `value` (null: unset) gives on a processor whose best level is
// `best`: the level, and a warning for standard error (empty when there is none).
struct KernelChoice {
  KernelLevel level;
  std::string warning;
};
KernelChoice ChooseKernelLevel(const char* value, KernelLevel best);

}  // namespace quorel
