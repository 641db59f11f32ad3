// Type-1 symbol making for compression: the symbols of runs of differences, in the order they
// reach the coder (the block walked from its last sample to its first, each difference's
// symbols last first), from the engine's symbol table for one N.
#pragma once

#include "general/cdef.h"

namespace quorel {

// The engine's symbol table for one N (see BuildSymbolTable), indexed by the difference
// -255 .. 255: runs[diff] holds the count of the difference's symbols in its low 16 bits
// and where they stand in pool above them; chunks[diff * SymbolChunkSize] their first
// SymbolChunkSize, padded with zeros.
enum : ulong { SymbolChunkSize = 8 };
struct SymbolTableView {
  const ulong* runs;
  const ushort* pool;
  const ushort* chunks;
  ushort N;
};

// The differences of one step.
enum : ulong { SymbolLaneStep = 32 };

// The differences of one piece of the plain loop, without a kernel.
enum : ulong { SymbolPieceSamples = 64 };

// A kernel that makes the symbols of the differences previous - top[-1], top[-1] - top[-2],
// ... in steps of SymbolLaneStep, while at least a step of samples of the `samples` below top
// is left and the step's symbols fit in the `room` entries at out; writes nothing past them.
// previous is the sample after top[-1] in time, and becomes the last sample taken. Returns
// the samples taken; `made` is the symbols written.
using SymbolKernel = ulong (*)(const SymbolTableView& table, const uchar* top, ulong samples, int& previous,
                               ushort* out, ulong room, ulong& made);

// In 512-bit lanes (symbols_avx512.cpp): AVX-512 F, BW, VL, VBMI2 and BMI2, POPCNT. Steps
// whose symbols the lanes do not hold at once go from the table.
ulong SymbolsAvx512(const SymbolTableView& table, const uchar* top, ulong samples, int& previous, ushort* out,
                    ulong room, ulong& made);

// The symbols of the differences below top, as a kernel makes them, for all `samples` samples
// or until the next difference's symbols do not fit in the room left at out: in steps of
// `lanes` where it is given, else (and between its steps) from the table, most differences
// one copy of SymbolChunkSize entries. Writes nothing past the room. Returns the samples taken;
// `made` is the symbols written, previous the last sample taken (symbols.cpp).
ulong MakeSymbols(const SymbolTableView& table, SymbolKernel lanes, const uchar* top, ulong samples,
                  int& previous, ushort* out, ulong room, ulong& made);

// One step from the table, `total` symbols, at out.
void StepFromTable(const SymbolTableView& t, const uchar* top, int previous, ushort* out, ulong total);

}  // namespace quorel
