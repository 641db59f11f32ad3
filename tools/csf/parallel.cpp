#include "parallel.h"

#include "failure.h"
#include "jobs/interrupt.h"
#include "workers.h"
#include "progress.h"
#include "inputs.h"
#include "jobs/pendingoutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorel {

namespace {
// A worker process takes one file after another: the parent sends it a file's number, and
// it sends back the file's report, then waits for the next number; when the parent shuts
// its side, the worker completes its group and ends. Starting a process costs about a
// millisecond of work (the fork, then the faults on every page it touches), once per worker
// instead of once per file.
//
// A report: its length (4 bytes in the machine's order), the file's number (4 bytes), one
// byte (0: the file failed, 1: it succeeded, 2: its output is held in the worker's group and
// its outcome follows later), then the standard output text and the standard error text,
// each as a 4-byte length and the bytes. The report on the file in hand (its outcome, or
// held) asks for the next number.
constexpr size_t LengthBytes = sizeof(std::uint32_t);
constexpr size_t ReadChunk = 4096;
constexpr int WorkerFailedStatus = 1;
enum ReportStatus : char { Failed = 0, Succeeded = 1, Held = 2 };
// Descriptors the parent keeps free beside one per worker: the socket's second end while a
// worker starts, and what the run itself may open.
constexpr long ReservedDescriptors = 8;
const char OpenDescriptorsFolder[] = "/proc/self/fd";

struct Report {
  std::uint32_t index = 0;
  bool held = false;
  FileOutcome outcome;
};

struct RunningWorker {
  pid_t pid;
  int fd;                    // the parent's end: numbers out, reports in
  size_t index;              // the file it works on, or worked on last
  bool busy;                 // the file in hand has not been reported on
  std::set<size_t> waiting;  // its files whose outcome has not come in, held or in hand
  std::string report;
  bool ending = false;  // told there are no more files
  // The outcomes that came once it was told to end, told once it has ended: until then it may
  // still be removing its scratch folder, which an interrupt of the parent (a failed print,
  // say) would cut short.
  std::vector<std::pair<size_t, FileOutcome>> last;
};

void AppendText(std::string& report, const std::string& text) {
  const std::uint32_t length = std::uint32_t(text.size());
  report.append(reinterpret_cast<const char*>(&length), LengthBytes);
  report += text;
}

std::string Encode(std::uint32_t index, const FileOutcome& outcome) {
  std::string body(reinterpret_cast<const char*>(&index), sizeof index);
  body += char(outcome.held ? Held : outcome.ok ? Succeeded : Failed);
  AppendText(body, outcome.out);
  AppendText(body, outcome.err);
  std::string report;
  AppendText(report, body);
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

bool Decode(const std::string& body, Report& report) {
  if (body.size() < sizeof report.index + 1) return false;
  std::memcpy(&report.index, body.data(), sizeof report.index);
  size_t at = sizeof report.index;
  const char status = body[at++];
  if (status != Failed && status != Succeeded && status != Held) return false;
  report.held = status == Held;
  report.outcome.ok = status == Succeeded;
  return TakeText(body, at, report.outcome.out) && TakeText(body, at, report.outcome.err) &&
         at == body.size() && (!report.held || (report.outcome.out.empty() && report.outcome.err.empty()));
}

// Takes a whole report off the front of `received`, if one is there. False while it is not
// complete; `decoded` false for a report that does not decode.
bool TakeReport(std::string& received, Report& report, bool& decoded) {
  size_t at = 0;
  std::string body;
  if (!TakeText(received, at, body)) return false;
  received.erase(0, at);
  report = Report{};
  decoded = Decode(body, report);
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // A worker that died is a failed file, not a broken pipe of csf's own.
    const ssize_t written = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (written == -1 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += size_t(written);
  }
  return true;
}

// In the worker: the next file's number, or false when the parent has no more.
bool ReadNumber(int fd, std::uint32_t& number) {
  size_t got = 0;
  char* const into = reinterpret_cast<char*>(&number);
  while (got < sizeof number) {
    const ssize_t n = ::read(fd, into + got, sizeof number - got);
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

// In the parent: hands file `index` to `worker`. False when the worker is gone (it is then
// reaped at the end of its socket); never a SIGPIPE.
bool SendNumber(RunningWorker& worker, size_t index) {
  const std::uint32_t number = std::uint32_t(index);
  size_t done = 0;
  while (done < sizeof number) {
    const ssize_t sent =
        ::send(worker.fd, reinterpret_cast<const char*>(&number) + done, sizeof number - done, MSG_NOSIGNAL);
    if (sent == -1 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += size_t(sent);
  }
  worker.index = index;
  worker.busy = true;
  worker.waiting.insert(index);
  return true;
}

// In the worker: completes the group and reports each of its files. False when a report
// cannot be sent.
bool ReportHeld(int fd, std::vector<std::uint32_t>& held, const FileWorker& work) {
  if (held.empty()) return true;
  const std::vector<FileOutcome> outcomes = work.finish();
  bool reported = true;
  for (size_t k = 0; k < held.size() && reported; ++k) {
    FileOutcome outcome = k < outcomes.size() ? outcomes[k] : FileOutcome{};
    outcome.held = false;
    const std::string report = Encode(held[k], outcome);
    reported = WriteAll(fd, report.data(), report.size());
  }
  held.clear();
  return reported;
}

// In the new process: works on the files it is given, reports each, and ends without
// running the parent's exit handlers or flushing its buffers.
[[noreturn]] void RunWorker(int fd, size_t first, const std::vector<std::string>& files,
                            const FileWorker& work) {
  std::uint32_t index = std::uint32_t(first);
  std::vector<std::uint32_t> held;  // the files whose outputs wait in the group
  bool reported = true;
  do {
    const FileOutcome outcome = work.convert(index, files[index]);
    if (outcome.held) held.push_back(index);
    const std::string report = Encode(index, outcome);
    reported = WriteAll(fd, report.data(), report.size());
    if (reported && work.full && work.full()) reported = ReportHeld(fd, held, work);
  } while (reported && ReadNumber(fd, index) && index < files.size());
  if (reported) reported = ReportHeld(fd, held, work);
  // Outputs not reported are not kept: their files are failed by the parent.
  if (!reported) RemovePendingOutputs();
  ::close(fd);
  CsfScratch().Remove();
  ::_exit(reported ? 0 : WorkerFailedStatus);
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

// Each worker costs the parent one descriptor (its socket) for as long as it runs. 0 when
// there is no room for one.
int WorkersAllowed(int jobs) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return jobs;
  const long room = long(limit.rlim_cur) - OpenDescriptors() - ReservedDescriptors;
  return int(std::max(0L, std::min(long(jobs), room)));
}

std::optional<RunningWorker> StartWorker(const std::vector<std::string>& files, size_t index,
                                         const FileWorker& work, const std::vector<RunningWorker>& others,
                                         std::string& problem) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == -1) {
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
    RunWorker(fds[1], index, files, work);
  }
  AddWorker(pid);
  ::close(fds[1]);
  RunningWorker worker{pid, fds[0], index, true, {index}, "", false, {}};
  return worker;
}

// Reads what is there; true at the end of the socket (the worker has ended, or is ending).
bool ReadReport(RunningWorker& worker) {
  char chunk[ReadChunk];
  const ssize_t got = ::read(worker.fd, chunk, sizeof chunk);
  if (got == -1 && (errno == EINTR || errno == EAGAIN)) return false;
  if (got <= 0) return true;
  worker.report.append(chunk, size_t(got));
  return false;
}

// Reaps an ended worker. Each of its files whose outcome had not come in (the one in hand,
// those held in its group) failed for the reason its end says.
std::vector<std::pair<size_t, FileOutcome>> FinishWorker(RunningWorker& worker,
                                                         const std::vector<std::string>& files) {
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
  std::vector<std::pair<size_t, FileOutcome>> lost;
  for (const size_t index : worker.waiting) {
    FileOutcome outcome;
    outcome.err = ErrorLine(files[index], LostWorkerReason(status));
    lost.emplace_back(index, outcome);
  }
  return lost;
}

// Takes in the reports `worker` has sent: each outcome goes to `outcomes` (or waits in
// worker.last once the worker is ending), and the report on its file in hand hands it the
// next file (from `started`), or tells it to end. False when a report is not one of ours.
bool TakeReports(RunningWorker& worker, bool ended, const std::vector<std::string>& files, size_t& started,
                 std::vector<std::optional<FileOutcome>>& outcomes, size_t& finished) {
  Report report;
  bool decoded = true;
  while (TakeReport(worker.report, report, decoded)) {
    if (!decoded || !worker.waiting.count(report.index)) return false;
    const bool inHand = worker.busy && report.index == worker.index;
    if (report.held && !inHand) return false;
    if (inHand) {
      worker.busy = false;
      // The next file goes to this worker; with none left, it is told to end.
      if (!ended && !worker.ending && started < files.size() && SendNumber(worker, started)) {
        ++started;
      } else if (!worker.ending) {
        worker.ending = true;
        if (!ended) ::shutdown(worker.fd, SHUT_WR);
      }
    }
    if (report.held) continue;
    worker.waiting.erase(report.index);
    if (worker.ending) {
      worker.last.emplace_back(report.index, std::move(report.outcome));
    } else {
      outcomes[report.index] = std::move(report.outcome);
      ++finished;
    }
  }
  return true;
}

// No room for a worker's socket: the files one after another in this process, their
// outcomes in order.
bool RunHere(const std::vector<std::string>& files, const FileWorker& work, ProgressLine& progress) {
  std::vector<std::optional<FileOutcome>> outcomes(files.size());
  std::vector<size_t> held;
  size_t printed = 0;
  bool allOk = true;
  const auto finishHeld = [&] {
    if (held.empty()) return;
    std::vector<FileOutcome> done = work.finish();
    for (size_t k = 0; k < held.size(); ++k) outcomes[held[k]] = k < done.size() ? done[k] : FileOutcome{};
    held.clear();
  };
  for (size_t index = 0; index < files.size(); ++index) {
    FileOutcome outcome = work.convert(index, files[index]);
    if (outcome.held)
      held.push_back(index);
    else
      outcomes[index] = std::move(outcome);
    if (index + 1 == files.size() || (work.full && work.full())) finishHeld();
    for (; printed < files.size() && outcomes[printed]; ++printed) {
      progress.Clear();
      PrintOutcome(*outcomes[printed]);
      allOk = allOk && outcomes[printed]->ok;
      outcomes[printed].reset();
    }
    progress.Update(100.0 * double(index + 1) / double(files.size()));
  }
  progress.Clear();
  return allOk;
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
  LoadNameLocale();
  if (jobs == 0) return RunHere(files, work, progress);

  while (printed < files.size()) {
    while (running.size() < size_t(jobs) && started < files.size()) {
      std::string problem;
      if (auto worker = StartWorker(files, started, work, running, problem)) {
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
        RunningWorker& worker = running[i];
        bool ended = ReadReport(worker);
        if (!TakeReports(worker, ended, files, started, outcomes, finished)) {
          // Not a report of ours: the worker is ended, and its files failed.
          ::kill(worker.pid, SIGTERM);
          ended = true;
        }
        if (!ended) continue;
        std::vector<std::pair<size_t, FileOutcome>> last = std::move(worker.last);
        for (auto& lost : FinishWorker(worker, files)) last.push_back(std::move(lost));
        for (auto& [index, outcome] : last) {
          outcomes[index] = std::move(outcome);
          ++finished;
        }
        running.erase(running.begin() + long(i));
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
