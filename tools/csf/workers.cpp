/*
 * Keeps the ids of running workers in a fixed table of atomics, where 0 marks a free slot, so the
 * signal handler can read it without locks or allocation.
 */
#include "workers.h"

#include "options.h"
#include "progress.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace quorel {

namespace {
std::atomic<pid_t> Workers[MaxJobs];
}  // namespace

// Only kill, waitpid and write (the progress line) here.
void EndWorkersOnSignal(int signal) {
  ClearProgressAfterSignal();
  for (std::atomic<pid_t>& worker : Workers)
    if (const pid_t pid = worker.load(); pid > 0) ::kill(pid, signal);
  // A separate pass, so that all workers have the signal before the first wait.
  for (std::atomic<pid_t>& worker : Workers)
    if (const pid_t pid = worker.load(); pid > 0)
      while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
      }
}

void AddWorker(pid_t pid) {
  for (std::atomic<pid_t>& worker : Workers) {
    pid_t expected = 0;
    if (worker.compare_exchange_strong(expected, pid)) return;
  }
}

void RemoveWorker(pid_t pid) {
  for (std::atomic<pid_t>& worker : Workers) {
    // A failed exchange overwrites expected with the slot's value, so it is set afresh for each
    // slot.
    pid_t expected = pid;
    if (worker.compare_exchange_strong(expected, 0)) return;
  }
}

void ForgetWorkers() {
  for (std::atomic<pid_t>& worker : Workers) worker.store(0);
}

}  // namespace quorel
