#include "interrupt.h"

#include "options.h"
#include "pendingoutput.h"
#include "progress.h"
#include "scratchdir.h"

#include <atomic>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The shell's convention for a process ended by a signal.
constexpr int SignalExitBase = 128;
const int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<pid_t> Workers[MaxJobs];

// Everything here is async-signal-safe: kill, waitpid, unlink, rmdir, write, _exit.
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
  ::_exit(SignalExitBase + signal);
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
