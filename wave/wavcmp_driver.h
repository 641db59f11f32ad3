// The compression driver's part of the engine's module state, for the engine's own
// sources (the job layer uses wavcmp.h).
#pragma once

#include "cdef.h"

class CSampledSound;

// The type header of the job (6 bytes for type 0, 8 for type 1; byte layout in
// wavcmp_stream.h), from GetMemory; filled by the block compressor, or copied from the
// compressed sound when decompressing.
extern void* SHeader;

// The setups' estimates, from the analysis's averages with margins. Compressing:
// BufferSize coder symbols and OutputSize bytes of words per block; decompressing:
// BufferSize pairs of decoded symbols and OutputSize pairs of samples per block. When
// compressing, at or above the engine's limits they are error 5; below, the buffers hold
// at least this much, and more where a block can need more. When decompressing they are
// figures only: the buffers hold what the coder's bound says one block can produce.
extern ulong BufferSize;
extern ulong OutputSize;

// DeCompressSetup with the parts of a compressed sound given one by one: `words` is the
// sampled-sound view whose units are data words (nSamples of them), with the attributes
// of the uncompressed sound; `typeHeader` holds the type header of `type` (or is null).
// DeCompressSetup(csnd, Step) is this call on csnd's own fields.
flag DeCompressSetupWords(CSampledSound* words, uchar type, float compression,
                          const void* typeHeader, ushort Step);
