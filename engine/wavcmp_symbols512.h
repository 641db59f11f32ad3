// Type-1 symbol making for compression in 512-bit lanes: the symbols of 32 differences a
// step, in the order they reach the coder (the block walked from its last sample to its
// first, each difference's symbols last first), exactly as the table copies of
// CompressSymbolsAtOnce and of the rounds make them.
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

// True when the machine runs MakeSymbolsInLanes's vector code (AVX-512 BW and VBMI2).
bool MachineHasSymbolLanes();

// Makes the symbols of the differences previous - top[-1], top[-1] - top[-2], ... in steps
// of SymbolLaneStep, while at least a step of samples of the `samples` below top is left
// and the step's symbols fit in the `room` entries at out; writes nothing past them.
// previous is the sample after top[-1] in time, and becomes the last sample taken.
// Returns the samples taken; `made` is the symbols written. Steps whose symbols the lanes
// do not hold at once (and every step when `lanes` is false) go one difference at a time
// from the table. Requires: MachineHasSymbolLanes() when lanes is true.
ulong MakeSymbolsInLanes(const SymbolTableView& table, const uchar* top, ulong samples, int& previous,
                         ushort* out, ulong room, ulong& made, bool lanes = true);

}  // namespace quorel
