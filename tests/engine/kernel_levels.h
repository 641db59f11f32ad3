// The kernel tables of every level this machine runs, for tests that compare each with the
// plain code: a test names the table it ran (Kernels::Describe) in its trace.
#pragma once

#include "simd/kernels.h"

#include <string>
#include <vector>

namespace quorel {

inline std::vector<const Kernels*> EveryKernelTable() {
  std::vector<const Kernels*> tables;
  for (KernelLevel level : MachineLevels()) tables.push_back(&KernelsAt(level));
  return tables;
}

inline std::string KernelTrace(const Kernels& k) { return "kernels " + k.Describe(); }

// The tables of every level, and beside them the sse2 level's parse without byte shuffles,
// which a processor without SSSE3 runs: each with its name.
struct NamedKernels {
  Kernels table;
  std::string name;
};
inline std::vector<NamedKernels> EveryParseTable() {
  std::vector<NamedKernels> tables;
  for (const Kernels* k : EveryKernelTable()) tables.push_back({*k, KernelTrace(*k)});
#if defined(__x86_64__)
  Kernels plainSse2 = KernelsAt(KernelLevel::Sse2);
  plainSse2.Parse = &ParseSse2;
  plainSse2.ParseName = "sse2";
  tables.push_back({plainSse2, KernelTrace(plainSse2)});
#endif
  return tables;
}

}  // namespace quorel
