#include "parallel.h"

#include "failure.h"
#include "jobs/interrupt.h"
#include "workers.h"
#include "progress.h"
#include "inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorel {

namespace {
// A worker's report: one byte (1: the file succeeded), then the standard output text and
// the standard error text, each as a 4-byte length in the machine's order and the bytes.
constexpr size_t LengthBytes = sizeof(std::uint32_t);
constexpr size_t ReadChunk = 4096;
constexpr int WorkerFailedStatus = 1;
// Descriptors the parent keeps free beside one per worker: the pipe's second end while a
// worker starts, and what the run itself may open.
constexpr long ReservedDescriptors = 8;
const char OpenDescriptorsFolder[] = "/proc/self/fd";

struct RunningWorker {
  pid_t pid;
  int fd;
  size_t index;
  std::string report;
};

void AppendText(std::string& report, const std::string& text) {
  const std::uint32_t length = std::uint32_t(text.size());
  report.append(reinterpret_cast<const char*>(&length), LengthBytes);
  report += text;
}

std::string Encode(const FileOutcome& outcome) {
  std::string report(1, outcome.ok ? 1 : 0);
  AppendText(report, outcome.out);
  AppendText(report, outcome.err);
  return report;
}

bool TakeText(const std::string& report, size_t& at, std::string& text) {
  std::uint32_t length;
  if (report.size() - at < LengthBytes) return false;
  std::memcpy(&length, report.data() + at, LengthBytes);
  at += LengthBytes;
  if (report.size() - at < length) return false;
  text.assign(report, at, length);
  at += length;
  return true;
}

bool Decode(const std::string& report, FileOutcome& outcome) {
  if (report.empty()) return false;
  outcome.ok = report[0] == 1;
  size_t at = 1;
  return TakeText(report, at, outcome.out) && TakeText(report, at, outcome.err) && at == report.size();
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written == -1 && errno == EINTR) continue;
    if (written <= 0) return;
    done += size_t(written);
  }
}

// In the new process: works on the file, reports, and ends without running the parent's
// exit handlers or flushing its buffers.
[[noreturn]] void RunWorker(int fd, const std::string& path, const FileWorker& work) {
  const FileOutcome outcome = work(path);
  WriteAll(fd, Encode(outcome));
  ::close(fd);
  CsfScratch().Remove();
  ::_exit(outcome.ok ? 0 : WorkerFailedStatus);
}

// The descriptors open now (those of the run's start: the standard streams and any the
// caller passed on).
long OpenDescriptors() {
  DIR* folder = ::opendir(OpenDescriptorsFolder);
  if (!folder) return 3;
  long count = 0;
  while (const dirent* entry = ::readdir(folder))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(folder);
  return count - 1;  // the folder's own
}

// Each worker costs the parent one descriptor (its report pipe) for as long as it runs.
int WorkersAllowed(int jobs) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return jobs;
  const long room = long(limit.rlim_cur) - OpenDescriptors() - ReservedDescriptors;
  return int(std::max(1L, std::min(long(jobs), room)));
}

std::optional<RunningWorker> StartWorker(const std::string& path, size_t index, const FileWorker& work,
                                         const std::vector<RunningWorker>& others, std::string& problem) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == -1) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  InterruptsBlocked blocked;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == -1) {
    problem = std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    // A worker outlives no parent, however the parent ended (SIGKILL too): SIGTERM then
    // removes its temporary files as an interrupt does. The signal waits until the
    // handlers are let through below; a parent gone before prctl is seen by getppid.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::raise(SIGTERM);
    ::close(fds[0]);
    for (const RunningWorker& other : others) ::close(other.fd);  // the parent's, not ours
    ForgetWorkers();
    CsfScratch().Forget();
    blocked.Restore();
    RunWorker(fds[1], path, work);
  }
  AddWorker(pid);
  ::close(fds[1]);
  return RunningWorker{pid, fds[0], index, ""};
}

// Reads what is there; true at the end of the report (the worker closed its end).
bool ReadReport(RunningWorker& worker) {
  char chunk[ReadChunk];
  const ssize_t got = ::read(worker.fd, chunk, sizeof chunk);
  if (got == -1 && (errno == EINTR || errno == EAGAIN)) return false;
  if (got <= 0) return true;
  worker.report.append(chunk, size_t(got));
  return false;
}

FileOutcome FinishWorker(RunningWorker& worker, const std::string& path) {
  ::close(worker.fd);
  int status = 0;
  {
    InterruptsBlocked blocked;
    while (::waitpid(worker.pid, &status, 0) == -1 && errno == EINTR) {
    }
    RemoveWorker(worker.pid);
  }
  // Its standard output (-c) lost its reader: so has ours. The handler ends the run as it
  // ends one whose own write met no reader.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ::raise(SIGPIPE);
  FileOutcome outcome;
  if (!Decode(worker.report, outcome)) {
    outcome = FileOutcome{};
    outcome.err = ErrorLine(path, LostWorkerReason(status));
  }
  return outcome;
}
}  // namespace

void PrintOutcome(const FileOutcome& outcome) {
  if (!outcome.out.empty()) {
    std::fputs(outcome.out.c_str(), stdout);
    FlushStandardOutput();
  }
  if (!outcome.err.empty()) {
    std::fputs(outcome.err.c_str(), stderr);
    std::fflush(stderr);
  }
}

bool RunInProcesses(const std::vector<std::string>& files, int jobs, const FileWorker& work,
                    bool showProgress) {
  std::vector<std::optional<FileOutcome>> outcomes(files.size());
  std::vector<RunningWorker> running;
  size_t started = 0, printed = 0, finished = 0;
  bool allOk = true;
  ProgressLine progress(showProgress);
  progress.Start("csf: files done:");
  jobs = WorkersAllowed(jobs);

  while (printed < files.size()) {
    while (running.size() < size_t(jobs) && started < files.size()) {
      std::string problem;
      if (auto worker = StartWorker(files[started], started, work, running, problem)) {
        running.push_back(std::move(*worker));
      } else {
        FileOutcome failed;
        failed.err = ErrorLine(files[started], "cannot start a worker process: " + problem);
        outcomes[started] = failed;
        ++finished;
      }
      ++started;
    }

    std::vector<pollfd> waiting;
    for (const RunningWorker& worker : running) waiting.push_back({worker.fd, POLLIN, 0});
    if (!waiting.empty() && ::poll(waiting.data(), waiting.size(), -1) > 0) {
      for (size_t i = running.size(); i-- > 0;) {
        if (!(waiting[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (!ReadReport(running[i])) continue;
        outcomes[running[i].index] = FinishWorker(running[i], files[running[i].index]);
        running.erase(running.begin() + long(i));
        ++finished;
      }
    }

    bool printedAny = false;
    while (printed < files.size() && outcomes[printed]) {
      if (!printedAny) progress.Clear();
      printedAny = true;
      allOk = allOk && outcomes[printed]->ok;
      PrintOutcome(*outcomes[printed]);
      outcomes[printed].reset();
      ++printed;
    }
    progress.Update(100.0 * double(finished) / double(files.size()));
  }
  progress.Clear();
  return allOk;
}

}  // namespace quorel
