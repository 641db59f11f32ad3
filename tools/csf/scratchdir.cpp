/*
 * Makes one private folder on demand and registers file paths in it, so that cleanup can work from
 * fixed arrays without allocating. Each path is copied in before the flag or count that publishes
 * it is stored, so a signal handler does not read a half-written one. ScratchFile only hands out a
 * name; the caller creates the file.
 */
#include "scratchdir.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
const char FolderTemplate[] = "/csf-XXXXXX";
const char DefaultTempFolder[] = "/tmp";
constexpr int MaxScratchFiles = 8;

// What the signal handler reads: plain arrays, published by the flags.
char FolderPath[PATH_MAX];
std::atomic<bool> FolderMade{false};
char FilePaths[MaxScratchFiles][PATH_MAX];
std::atomic<int> FileCount{0};

std::string Folder;  // FolderPath as a string, for callers
}  // namespace

const std::string& ScratchFolder() {
  if (FolderMade.load()) return Folder;
  const char* base = std::getenv("TMPDIR");
  if (!base || !*base) base = DefaultTempFolder;
  std::string pattern = std::string(base) + FolderTemplate;
  if (pattern.size() >= sizeof FolderPath) return Folder;
  std::memcpy(FolderPath, pattern.c_str(), pattern.size() + 1);
  if (!::mkdtemp(FolderPath)) return Folder;
  Folder = FolderPath;
  FolderMade.store(true);
  return Folder;
}

std::string ScratchFile(const char* name) {
  const std::string& folder = ScratchFolder();
  if (folder.empty()) return "";
  const std::string path = folder + "/" + name;
  const int count = FileCount.load();
  // Asking again for a registered name returns the same path without using up another slot.
  for (int i = 0; i < count; ++i)
    if (path == FilePaths[i]) return path;
  if (count == MaxScratchFiles || path.size() >= PATH_MAX) return "";
  std::memcpy(FilePaths[count], path.c_str(), path.size() + 1);
  FileCount.store(count + 1);
  return path;
}

// The registered files go first because rmdir removes only an empty folder. A second call returns
// at once.
void RemoveScratchFolder() {
  if (!FolderMade.load()) return;
  const int count = FileCount.load();
  for (int i = 0; i < count; ++i) ::unlink(FilePaths[i]);
  ::rmdir(FolderPath);
  FileCount.store(0);
  FolderMade.store(false);
}

void ForgetScratchFolder() {
  FolderMade.store(false);
  FileCount.store(0);
  Folder.clear();
}
