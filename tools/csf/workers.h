// The worker processes of -j, which csf's interrupt handler (jobs/interrupt.h) passes the
// signal on to and waits for before it removes its own outputs.
#pragma once

#include <sys/types.h>

namespace quorel {

// Requires: interrupts are blocked (InterruptsBlocked) around AddWorker and the fork.
void AddWorker(pid_t pid);
void RemoveWorker(pid_t pid);
// In a new worker process: the parent's other workers are not its own.
void ForgetWorkers();

// The interrupt handler's first step in csf (async-signal-safe): clears the progress line,
// passes `signal` on to every worker and waits for them.
void EndWorkersOnSignal(int signal);

}  // namespace quorel
