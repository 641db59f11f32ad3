// A private scratch folder of the running process, for files nobody else may see or
// touch: the decoded copy of a compressed file that is played, the output of a test
// decode. Made on first use with mode 0700 under $TMPDIR (or /tmp), and removed with
// everything in it at exit, and by the interrupt handler.
#pragma once

#include <string>

// The folder, made on first use; empty when it cannot be made (errno says why).
const std::string& ScratchFolder();
// A name in the scratch folder ("" when there is none). Only names made here are
// removed with the folder.
// Requires: name is a plain file name without '/', at most MaxScratchNameBytes long.
std::string ScratchFile(const char* name);
constexpr int MaxScratchNameBytes = 32;

// Removes the scratch files and the folder (unlink and rmdir only: async-signal-safe).
void RemoveScratchFolder();
// In a child process made by fork: forgets the parent's folder without touching it, so
// that the child makes its own on first use.
void ForgetScratchFolder();
