// The csf command: batch compression, decompression, testing, listing and play of sound
// files, on the same jobs library as the program.
#pragma once

// Runs the command line and returns the exit status: 0 when every file succeeded, 1 when
// any file failed, 2 for a usage error.
int CsfMain(int argc, char** argv);
