// The levels of the engine's vector kernels, from the plainest up. A level holds the kernels
// of its instruction sets and of those below it; every level gives the same bytes.
#pragma once

#include <string>

namespace quorel {

enum class KernelLevel : unsigned char { Generic, Sse2, Avx2, Avx512 };
constexpr int KernelLevelCount = 4;

// "generic", "sse2", "avx2", "avx512": the words of QUOREL_CPU and of csf --version.
const char* KernelLevelName(KernelLevel level);

// The level engines run unless told otherwise: the best this processor runs, held to
// QUOREL_CPU's level when that is set (read once; a warning on standard error for a level
// the processor lacks or a value that is no level).
KernelLevel KernelLevelInUse();

// Settles that level now, once for the process (and the processes it forks), and returns
// QUOREL_CPU's warning, empty when there is none; the caller then says it its own way, and the
// engines do not. Without this call the first engine writes it to standard error.
std::string SettleKernelLevel();

}  // namespace quorel
