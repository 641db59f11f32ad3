#include "cscratchfolder.h"

#include "jobsettings.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const char FolderPattern[] = "/quorel-XXXXXX";
const char FallbackBase[] = "/tmp";

// The folder the signal handler removes; published once its paths are complete.
std::atomic<CScratchFolder*> Newest{nullptr};
}  // namespace

CScratchFolder::CScratchFolder() : path{}, tempFile{} {
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  if (!base || !*base || ::access(base, W_OK | X_OK) != 0) base = FallbackBase;
  const std::string pattern = std::string(base) + FolderPattern;
  const std::string scratch = pattern + "/" + TempFileBaseName;
  if (scratch.size() >= MaxPathBytes) return;
  std::memcpy(path, pattern.c_str(), pattern.size() + 1);
  if (!::mkdtemp(path)) {  // mode 0700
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
