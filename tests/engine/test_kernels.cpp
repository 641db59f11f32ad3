// The table of kernels: the levels this machine runs, QUOREL_CPU's choice among them, and each
// level's table holding no kernel above it.
#include "kernel_levels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorel {

namespace {

// What GCC's own check of the processor (which also asks whether the system saves the
// registers) says the best level is: a second opinion on cpu.cpp's.
KernelLevel LevelByCompiler() {
#if defined(__x86_64__)
  // Avx512 needs all four features at once: a processor with avx512f but without avx512bw or
  // avx512vl drops to the next test and counts as Avx2.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2"))
    return KernelLevel::Avx512;
  if (__builtin_cpu_supports("avx2")) return KernelLevel::Avx2;
  // No test is needed here, since SSE2 belongs to the x86-64 baseline.
  return KernelLevel::Sse2;
#else
  return KernelLevel::Generic;
#endif
}

TEST(Kernels, TheMachinesLevelsAreThoseItsProcessorRuns) {
  EXPECT_EQ(MachineLevel(), LevelByCompiler());
  const std::vector<KernelLevel> levels = MachineLevels();
  // An assertion that stops the test, because front() and back() on an empty vector are undefined.
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), KernelLevel::Generic);
  EXPECT_EQ(levels.back(), MachineLevel());
  // A level in the list must get its own table, not a lower one put in its place.
  for (KernelLevel level : levels) EXPECT_EQ(KernelsAt(level).Level, level) << KernelLevelName(level);
  // Above the machine's best, its best.
  EXPECT_EQ(KernelsAt(KernelLevel::Avx512).Level, MachineLevel());
}

TEST(Kernels, EachLevelRunsNoKernelAboveIt) {
  for (const Kernels* k : EveryKernelTable()) {
    SCOPED_TRACE(KernelTrace(*k));
    ASSERT_TRUE(k->Count && k->Steps);
    // These comparisons rely on the enumerators rising from Generic through Sse2 and Avx2 to
    // Avx512.
    const bool vector = k->Level >= KernelLevel::Sse2, wide = k->Level >= KernelLevel::Avx512;
    const bool avx2 = k->Level >= KernelLevel::Avx2;
    // These four pointers are null at Generic and set from Sse2 up, while Count and Steps are set
    // in every table.
    EXPECT_EQ(k->Parse != nullptr, vector);
    EXPECT_EQ(k->Sums8 != nullptr, vector);
    EXPECT_EQ(k->Sums16 != nullptr, vector);
    EXPECT_EQ(k->Digits != nullptr, vector);
    // This covers Sse2 as well as Generic: an Sse2 table has vector Parse, Sums and Digits but
    // still counts with the plain functions.
    if (!avx2) {
      EXPECT_EQ(k->Count, &CountPlain);
      EXPECT_EQ(k->Steps, &LargestStepsPlain);
    }
    // Parse may be set below Avx512, so a null check cannot tell which kernel it is; its name can.
    // Nothing is required of Symbols at Avx512 itself.
    if (!wide) {
      EXPECT_EQ(k->Symbols, nullptr);
      EXPECT_STRNE(k->CountName, "avx512");
      EXPECT_STRNE(k->ParseName, "avx512");
    }
  }
  // The null kernels of this table are described as generic too.
  EXPECT_EQ(KernelsAt(KernelLevel::Generic).Describe(),
            "generic: count generic, symbols generic, parse generic, sums generic, digits generic");
}

TEST(Kernels, QuorelCpuHoldsTheLevelOrWarns) {
  // The best level is passed in, so the cases give the same result on every machine. A known level
  // above the best, such as avx512 with best Sse2, comes down to Sse2 with a warning; an unknown
  // word, including AVX512 in capitals, gives the best level with a warning.
  const struct {
    const char* value;
    KernelLevel best, level;
    const char* warning;
  } cases[] = {
      {nullptr, KernelLevel::Avx512, KernelLevel::Avx512, ""},
      {"", KernelLevel::Sse2, KernelLevel::Sse2, ""},
      {"generic", KernelLevel::Avx512, KernelLevel::Generic, ""},
      {"sse2", KernelLevel::Avx512, KernelLevel::Sse2, ""},
      {"avx2", KernelLevel::Avx512, KernelLevel::Avx2, ""},
      {"avx512", KernelLevel::Avx512, KernelLevel::Avx512, ""},
      {"avx512", KernelLevel::Sse2, KernelLevel::Sse2,
       "QUOREL_CPU=avx512: this processor does not run avx512; the kernels are sse2"},
      {"avx2", KernelLevel::Generic, KernelLevel::Generic,
       "QUOREL_CPU=avx2: this processor does not run avx2; the kernels are generic"},
      {"AVX512", KernelLevel::Avx512, KernelLevel::Avx512,
       "QUOREL_CPU=AVX512: not a level (avx512, avx2, sse2 or generic); the kernels are avx512"},
      {"sse4", KernelLevel::Avx2, KernelLevel::Avx2,
       "QUOREL_CPU=sse4: not a level (avx512, avx2, sse2 or generic); the kernels are avx2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    const KernelChoice choice = ChooseKernelLevel(c.value, c.best);
    EXPECT_EQ(choice.level, c.level);
    EXPECT_EQ(choice.warning, c.warning);
  }
}

}  // namespace

}  // namespace quorel
