#include "interrupt.h"

#include "options.h"
#include "jobs/pendingoutput.h"
#include "progress.h"
#include "scratchdir.h"

#include <atomic>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The shell's convention for a process ended by a signal.
constexpr int SignalExitBase = 128;
// SIGPIPE too: a reader of standard output that goes away (csf -t *.csf | head -1) ends
// csf as quietly as it would end any filter, but after its files are removed.
const int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

std::atomic<pid_t> Workers[MaxJobs];

// Everything here is async-signal-safe: kill, waitpid, unlink, rmdir, write, sigaction,
// sigprocmask, raise, _exit.
void OnInterrupt(int signal) {
  ClearProgressAfterSignal();
  for (std::atomic<pid_t>& worker : Workers)
    if (const pid_t pid = worker.load(); pid > 0) ::kill(pid, signal);
  for (std::atomic<pid_t>& worker : Workers)
    if (const pid_t pid = worker.load(); pid > 0)
      while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
      }
  RemovePendingOutputs();
  RemoveScratchFolder();
  // Ended by the signal itself, as the shell and a parent expect (status 128 + the number;
  // no message for SIGINT or SIGPIPE).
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
}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : HandledSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : HandledSignals) ::sigaction(signal, &action, nullptr);
}

void AddWorker(pid_t pid) {
  for (std::atomic<pid_t>& worker : Workers) {
    pid_t expected = 0;
    if (worker.compare_exchange_strong(expected, pid)) return;
  }
}

void RemoveWorker(pid_t pid) {
  for (std::atomic<pid_t>& worker : Workers) {
    pid_t expected = pid;
    if (worker.compare_exchange_strong(expected, 0)) return;
  }
}

void ForgetWorkers() {
  for (std::atomic<pid_t>& worker : Workers) worker.store(0);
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
