// -j N: files worked on in separate processes, since the engine serves one job per
// process at a time. Each worker process takes one file after another and reports each
// outcome through a socket; the outcomes are printed in the order of the files, exactly as a sequential run
// prints them, as soon as every earlier file has been printed. A worker commits its outputs in
// groups (CommitGroup): a file whose output waits in its group is reported as held, the
// worker goes on with the next, and the held files' outcomes follow once the group is
// complete.
#pragma once

#include "filejob.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quorel {

// What is done to each file, in whichever process works on it.
struct FileWorker {
  // The file's place among the files, and its name: its outcome, or one marked held.
  std::function<FileOutcome(std::size_t index, const std::string& path)> convert;
  // True when the held outcomes are to be completed before the next file (null: none is
  // ever held).
  std::function<bool()> full;
  // Completes the held outcomes, and gives them in the order their files were worked on.
  std::function<std::vector<FileOutcome>()> finish;
};

// Runs `work` for each file with at most `jobs` processes at once, printing each outcome
// (standard output, then standard error). With showProgress, a line on a terminal's
// standard error counts the files done. True when every file succeeded.
bool RunInProcesses(const std::vector<std::string>& files, int jobs, const FileWorker& work,
                    bool showProgress);

// Prints one outcome: its standard output lines, then its standard error lines.
void PrintOutcome(const FileOutcome& outcome);

}  // namespace quorel
