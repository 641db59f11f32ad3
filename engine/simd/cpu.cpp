// The one place that asks the processor what it runs: CPUID for the instruction sets, XGETBV for
// the registers the operating system saves (a processor with AVX-512 under a system that does
// not save the 512-bit registers must not run it). Asked once; the tables are filled from it.
#include "simd/kernels.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <errno.h>  // program_invocation_short_name

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace quorel {

namespace {

// What the kernels need, as the processor and the system report it.
struct Features {
  bool sse2 = false, ssse3 = false, popcnt = false, pclmul = false;
  bool avx2 = false, fma = false, bmi = false, bmi2 = false;
  bool avx512f = false, avx512bw = false, avx512vl = false, avx512vbmi = false, avx512vbmi2 = false;
};

#if defined(__x86_64__)
// XCR0's bits for the state the system saves: SSE and AVX registers, and AVX-512's mask
// registers and the upper halves of the 512-bit ones.
constexpr unsigned SavesYmm = 0x6, SavesZmm = 0xE6;

// Reads extended control register 0, which the zero in ecx selects. The instruction faults unless
// the system has turned XSAVE on, so call it only after CPUID's OSXSAVE bit has been seen.
unsigned long long ExtendedControl() {
  unsigned eax, edx;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<unsigned long long>(edx) << 32) | eax;
}

// A CPUID leaf the processor lacks leaves its flags false, so the worst answer is the generic
// level and not a failure.
Features AskProcessor() {
  Features f;
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  f.sse2 = edx & (1u << 26);
  f.ssse3 = ecx & (1u << 9);
  f.pclmul = ecx & (1u << 1);
  f.popcnt = ecx & (1u << 23);
  const bool osxsave = ecx & (1u << 27), avx = ecx & (1u << 28);
  const unsigned long long saved = osxsave ? ExtendedControl() : 0;
  // Every bit of the mask must be set, not just some. A saved value of 0x7 passes here (0x7 & 0x6
  // is 0x6) but fails the next test (0x7 & 0xE6 is 0x6, not 0xE6), which gives AVX2 without
  // AVX-512.
  const bool ymm = avx && (saved & SavesYmm) == SavesYmm;
  const bool zmm = ymm && (saved & SavesZmm) == SavesZmm;
  f.fma = ymm && (ecx & (1u << 12));
  // This call overwrites ebx and ecx, so everything wanted from leaf 1 has to be read above it.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    // BMI and BMI2 work on general registers, so they do not depend on the saved vector state.
    f.bmi = ebx & (1u << 3);
    f.bmi2 = ebx & (1u << 8);
    f.avx2 = ymm && (ebx & (1u << 5));
    f.avx512f = zmm && (ebx & (1u << 16));
    f.avx512bw = zmm && (ebx & (1u << 30));
    f.avx512vl = zmm && (ebx & (1u << 31));
    f.avx512vbmi = zmm && (ecx & (1u << 1));
    f.avx512vbmi2 = zmm && (ecx & (1u << 6));
  }
  return f;
}
#else
Features AskProcessor() { return {}; }
#endif

const Features& Machine() {
  static const Features f = AskProcessor();
  return f;
}

// Tests the highest level first. AVX-512 F without BW or VL falls to Avx2. FMA, PCLMUL and the
// rest do not lower the level; TableOf checks them kernel by kernel.
KernelLevel BestLevel(const Features& f) {
  if (f.avx2 && f.avx512f && f.avx512bw && f.avx512vl) return KernelLevel::Avx512;
  if (f.avx2) return KernelLevel::Avx2;
  if (f.sse2) return KernelLevel::Sse2;
  return KernelLevel::Generic;
}

// Builds the table from the plainest level up, each block overwriting what a lower one set, so the
// order of the blocks matters. A kernel whose extra features are missing keeps the lower level's
// entry: at Avx2 without PCLMUL, Parse stays with the SSSE3 or SSE2 kernel.
Kernels TableOf(KernelLevel level, const Features& f) {
  Kernels k;
  k.Level = level;
  k.Count = &CountPlain;
  k.Steps = &LargestStepsPlain;
#if defined(__x86_64__)
  if (level >= KernelLevel::Sse2) {
    k.Parse = f.ssse3 ? &ParseSsse3 : &ParseSse2;
    k.ParseName = f.ssse3 ? "ssse3" : "sse2";
    k.Sums8 = &SumsSse2Width8;
    k.Sums16 = &SumsSse2Width16;
    k.SumsName = "sse2";
    k.Digits = &DigitsSse2;
    k.DigitsName = "sse2";
  }
  if (level >= KernelLevel::Avx2) {
    k.Count = &CountAvx2;
    k.CountName = "avx2";
  }
  if (level >= KernelLevel::Avx2 && f.pclmul) {
    k.Parse = &ParseAvx2;
    k.ParseName = "avx2";
  }
  if (level >= KernelLevel::Avx2 && f.fma) {
    k.Digits = &DigitsAvx2;
    k.DigitsName = "avx2";
  }
  if (level >= KernelLevel::Avx512) {
    if (f.avx512vbmi2) {
      k.Count = &CountAvx512;
      k.Steps = &LargestStepsAvx512;
      k.CountName = "avx512";
    }
    if (f.avx512vbmi2 && f.bmi2 && f.popcnt) {
      k.Symbols = &SymbolsAvx512;
      k.SymbolsName = "avx512";
    }
    if (f.avx512vbmi && f.avx512vbmi2 && f.pclmul && f.popcnt && f.bmi && f.bmi2) {
      k.Parse = &ParseAvx512;
      k.ParseName = "avx512";
    }
    // Needs no further test, since BestLevel grants this level only with F, BW and VL.
    k.Digits = &DigitsAvx512;
    k.DigitsName = "avx512";
    k.DigitChains = 4;
    k.DigitsStoreRows = false;
  }
#else
  (void)f;
#endif
  return k;
}

struct Tables {
  Kernels at[KernelLevelCount];
  Tables() {
    const Features& f = Machine();
    const KernelLevel best = BestLevel(f);
    for (int l = 0; l < KernelLevelCount; ++l) {
      const KernelLevel level = KernelLevel(l);
      // Levels above the best get the best one's table, Level included: on an AVX2 machine the
      // avx512 slot reports Avx2.
      at[l] = TableOf(level <= best ? level : best, f);
    }
  }
};

const Tables& AllTables() {
  static const Tables t;
  return t;
}

// Indexed by the level's number, so the order must follow KernelLevel's values. ChooseKernelLevel
// also matches QUOREL_CPU against these strings.
const char* const LevelNames[KernelLevelCount] = {"generic", "sse2", "avx2", "avx512"};

}  // namespace

const char* KernelLevelName(KernelLevel level) { return LevelNames[int(level)]; }

std::string Kernels::Describe() const {
  return std::string(KernelLevelName(Level)) + ": count " + CountName + ", symbols " + SymbolsName +
         ", parse " + ParseName + ", sums " + SumsName + ", digits " + DigitsName;
}

KernelLevel MachineLevel() { return BestLevel(Machine()); }

// Goes through ChosenKernels, so it too can print the warning if it is the first to ask.
KernelLevel KernelLevelInUse() { return ChosenKernels().Level; }

std::vector<KernelLevel> MachineLevels() {
  std::vector<KernelLevel> levels;
  for (int l = 0; l <= int(MachineLevel()); ++l) levels.push_back(KernelLevel(l));
  return levels;
}

const Kernels& KernelsAt(KernelLevel level) { return AllTables().at[int(level)]; }

// An empty value counts as unset. The match is exact, case included, so "AVX2" is not a level and
// gives the best one with a warning; "avx512" where the best is Avx2 gives Avx2 and the other
// warning.
KernelChoice ChooseKernelLevel(const char* value, KernelLevel best) {
  if (!value || !*value) return {best, ""};
  for (int l = 0; l < KernelLevelCount; ++l) {
    if (std::strcmp(value, LevelNames[l]) != 0) continue;
    const KernelLevel asked = KernelLevel(l);
    if (asked <= best) return {asked, ""};
    return {best, std::string("QUOREL_CPU=") + value + ": this processor does not run " + value +
                      "; the kernels are " + KernelLevelName(best)};
  }
  return {best, std::string("QUOREL_CPU=") + value +
                    ": not a level (avx512, avx2, sse2 or generic); the kernels are " +
                    KernelLevelName(best)};
}

namespace {

// QUOREL_CPU's choice, made once.
struct Choice {
  // Points into the static tables, which are never rebuilt.
  const Kernels* kernels;
  std::string warning;
};
std::atomic<bool> WarningTaken{false};

// The environment is read at the first call only; later changes to QUOREL_CPU have no effect.
const Choice& TheChoice() {
  static const Choice choice = [] {
    const KernelChoice c = ChooseKernelLevel(std::getenv("QUOREL_CPU"), MachineLevel());
    return Choice{&KernelsAt(c.level), c.warning};
  }();
  return choice;
}

}  // namespace

const Kernels& ChosenKernels() {
  // The static's initialiser runs once, so the warning is printed at most once, and WarningTaken
  // counts only if set before the first call.
  static const bool warned = [] {
    const std::string& warning = TheChoice().warning;
    if (!WarningTaken.load() && !warning.empty())
      std::fprintf(stderr, "%s: warning: %s\n", program_invocation_short_name, warning.c_str());
    return true;
  }();
  (void)warned;
  return *TheChoice().kernels;
}

std::string SettleKernelLevel() {
  // Set before the choice is made, so that a later first call of ChosenKernels stays silent and
  // the caller reports the returned warning itself.
  WarningTaken.store(true);
  return TheChoice().warning;
}

}  // namespace quorel
