#include "jobs/interrupt.h"

#include "jobs/pendingoutput.h"
#include "jobs/scratchfolder.h"

#include <unistd.h>

namespace quorel {

namespace {
// The shell's convention for a process ended by a signal.
constexpr int SignalExitBase = 128;
const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Every signal a handler may take; InterruptsBlocked holds them all back.
const int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

InterruptHooks Hooks;

// Everything here is async-signal-safe (and so must the hooks be).
void OnInterrupt(int signal) {
  if (Hooks.BeforeCleanup) Hooks.BeforeCleanup(signal);
  EndBySignal(signal);
}
}  // namespace

void EndBySignal(int signal) {
  RemovePendingOutputs();
  CScratchFolder::RemoveAllForSignal();
  // Ended by the signal itself, as the shell and a parent expect (no message for SIGINT or
  // SIGPIPE).
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(SignalExitBase + signal);  // not reached
}

void InstallInterruptHandlers(const InterruptHooks& hooks) {
  Hooks = hooks;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : HandledSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : EndingSignals) ::sigaction(signal, &action, nullptr);
  if (hooks.BrokenPipe) ::sigaction(SIGPIPE, &action, nullptr);
}

InterruptsBlocked::InterruptsBlocked() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : HandledSignals) sigaddset(&blocked, signal);
  ::sigprocmask(SIG_BLOCK, &blocked, &previous);
}

InterruptsBlocked::~InterruptsBlocked() { Restore(); }

void InterruptsBlocked::Restore() {
  if (restored) return;
  restored = true;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace quorel
