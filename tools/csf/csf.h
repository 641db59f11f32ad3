// The csf command: batch compression, decompression, testing, listing and play of sound
// files, on the same jobs library as the program.
#pragma once

namespace quorel {

struct CsfOptions;

// Plays every file of -p; true when all of them played.
using PlayMode = bool (*)(const CsfOptions& options);

// Runs the command line and returns the exit status: 0 when every file succeeded, 1 when
// any file failed, 2 for a usage error. `play` carries out -p; without one (the csf
// executable, which links no sound stack) -p runs the player program in its place.
int CsfMain(int argc, char** argv, PlayMode play);

}  // namespace quorel
