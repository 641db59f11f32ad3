// Ctrl-C, SIGTERM, SIGHUP and SIGPIPE: csf stops at once, removes the output of every
// unfinished job (its own and those of its worker processes), removes its scratch folder,
// and ends by the same signal (the shell shows 128 + the signal's number).
#pragma once

#include <csignal>
#include <sys/types.h>

void InstallInterruptHandlers();

// Worker processes of -j, which the handler passes the signal on to and waits for.
// Requires: interrupts are blocked (InterruptsBlocked) around AddWorker and the fork.
void AddWorker(pid_t pid);
void RemoveWorker(pid_t pid);
// In a new worker process: the parent's other workers are not its own.
void ForgetWorkers();

// Holds the handled signals back while it lives, so that a fork and the bookkeeping of its
// child cannot be torn apart.
class InterruptsBlocked {
public:
  InterruptsBlocked();
  ~InterruptsBlocked();  // Restore()
  // Lets the signals through again now (once).
  void Restore();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

private:
  sigset_t previous;
  bool restored = false;
};
