#include "jobs/pendingoutput.h"

#include "general/cerror.h"
#include "general/cmemory.h"
#include "general/creason.h"
#include "general/file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorel {

namespace {
// A slot is claimed (Filling) while its name is written, and listed (OnDisk) from the moment
// the file exists until it is renamed or removed. A signal handler reads only OnDisk slots.
enum SlotState : int { SlotFree = 0, SlotFilling = 1, SlotOnDisk = 2 };
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slot states");

struct PendingSlot {
  std::atomic<int> state{SlotFree};
  char path[PATH_MAX] = {};  // a longer name could not be opened by one system call anyway
};
PendingSlot Slots[MaxPendingOutputs];

// A temporary name is the final name's folder, then "." + the output's stem + "." + a random
// 16-digit hexadecimal number + ".part": hidden, beside the output, and within the 255 bytes a
// file name may have. The stem is the final file name itself; a name longer than
// KeptNameBytes is cut (never inside a UTF-8 character) and followed by "~" and a hash of the
// whole name, so that names sharing their first bytes still have temporaries of their own.
constexpr size_t KeptNameBytes = 200;
constexpr size_t RandomDigits = 16;
constexpr int NameAttempts = 16;
const char TempPrefix[] = ".";
const char TempSuffix[] = ".part";
const char CutMark[] = "~";
// Private from the first byte: a recording is readable by others only once it is complete
// and has taken its input's permissions.
constexpr mode_t TempFileMode = 0600;

const char SelfOutputText[] = "CPendingOutput::Begin\nThe output would replace its input";
const char TableFullText[] = "CPendingOutput::Begin\nToo many outputs at once";
const char CreateFailedText[] = "CPendingOutput::Begin\nCannot create the output";
const char CommitFailedText[] = "CPendingOutput::Commit\nCannot complete the output";
constexpr mode_t ReadWriteBits = 0666;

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
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The part of a temporary's name that stands for the final file name (see TempPrefix).
std::string TemporaryStem(const char* finalFileName) {
  const size_t length = std::strlen(finalFileName);
  if (length <= KeptNameBytes) return finalFileName;
  size_t kept = KeptNameBytes;
  while (kept > 0 && IsUtf8Continuation(finalFileName[kept])) --kept;
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a over the whole name
  for (size_t i = 0; i < length; ++i)
    hash = (hash ^ static_cast<unsigned char>(finalFileName[i])) * 0x100000001b3ULL;
  char digits[24];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(finalFileName, kept) + CutMark + digits;
}

std::string MakeTempName(const char* finalName) {
  static std::mt19937_64 random(std::random_device{}() ^ (std::uint64_t(::getpid()) << 32));
  const size_t folder = FolderLength(finalName);
  std::string name(finalName, folder);
  name += TempPrefix;
  name += TemporaryStem(finalName + folder);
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

void Ignore(int) {}

// The input's read and write bits, its times and (where allowed) its group, on the open
// output fd. Best effort: an output that keeps the defaults is still a complete output.
void TakeAttributes(int fd, const char* input) {
  struct stat from;
  if (!input || ::stat(input, &from) == -1) return;
  // The group first: a change of group may clear bits that are set afterwards. Only a
  // group the user belongs to is accepted by the kernel; another is left as created.
  Ignore(::fchown(fd, uid_t(-1), from.st_gid));
  Ignore(::fchmod(fd, from.st_mode & ReadWriteBits));
  const struct timespec times[2] = {from.st_atim, from.st_mtim};
  ::futimens(fd, times);
}

int Flock(int fd, int how) {
  int result;
  do result = ::flock(fd, how);
  while (result == -1 && errno == EINTR);
  return result;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while `fd` is the file of that name: not removed (or replaced) since it was opened.
// `held` takes what fstat says of fd.
bool StillNamed(int fd, int folder, const char* name, struct stat& held) {
  struct stat named;
  return ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
         ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named);
}

// Removes `entry` of `folder` when it is a leftover: a regular file of this user's that no
// process holds. A writer holds its lock from just after creating the file until the file is
// renamed or removed; a file found unlocked in between is taken and removed with the lock
// held, and the writer, which checks the name once it has its lock, takes a fresh name.
void RemoveIfAbandoned(int folder, const char* entry) {
  const int fd = ::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd == -1) return;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      Flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, folder, entry, info))
    ::unlinkat(folder, entry, 0);
  ::close(fd);
}

// The entries of a folder that `keep` accepts, by one listing (none when it cannot be read).
template <class Keep>
std::vector<std::string> ListFolder(int folder, Keep keep) {
  std::vector<std::string> kept;
  const int listed = ::dup(folder);
  DIR* entries = listed == -1 ? nullptr : ::fdopendir(listed);
  if (!entries) {
    if (listed != -1) ::close(listed);
    return kept;
  }
  while (const dirent* entry = ::readdir(entries))
    if (keep(entry->d_name)) kept.emplace_back(entry->d_name);
  ::closedir(entries);
  return kept;
}

// True when `entry` has the form of a temporary name of some output (see TempPrefix).
bool LooksTemporary(const char* entry) {
  const size_t length = std::strlen(entry);
  const size_t prefix = sizeof TempPrefix - 1, suffix = sizeof TempSuffix - 1;
  const size_t tail = 1 + RandomDigits + suffix;
  return length > prefix + tail && std::strncmp(entry, TempPrefix, prefix) == 0 &&
         std::strcmp(entry + length - suffix, TempSuffix) == 0 && entry[length - tail] == '.';
}

// Within a batch (CLeftoverSweep): each folder's entries of a temporary's form, as its one
// listing found them, less those taken since by an output of their name.
std::mutex SweepLock;
int SweepDepth = 0;
std::map<std::string, std::vector<std::string>>* SweptFolders = nullptr;

// Removes the temporary files of finalName's folder for finalName that no process holds: the
// leftovers of a writer that was killed. Only files with exactly that form of name are
// touched. Within a batch the folder is listed once, at its first output.
void RemoveAbandonedTemporaries(const char* finalName) {
  const size_t folderLength = FolderLength(finalName);
  const std::string folderPath = folderLength ? std::string(finalName, folderLength) : std::string(".");
  const char* fileName = finalName + folderLength;
  const auto ofThisOutput = [fileName](const char* entry) { return IsTemporaryName(entry, fileName); };
  int folder = -1;
  std::vector<std::string> leftovers;
  {
    const std::lock_guard<std::mutex> held(SweepLock);
    if (SweptFolders) {
      auto swept = SweptFolders->find(folderPath);
      if (swept == SweptFolders->end()) {
        folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder == -1) return;
        swept = SweptFolders->emplace(folderPath, ListFolder(folder, LooksTemporary)).first;
      }
      std::vector<std::string>& candidates = swept->second;
      const auto others = std::partition(candidates.begin(), candidates.end(), [&](const std::string& entry) {
        return !ofThisOutput(entry.c_str());
      });
      leftovers.assign(others, candidates.end());
      candidates.erase(others, candidates.end());
      if (leftovers.empty()) {
        if (folder != -1) ::close(folder);
        return;
      }
    }
  }
  if (folder == -1) folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder == -1) return;
  if (leftovers.empty()) leftovers = ListFolder(folder, ofThisOutput);
  for (const std::string& entry : leftovers) RemoveIfAbandoned(folder, entry.c_str());
  ::close(folder);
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

const char OutputExistsText[] = "CPendingOutput\nThe output exists";

CLeftoverSweep::CLeftoverSweep() {
  const std::lock_guard<std::mutex> held(SweepLock);
  if (SweepDepth++ == 0) SweptFolders = new std::map<std::string, std::vector<std::string>>;
}

CLeftoverSweep::~CLeftoverSweep() {
  const std::lock_guard<std::mutex> held(SweepLock);
  if (--SweepDepth == 0) {
    delete SweptFolders;
    SweptFolders = nullptr;
  }
}

CPendingOutput::CPendingOutput()
    : finalName(nullptr),
      tempName(nullptr),
      inputName(nullptr),
      replace(OutputReplace::Never),
      slot(-1),
      lock(-1) {}

CPendingOutput::~CPendingOutput() {
  Discard();
  FreeMemory(finalName);
  FreeMemory(inputName);
}

char CPendingOutput::Begin(const char* final, const char* input, OutputReplace mode) {
  if (!final) {
    SignalError(4, CreateFailedText);
    RecordFailure(Reason(FailureCause::CannotWrite));
    return 0;
  }
  // Only a name that is there can be the input's (or one spelt as the input is).
  struct stat existing;
  const bool taken = ::lstat(final, &existing) == 0;
  if (input && (std::strcmp(final, input) == 0 || (taken && SameFile(final, input)))) {
    SignalError(4, SelfOutputText);
    RecordFailure(Reason(FailureCause::SameAsInput));
    return 0;
  }
  if (mode == OutputReplace::Never && taken) {
    errno = EEXIST;
    SignalError(1, OutputExistsText);
    RecordFailure(Reason(FailureCause::Exists));
    errno = EEXIST;
    return 0;
  }
  replace = mode;
  slot = ClaimSlot();
  if (slot == -1) {
    SignalError(1, TableFullText);
    RecordFailure(Reason(FailureCause::CannotWrite, FailurePart::TooManyOutputs));
    return 0;
  }
  PendingSlot& entry = Slots[slot];
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  RemoveAbandonedTemporaries(final);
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
    struct stat created {};
    if (fd != -1 && Flock(fd, LOCK_EX) == 0 && !StillNamed(fd, AT_FDCWD, entry.path, created)) {
      // Taken for abandoned by another run before the lock was had, and removed.
      entry.state.store(SlotFilling, std::memory_order_release);
      calls.Close(fd);
      reason = EEXIST;
      continue;
    }
    if (fd != -1) {
      // Held open, and so locked (where the file system has locks), until the file is
      // renamed or removed.
      lock = fd;
      // Where the lock could not be had, StillNamed did not look: the device is asked for.
      device = created.st_ino != 0 || ::fstat(fd, &created) == 0 ? created.st_dev : 0;
      tempName = CopyString(entry.path);
      finalName = CopyString(final);
      inputName = input ? CopyString(input) : nullptr;
      if (tempName && finalName && (inputName || !input)) {
        // The output file is written through this descriptor: the file that holds the lock.
        LendOpenFile(tempName, lock, !scratch);
        return 1;
      }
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
  flushing = false;
  flushed = flushEnd = 0;
}

char CPendingOutput::FlushStep() {
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  if (!tempName || lock == -1 || !calls.WaitWriteback || scratch) return 1;
  if (!flushing) {
    struct stat info;
    flushEnd = ::fstat(lock, &info) == -1 ? 0 : info.st_size;
    flushed = 0;
    flushing = true;
  }
  if (flushed < flushEnd) {
    const long long count = std::min(FlushStepBytes, flushEnd - flushed);
    flushed = calls.WaitWriteback(lock, off_t(flushed), off_t(count)) == -1 ? flushEnd : flushed + count;
  }
  if (flushed < flushEnd) return 0;
  EndFlush();
  return 1;
}

void CPendingOutput::StartSync() {
  if (!tempName || lock == -1 || scratch) return;
  if (!attributesTaken) TakeAttributes(lock, inputName);
  attributesTaken = true;
  struct stat info;
  bytes = ::fstat(lock, &info) == 0 ? info.st_size : -1;
  // A small output's writeback waits for the group's sync, which hands all of them to the
  // disk at once: started one by one, each would be a request of its own.
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  if (calls.StartWriteback && (bytes < 0 || bytes >= GroupedWritebackBytes)) calls.StartWriteback(lock, 0, 0);
}

char CPendingOutput::Sync() {
  EndFlush();
  if (!tempName) return 0;
  if (synced || scratch) return 1;
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  int reason = EBADF;
  if (lock != -1) {
    if (!attributesTaken) TakeAttributes(lock, inputName);
    attributesTaken = true;
    if (calls.Sync(lock) == 0) {
      synced = true;
      return 1;
    }
    reason = errno;
  }
  WithdrawOpenFile(tempName);
  SignalError(1, CommitFailedText);
  RecordFailure(SystemReason(FailureCause::CannotWrite, reason));
  Discard();
  errno = reason;
  return 0;
}

char CPendingOutput::SyncFileSystem() {
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  if (!tempName || lock == -1) return 0;
  if (synced || scratch) return 1;
  if (!calls.SyncFileSystem) return 0;
  if (!attributesTaken) TakeAttributes(lock, inputName);
  attributesTaken = true;
  // A failure may be another file's (syncfs reports any writeback error of the file system):
  // the outputs are then synced one by one, each for its own.
  if (calls.SyncFileSystem(lock) != 0) return 0;
  synced = true;
  return 1;
}

void CPendingOutput::Commit(bool syncFolder) {
  EndFlush();
  if (!tempName) return;
  if (!Sync()) return;
  WithdrawOpenFile(tempName);
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  bool complete = lock != -1;
  int reason = complete ? 0 : EBADF;  // the first call that fails says why
  if (complete) {
    // The descriptor written through is closed, and its close checked, before the rename; a
    // second one keeps the lock meanwhile.
    const int held = ::fcntl(lock, F_DUPFD_CLOEXEC, 0);
    if (held == -1) {
      complete = false, reason = errno;
    } else {
      const int closed = calls.Close(lock);
      if (closed == -1) complete = false, reason = errno;
      lock = held;
    }
  }
  bool renaming = false;  // the failure is the rename's
  if (complete) {
    const InterruptsHeld held;
    const int renamed = replace == OutputReplace::Existing ? calls.Rename(tempName, finalName)
                                                           : calls.RenameNoReplace(tempName, finalName);
    if (renamed == -1) {
      complete = false;
      reason = errno;
      renaming = true;
    } else {
      Slots[slot].state.store(SlotFree, std::memory_order_release);  // nothing left to remove
    }
  }
  if (!complete) {
    // A file that appeared at the final name meanwhile is kept, and is the reason.
    const bool taken = renaming && reason == EEXIST && replace == OutputReplace::Never;
    SignalError(1, taken ? OutputExistsText : CommitFailedText);
    RecordFailure(taken ? Reason(FailureCause::Exists) : SystemReason(FailureCause::CannotWrite, reason));
    Discard();
    errno = reason;
    return;
  }
  if (syncFolder && !scratch) folderSyncError = SyncOutputFolder(finalName);
  Forget();
}

void CPendingOutput::TakeFrom(CPendingOutput& other) {
  std::swap(finalName, other.finalName);
  std::swap(tempName, other.tempName);
  std::swap(inputName, other.inputName);
  std::swap(slot, other.slot);
  std::swap(lock, other.lock);
  replace = other.replace;
  attributesTaken = other.attributesTaken;
  synced = other.synced;
  scratch = other.scratch;
  folderSyncError = other.folderSyncError;
  device = other.device;
  bytes = other.bytes;
  other.EndFlush();
}

void CPendingOutput::Discard() {
  EndFlush();
  if (!tempName && slot == -1) return;
  if (tempName) CurrentFileSystemCalls().Unlink(tempName);
  Forget();
}

void CPendingOutput::Forget() {
  if (tempName) WithdrawOpenFile(tempName);
  if (lock != -1) CurrentFileSystemCalls().Close(lock);
  lock = -1;
  if (slot != -1) Slots[slot].state.store(SlotFree, std::memory_order_release);
  slot = -1;
  FreeMemory(tempName);
  tempName = nullptr;
  attributesTaken = synced = false;
}

int SyncOutputFolder(const char* finalName) {
  const size_t folder = FolderLength(finalName);
  const std::string path = folder ? std::string(finalName, folder) : std::string(".");
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  const int fd = calls.Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd == -1) return errno ? errno : EIO;
  const int reason = calls.Sync(fd) == 0 ? 0 : (errno ? errno : EIO);
  calls.Close(fd);
  return reason;
}

bool IsTemporaryName(const char* entry, const char* finalFileName) {
  const std::string stem = TemporaryStem(finalFileName);
  const size_t kept = stem.size();
  const size_t prefix = sizeof TempPrefix - 1, suffix = sizeof TempSuffix - 1;
  if (std::strlen(entry) != prefix + kept + 1 + RandomDigits + suffix) return false;
  if (std::strncmp(entry, TempPrefix, prefix) != 0 || std::strncmp(entry + prefix, stem.c_str(), kept) != 0)
    return false;
  const char* number = entry + prefix + kept;
  if (*number != '.') return false;
  for (size_t i = 1; i <= RandomDigits; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(number[i])) ||
        std::isupper(static_cast<unsigned char>(number[i])))
      return false;
  return std::strcmp(number + 1 + RandomDigits, TempSuffix) == 0;
}

}  // namespace quorel
