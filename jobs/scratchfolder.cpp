#include "jobs/scratchfolder.h"

#include "jobs/pendingoutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quorel {

namespace {
const char RandomPart[] = "XXXXXX";  // mkdtemp's
constexpr size_t RandomPartBytes = sizeof RandomPart - 1;
// A folder made by another start between mkdtemp and flock may be taken for abandoned and
// removed; a new one is made then.
constexpr int MakeAttempts = 8;
// The most scratch folders that the signal handler removes at once in one process.
constexpr int MaxScratchFolders = 8;

// What the signal handler reads of a folder: plain arrays, published by `state` once complete.
enum SlotState : int { SlotFree, SlotTaken, SlotPublished };
struct SignalSlot {
  std::atomic<int> state{SlotFree};
  int folder = -1;
  int nameCount = 0;
  char path[PATH_MAX] = {};
  char names[MaxScratchNames][MaxScratchNameBytes + 1] = {};
};
SignalSlot Slots[MaxScratchFolders];

// -1 when every slot is taken: that folder is then left to the next start's clearing.
int Publish(const std::string& path, int folder, const std::vector<std::string>& names) {
  for (int i = 0; i < MaxScratchFolders; ++i) {
    int expected = SlotFree;
    if (!Slots[i].state.compare_exchange_strong(expected, SlotTaken)) continue;
    SignalSlot& slot = Slots[i];
    std::memcpy(slot.path, path.c_str(), path.size() + 1);  // shorter than PATH_MAX: Make
    slot.folder = folder;
    slot.nameCount = 0;
    for (const std::string& name : names) {
      if (slot.nameCount == MaxScratchNames || name.size() > size_t(MaxScratchNameBytes)) continue;
      std::memcpy(slot.names[slot.nameCount++], name.c_str(), name.size() + 1);
    }
    slot.state.store(SlotPublished);
    return i;
  }
  return -1;
}

void Unpublish(int& slot) {
  if (slot == -1) return;
  Slots[slot].state.store(SlotFree);
  slot = -1;
}

bool IsFolderName(const char* name, const char* prefix) {
  const size_t prefixBytes = std::strlen(prefix);
  if (std::strncmp(name, prefix, prefixBytes) != 0 || std::strlen(name) != prefixBytes + RandomPartBytes)
    return false;
  for (const char* c = name + prefixBytes; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) return false;
  return true;
}

bool IsCallersFile(const char* entry, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [entry](const std::string& name) {
    return name == entry || IsTemporaryName(entry, name.c_str());
  });
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int Lock(int fd, int how) {
  int result;
  do result = ::flock(fd, how);
  while (result == -1 && errno == EINTR);
  return result;
}

// Calls `remove(entry name)` for each entry of the open folder `folder` but "." and "..".
template <typename Remove>
void ForEachEntry(int folder, Remove remove) {
  const int listed = ::dup(folder);
  if (listed == -1) return;
  DIR* entries = ::fdopendir(listed);
  if (!entries) {
    ::close(listed);
    return;
  }
  ::rewinddir(entries);
  while (const dirent* entry = ::readdir(entries))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) remove(entry->d_name);
  ::closedir(entries);
}
}  // namespace

CScratchFolder::CScratchFolder(ScratchFolderKind kindGiven, When when) : kind(std::move(kindGiven)) {
  const char* base = std::getenv(kind.parentVariable);
  if (!base || !*base || (kind.fallBackWhenUnwritable && ::access(base, W_OK | X_OK) != 0))
    base = ScratchFallbackParent;
  parent = base;
  if (when == MakeAtStart) {
    RemoveAbandoned();
    Make();
  }
}

CScratchFolder::~CScratchFolder() { Remove(); }

bool CScratchFolder::Make() {
  if (Made()) return true;
  const std::string pattern = parent + "/" + kind.prefix + RandomPart;
  if (pattern.size() + 1 + MaxScratchNameBytes >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  for (int attempt = 0; attempt < MakeAttempts; ++attempt) {
    std::string made = pattern;
    if (!::mkdtemp(made.data())) return false;  // mode 0700
    const int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat held, named;
    // Another start that removed it before the lock was had leaves it without links. On a file
    // system without locks the folder is used unheld: no start can lock it either, and so
    // none takes it for abandoned.
    if (fd != -1) Lock(fd, LOCK_EX);
    if (fd != -1 && ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(made.c_str(), &named) == 0 &&
        SameFile(held, named)) {
      lock = fd;
      path = std::move(made);
      slot = Publish(path, lock, kind.fileNames);
      return true;
    }
    if (fd != -1) ::close(fd);
    ::rmdir(made.c_str());
  }
  errno = EBUSY;
  return false;
}

std::string CScratchFolder::File(const char* name) {
  if (std::find(kind.fileNames.begin(), kind.fileNames.end(), name) == kind.fileNames.end()) {
    errno = EINVAL;
    return "";
  }
  if (!Make()) return "";
  return path + "/" + name;
}

void CScratchFolder::Remove() {
  if (!Made()) return;
  // Everything in it is this process's own.
  ForEachEntry(lock, [this](const char* name) { ::unlinkat(lock, name, 0); });
  ::rmdir(path.c_str());
  Unpublish(slot);
  ::close(lock);
  lock = -1;
  path.clear();
}

void CScratchFolder::Forget() {
  Unpublish(slot);
  // The parent's lock stays: it holds the same open folder.
  if (lock != -1) ::close(lock);
  lock = -1;
  path.clear();
}

void CScratchFolder::RemoveAbandoned() const {
  const int base = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base == -1) return;
  ForEachEntry(base, [&](const char* name) {
    if (!IsFolderName(name, kind.prefix)) return;
    const int fd = ::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) return;
    struct stat held, named;
    // Only a private folder of this user's, that no running process holds, and that is
    // still the one of that name once the lock is had.
    if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() && (held.st_mode & 077) == 0 &&
        Lock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
        ::fstatat(base, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      ForEachEntry(fd, [&](const char* entry) {
        struct stat info;
        if (IsCallersFile(entry, kind.fileNames) && ::fstatat(fd, entry, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
          ::unlinkat(fd, entry, 0);
      });
      ::unlinkat(base, name, AT_REMOVEDIR);  // fails, and keeps it, when anything else is left
    }
    ::close(fd);
  });
  ::close(base);
}

void CScratchFolder::RemoveAllForSignal() {
  for (SignalSlot& slot : Slots) {
    if (slot.state.load() != SlotPublished) continue;
    for (int i = 0; i < slot.nameCount; ++i) ::unlinkat(slot.folder, slot.names[i], 0);
    ::rmdir(slot.path);
  }
}

}  // namespace quorel
