// Child processes the measurements start: the command-line tool timed from start to exit,
// and the program left alone while its CPU time and wake-ups are read from /proc.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorel {

struct TTimedRun {
  bool Ok = false;    // started and exited with status 0
  double WallMs = 0;  // from just before the start until the exit was seen
  double CpuMs = 0;   // user and system time of the child
};
// Runs argv[0] (a path) with the arguments and waits for it.
TTimedRun RunTimed(const std::vector<std::string>& argv);

// Starts argv[0] with its standard output on a pipe (readable at *output unless null);
// returns its id, or -1.
pid_t StartChild(const std::vector<std::string>& argv, int* output = nullptr);
// Ends a child this process started: SIGTERM, then waits for it. Returns its wait status.
int EndChild(pid_t child);

// What the kernel has counted for a process, summed over its threads.
struct TProcessCounters {
  bool Ok = false;
  double CpuMs = 0;          // time on a CPU (scheduler statistics, else clock ticks)
  long ContextSwitches = 0;  // voluntary and involuntary: each wake-up of a thread is one
  int Threads = 0;
};
TProcessCounters ReadCounters(pid_t process);

}  // namespace quorel
