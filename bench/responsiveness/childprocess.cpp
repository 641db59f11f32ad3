/*
 * Starts programs with posix_spawn and measures them in two ways: a run followed to its end, timed
 * by the clock and by wait4, or a process left running whose threads are read from /proc. For the
 * second, StartChild gives the id that ReadCounters can sample and that EndChild finally
 * terminates and reaps. The counters are running totals, so the use over an interval is the
 * difference of two readings.
 */
#include "childprocess.h"

#include "durations.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace quorel {

namespace {

// The pointers borrow the strings of argv, which must outlive the result; posix_spawn finds the
// end by the null entry.
std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

double RusageMs(const rusage& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// One thread's time on a CPU from its scheduler statistics (nanoseconds, first field), or
// from its stat line (user and system clock ticks, fields 14 and 15).
bool ThreadCpuMs(const std::string& taskDir, double& ms) {
  std::ifstream schedstat(taskDir + "/schedstat");
  unsigned long long ns = 0;
  if (schedstat >> ns) {
    ms = double(ns) / 1e6;
    return true;
  }
  std::ifstream stat(taskDir + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');  // the command name may hold spaces
  if (close == std::string::npos) return false;
  // Skipping ") " leaves the state, field 3, as the first word, hence the loop's start at 3.
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  ms = double(user + system) * 1e3 / double(sysconf(_SC_CLK_TCK));
  return true;
}

long ThreadContextSwitches(const std::string& taskDir) {
  std::ifstream status(taskDir + "/status");
  std::string line;
  long total = 0;
  while (std::getline(status, line)) {
    // Both tests match at the line's start only, so the nonvoluntary line, which contains the
    // other name, is added once.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

}  // namespace

TTimedRun RunTimed(const std::vector<std::string>& argv) {
  TTimedRun run;
  std::vector<char*> args = ArgumentVector(argv);
  const double start = MonotonicMs();
  pid_t child = -1;
  if (posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return run;
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child; a signal that interrupts the wait only restarts it.
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.WallMs = MonotonicMs() - start;
  run.CpuMs = RusageMs(usage);
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

pid_t StartChild(const std::vector<std::string>& argv, int* output) {
  std::vector<char*> args = ArgumentVector(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeEnds[2] = {-1, -1};
  if (output) {
    if (pipe(pipeEnds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  }
  pid_t child = -1;
  const int failed = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // While this process held the write end, a reader would never see end of file after the child
    // exits. On success the caller owns the read end.
    close(pipeEnds[1]);
    if (failed)
      close(pipeEnds[0]);
    else
      *output = pipeEnds[0];
  }
  return failed ? -1 : child;
}

int EndChild(pid_t child) {
  int status = 0;
  // A failed start's -1 must stop here: kill would take it as every process it may signal, and 0
  // as the caller's own group.
  if (child <= 0) return status;
  kill(child, SIGTERM);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TProcessCounters ReadCounters(pid_t process) {
  TProcessCounters counters;
  const std::string tasks = "/proc/" + std::to_string(process) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return counters;
  counters.Ok = true;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string taskDir = tasks + "/" + entry->d_name;
    double ms = 0;
    // A thread can end between the listing and the read; it is then left out.
    if (!ThreadCpuMs(taskDir, ms)) continue;
    counters.CpuMs += ms;
    counters.ContextSwitches += ThreadContextSwitches(taskDir);
    ++counters.Threads;
  }
  closedir(dir);
  return counters;
}

}  // namespace quorel
