// SIGINT, SIGTERM and SIGHUP (and SIGPIPE where a program asks for it) end the process in an
// orderly way. The handler, with async-signal-safe calls only, runs the program's hook
// BeforeCleanup (csf: clears its progress line, passes the signal on to its worker processes
// and waits for them), removes the unfinished outputs of the running jobs
// (RemovePendingOutputs) and the process's scratch folders (CScratchFolder::RemoveAllForSignal),
// and then ends the process by the same signal with its default action, as it would have
// ended without a handler (the shell shows 128 + the signal's number).
#pragma once

#include <csignal>

namespace quorel {

struct InterruptHooks {
  void (*BeforeCleanup)(int signal) = nullptr;
  // SIGPIPE too: a reader of standard output that goes away ends a filter quietly, but only
  // after its files are removed.
  bool BrokenPipe = false;
};
void InstallInterruptHandlers(const InterruptHooks& hooks);
// What the handler does after the hook, for a program that meets the signal's cause itself
// (csf's EPIPE from standard output): removes the unfinished outputs and the scratch folders,
// then ends the process by `signal` with its default action. Async-signal-safe.
[[noreturn]] void EndBySignal(int signal);

// Holds the handled signals back while it lives, so that a step of a job (or a fork and the
// bookkeeping of its child) cannot be torn apart by the handler.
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

}  // namespace quorel
