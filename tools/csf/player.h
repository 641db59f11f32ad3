// -p: each file played through the media device, one after the other, as a play job of
// the jobs library. The device's end-of-play notice goes to a bare message target. A
// compressed file is first decompressed into "temp.wav" in the private scratch folder,
// which is removed after its play.
#pragma once

#include "options.h"

namespace quorel {

// Prints a line for each file (unless -q) and one on standard error for each failure.
// True when every file was played.
bool PlayFiles(const CsfOptions& options);

}  // namespace quorel
