#include "cscratchfolder.h"

#include "jobs/jobsettings.h"
#include "jobs/pendingoutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const char FolderPrefix[] = "quorel-";
const char FolderPattern[] = "/quorel-XXXXXX";
constexpr size_t RandomPartBytes = 6;  // mkdtemp's XXXXXX
const char FallbackBase[] = "/tmp";
// A folder made by another start between mkdtemp and flock may be taken for abandoned and
// removed; a new one is made then.
constexpr int MakeAttempts = 8;

// The folder the signal handler removes; published once its paths are complete.
std::atomic<CScratchFolder*> Newest{nullptr};

bool IsFolderName(const char* name) {
  const size_t prefix = sizeof FolderPrefix - 1;
  if (std::strncmp(name, FolderPrefix, prefix) != 0 || std::strlen(name) != prefix + RandomPartBytes)
    return false;
  for (const char* c = name + prefix; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return false;
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int LockExclusive(int fd, int how) {
  int result;
  do result = ::flock(fd, how);
  while (result == -1 && errno == EINTR);
  return result;
}

// The program's own files in a folder of its own: the scratch file and the temporary names
// it is written under. Anything else stays, and keeps the folder.
void RemoveScratchFiles(int folder) {
  const int listed = ::dup(folder);
  if (listed == -1) return;
  DIR* entries = ::fdopendir(listed);
  if (!entries) {
    ::close(listed);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (std::strcmp(entry->d_name, TempFileBaseName) != 0 &&
        !IsTemporaryName(entry->d_name, TempFileBaseName))
      continue;
    struct stat info;
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(entries);
}
}  // namespace

void CScratchFolder::RemoveAbandoned(const char* base) {
  const int baseFd = ::open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd == -1) return;
  const int listed = ::dup(baseFd);
  DIR* entries = listed == -1 ? nullptr : ::fdopendir(listed);
  if (!entries) {
    if (listed != -1) ::close(listed);
    ::close(baseFd);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (!IsFolderName(entry->d_name)) continue;
    const int fd = ::openat(baseFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) continue;
    struct stat held, named;
    // Only a private folder of this user's, that no running program holds, and that is
    // still the one of that name once the lock is had.
    if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() && (held.st_mode & 077) == 0 &&
        LockExclusive(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
        ::fstatat(baseFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      RemoveScratchFiles(fd);
      ::unlinkat(baseFd, entry->d_name, AT_REMOVEDIR);  // fails, and keeps it, when not empty
    }
    ::close(fd);
  }
  ::closedir(entries);
  ::close(baseFd);
}

CScratchFolder::CScratchFolder() : path{}, tempFile{}, lock(-1) {
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  if (!base || !*base || ::access(base, W_OK | X_OK) != 0) base = FallbackBase;
  const std::string pattern = std::string(base) + FolderPattern;
  const std::string scratch = pattern + "/" + TempFileBaseName;
  if (scratch.size() >= MaxPathBytes) return;
  RemoveAbandoned(base);
  for (int attempt = 0; attempt < MakeAttempts && lock == -1; ++attempt) {
    std::memcpy(path, pattern.c_str(), pattern.size() + 1);
    if (!::mkdtemp(path)) {  // mode 0700
      path[0] = 0;
      return;
    }
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat held, named;
    // Another start that removed it before the lock was had leaves it without links.
    if (fd != -1 && LockExclusive(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
        ::lstat(path, &named) == 0 && SameFile(held, named)) {
      lock = fd;
    } else {
      if (fd != -1) ::close(fd);
      ::rmdir(path);
    }
  }
  if (lock == -1) {
    path[0] = 0;
    return;
  }
  const std::string made = std::string(path) + "/" + TempFileBaseName;  // as long as scratch
  std::memcpy(tempFile, made.c_str(), made.size() + 1);
  Newest.store(this);
}

CScratchFolder::~CScratchFolder() {
  Remove();
  CScratchFolder* self = this;
  Newest.compare_exchange_strong(self, nullptr);
}

void CScratchFolder::Remove() {
  if (!Made()) return;
  // Only the program's own files can be in it: the scratch file and the temporary name a
  // job writes it under.
  if (DIR* folder = ::opendir(path)) {
    while (const dirent* entry = ::readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
  }
  ::rmdir(path);
  if (lock != -1) ::close(lock);
  lock = -1;
  CScratchFolder* self = this;
  Newest.compare_exchange_strong(self, nullptr);
  path[0] = 0;
  tempFile[0] = 0;
}

void CScratchFolder::RemoveForSignal() {
  CScratchFolder* folder = Newest.load();
  if (!folder) return;
  ::unlink(folder->tempFile);
  ::rmdir(folder->path);
}
