// One untrusted file through the jobs library exactly as the program carries it out, with a
// check of every promise the program makes about such a file. Shared by the fuzz harnesses
// (which abort on a broken promise) and the regression tests (which report it).
//
// The path is the scheduler's: a work item is made for the file (ErrorNumber looked at and
// cleared, as the main window does), then a work record, stepped until Work returns 1 or an
// error is pending (ErrorNumber looked at after creating and after each step, as the idle
// scheduler does), then destroyed.
//
// Promises checked after the job:
// - the input's bytes and modification time are unchanged;
// - the input's folder holds only the input and, if the job completed, its output;
// - no temporary output is left listed (PendingOutputCount() is 0);
// - every tracked memory block of the job has been released;
// - nothing asked the program to close (only a fatal error does that);
// - the job ended within a number of steps in proportion to the file's size;
// - a completed compression decompresses to the very samples of the input, and a completed
//   decompression is a readable PCM WAVE file of one channel.
#pragma once

#include <string>
#include <vector>

namespace quorel {

// Installs error hooks that keep the lower layers' messages instead of printing them, and
// count requests to close the program. Call once before the first job.
void InstallCheckingErrorHooks();

struct JobCheck {
  bool itemMade = false;              // the work item was made without an error
  bool completed = false;             // the job ran to its end with no error pending
  int steps = 0;                      // Work calls
  std::string output;                 // the output's final name, when completed
  std::vector<std::string> problems;  // broken promises; empty when all held
};

// Runs the job of `input` (job 0: the file's type chooses; see CWorkItem). Requires: the
// input lies in a folder that holds nothing else, and no error is pending. A completed job's
// output is left in place for the caller.
JobCheck RunJobChecked(const std::string& input, unsigned char job = 0);

// A private folder for the jobs of a process: under `base` when given, else in /dev/shm when
// there is one (a fuzz run writes a file per input), else under TMPDIR. Removed with
// everything in it at destruction.
class ScratchFolder {
public:
  explicit ScratchFolder(const char* base = nullptr);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path; }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // Removes everything in the folder, keeping the folder.
  void Empty() const;

private:
  std::string path;
};

// Writes `size` bytes to a new file `path`. False when it cannot.
bool WriteWholeFile(const std::string& path, const unsigned char* data, size_t size);
std::vector<unsigned char> ReadWholeFile(const std::string& path);

// Tracked memory blocks in use, less the copy of the last error's originator that the error
// layer keeps between reports.
int TrackedBlocks();
// The names in `folder` but . and .., sorted; none when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace quorel
