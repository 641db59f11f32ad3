#include "pendingoutput.h"

#include "cerror.h"
#include "cmemory.h"
#include "creason.h"
#include "file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A slot is claimed (Filling) while its name is written, and listed (OnDisk) from the moment
// the file exists until it is renamed or removed. A signal handler reads only OnDisk slots.
enum SlotState : int { SlotFree = 0, SlotFilling = 1, SlotOnDisk = 2 };
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slot states");

struct PendingSlot {
  std::atomic<int> state{SlotFree};
  char path[PATH_MAX];  // a longer name could not be opened by one system call anyway
};
PendingSlot Slots[MaxPendingOutputs];

// A temporary name is the final name's folder, then "." + the final file name (cut to
// KeptNameBytes) + "." + a random 16-digit hexadecimal number + ".part": hidden, beside the
// output, and within the 255 bytes a file name may have.
constexpr size_t KeptNameBytes = 200;
constexpr int NameAttempts = 16;
const char TempPrefix[] = ".";
const char TempSuffix[] = ".part";
constexpr mode_t TempFileMode = 0666;  // the umask applies, as for any created file

const char SelfOutputText[] = "CPendingOutput::Begin\nThe output would replace its input";
const char TableFullText[] = "CPendingOutput::Begin\nToo many outputs at once";
const char CreateFailedText[] = "CPendingOutput::Begin\nCannot create the output";
const char CommitFailedText[] = "CPendingOutput::Commit\nCannot complete the output";

int ClaimSlot() {
  for (int i = 0; i < MaxPendingOutputs; ++i) {
    int expected = SlotFree;
    if (Slots[i].state.compare_exchange_strong(expected, SlotFilling)) return i;
  }
  return -1;
}

// The length of the folder part of a name: up to and including the last '/'.
size_t FolderLength(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash ? size_t(slash - name) + 1 : 0;
}

bool SameFile(const char* a, const char* b) {
  if (std::strcmp(a, b) == 0) return true;
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string MakeTempName(const char* finalName) {
  static std::mt19937_64 random(std::random_device{}() ^ (std::uint64_t(::getpid()) << 32));
  const size_t folder = FolderLength(finalName);
  std::string name(finalName, folder);
  name += TempPrefix;
  name.append(finalName + folder, std::min(std::strlen(finalName + folder), KeptNameBytes));
  char number[24];
  std::snprintf(number, sizeof number, ".%016llx", static_cast<unsigned long long>(random()));
  name += number;
  name += TempSuffix;
  return name;
}

// Holds back the interrupt signals while a file and its table entry change together, so
// that a handler never sees a temporary file that exists but is not listed yet.
class InterruptsHeld {
public:
  InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
  sigset_t previous;
};

// Makes a completed rename durable; a failure here no longer endangers any file.
void SyncFolder(const char* finalName) {
  const size_t folder = FolderLength(finalName);
  const std::string path = folder ? std::string(finalName, folder) : std::string(".");
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  const int fd = calls.Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd == -1) return;
  calls.Sync(fd);
  calls.Close(fd);
}
}  // namespace

void RemovePendingOutputs() {
  for (PendingSlot& slot : Slots)
    if (slot.state.load(std::memory_order_acquire) == SlotOnDisk) ::unlink(slot.path);
}

int PendingOutputCount() {
  int count = 0;
  for (const PendingSlot& slot : Slots)
    if (slot.state.load(std::memory_order_acquire) == SlotOnDisk) ++count;
  return count;
}

CPendingOutput::CPendingOutput() : finalName(nullptr), tempName(nullptr), slot(-1) {}

CPendingOutput::~CPendingOutput() {
  Discard();
  FreeMemory(finalName);
}

char CPendingOutput::Begin(const char* final, const char* input) {
  if (!final) {
    SignalError(4, CreateFailedText);
    RecordFailure(Reason(FailureCause::CannotWrite));
    return 0;
  }
  if (input && SameFile(final, input)) {
    SignalError(4, SelfOutputText);
    RecordFailure(Reason(FailureCause::SameAsInput));
    return 0;
  }
  slot = ClaimSlot();
  if (slot == -1) {
    SignalError(1, TableFullText);
    RecordFailure(Reason(FailureCause::CannotWrite, FailurePart::TooManyOutputs));
    return 0;
  }
  PendingSlot& entry = Slots[slot];
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  int reason = ENAMETOOLONG;  // what stops the attempts when no name fits
  for (int attempt = 0; attempt < NameAttempts; ++attempt) {
    const std::string name = MakeTempName(final);
    if (name.size() >= sizeof entry.path) break;
    std::memcpy(entry.path, name.c_str(), name.size() + 1);
    int fd;
    {
      const InterruptsHeld held;
      // O_EXCL: the name is ours alone; no file of another is ever opened or replaced here.
      fd = calls.Open(entry.path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, TempFileMode);
      reason = errno;
      if (fd != -1) entry.state.store(SlotOnDisk, std::memory_order_release);
    }
    if (fd != -1) {
      calls.Close(fd);
      tempName = CopyString(entry.path);
      finalName = CopyString(final);
      if (tempName && finalName) return 1;
      calls.Unlink(entry.path);  // the memory layer has reported the failure
      Forget();
      return 0;
    }
    if (reason != EEXIST) break;
  }
  entry.state.store(SlotFree, std::memory_order_release);
  slot = -1;
  SignalError(1, CreateFailedText);
  RecordFailure(SystemReason(FailureCause::CannotWrite, reason));
  return 0;
}

void CPendingOutput::EndFlush() {
  if (flushFd != -1) CurrentFileSystemCalls().Close(flushFd);
  flushFd = -1;
  flushed = flushEnd = 0;
}

char CPendingOutput::FlushStep() {
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  if (!tempName || !calls.WaitWriteback) return 1;
  if (flushFd == -1) {
    flushFd = calls.Open(tempName, O_RDONLY | O_CLOEXEC, 0);
    if (flushFd == -1) return 1;
    const off_t end = calls.Seek(flushFd, 0, SEEK_END);
    flushEnd = end == -1 ? 0 : end;
    flushed = 0;
  }
  if (flushed < flushEnd) {
    const long long count = std::min(FlushStepBytes, flushEnd - flushed);
    flushed = calls.WaitWriteback(flushFd, off_t(flushed), off_t(count)) == -1 ? flushEnd : flushed + count;
  }
  if (flushed < flushEnd) return 0;
  EndFlush();
  return 1;
}

void CPendingOutput::Commit() {
  EndFlush();
  if (!tempName) return;
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  const int fd = calls.Open(tempName, O_RDONLY | O_CLOEXEC, 0);
  bool complete = fd != -1;
  int reason = complete ? 0 : errno;  // the first call that fails says why
  if (complete && calls.Sync(fd) == -1) complete = false, reason = errno;
  if (fd != -1 && calls.Close(fd) == -1 && complete) complete = false, reason = errno;
  if (complete) {
    const InterruptsHeld held;
    if (calls.Rename(tempName, finalName) == -1)
      complete = false, reason = errno;
    else
      Slots[slot].state.store(SlotFree, std::memory_order_release);  // nothing left to remove
  }
  if (!complete) {
    SignalError(1, CommitFailedText);
    RecordFailure(SystemReason(FailureCause::CannotWrite, reason));
    Discard();
    return;
  }
  SyncFolder(finalName);
  Forget();
}

void CPendingOutput::Discard() {
  EndFlush();
  if (!tempName && slot == -1) return;
  if (tempName) CurrentFileSystemCalls().Unlink(tempName);
  Forget();
}

void CPendingOutput::Forget() {
  if (slot != -1) Slots[slot].state.store(SlotFree, std::memory_order_release);
  slot = -1;
  FreeMemory(tempName);
  tempName = nullptr;
}
