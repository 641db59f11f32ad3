// -p in the csf executable: the play mode lives in a program of its own, csf-play (see
// below), so that compressing and decompressing load no media device and no window toolkit.
#pragma once

namespace quorel {

// The player program's name, in the libexec folder of an installed csf, else beside csf.
constexpr const char PlayerProgramName[] = "csf-play";

// Replaces this process with csf-play, given the same arguments (argv as main got it), so
// that it keeps csf's process id, standard streams and signals. Returns only when that
// cannot be done: then it has said so in one line on standard error, and the result is
// the exit status for it (1).
int RunPlayerProgram(char** argv);

}  // namespace quorel
