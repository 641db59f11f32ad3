// One file through the jobs library, exactly as the program carries it out: a work item,
// then a work record stepped until it reports the end or an error is pending. The output
// name, the refusal of sounds the engine cannot take, and the removal of an incomplete
// output are the record's own.
#pragma once

#include "jobs/cworkitem.h"
#include "inputs.h"
#include "options.h"

#include <memory>
#include <string>
#include <vector>

namespace quorel {
class CWorkRecord;
class ProgressLine;

// What one file gave: the lines it prints, and whether it succeeded.
struct FileOutcome {
  bool ok = false;
  std::string out;    // for standard output, each line ending in '\n'
  std::string err;    // for standard error, each line ending in '\n'
  bool held = false;  // the file's output waits in a CommitGroup, which gives the outcome
};

class CommitGroup;

// No mode: compresses or decompresses `path` ("-": standard input) as options.direction
// says; honours -o, -c, -f, -V, -q and --delete-input. With a group, a file written to a
// file of its own (neither standard input nor output, nor -V) ends with its output complete
// under its temporary name, in the group: its outcome comes from the group's Finish.
FileOutcome ConvertFile(const std::string& path, const CsfOptions& options, ProgressLine& progress,
                        CommitGroup* group = nullptr);

// Group commit for a run of many files: outputs are made durable together, a group at a
// time. Finish syncs the group's outputs to the disk (one sync of each file system they lie
// on carries all of them; where it fails, each is synced alone), then renames them, then syncs each of their
// folders once; only then are the result lines made and, with --delete-input, the inputs removed. A crash at
// any point leaves no incomplete output under its final name and every input whose output is not on the disk.
// Every outcome, held or not, goes through the group, so that the lines keep the order of the files.
class CommitGroup {
public:
  explicit CommitGroup(const CsfOptions& options);
  ~CommitGroup();  // removes the outputs still held (without Finish: none is complete)
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;

  // The outcome of a file that holds nothing in the group.
  void Add(FileOutcome outcome);
  // True when the group should be finished before the next file: it holds as many outputs
  // (fewer under a low limit of open descriptors: each holds one), or as many bytes, as one
  // group takes.
  bool Full() const;
  // Completes the held outputs and gives every outcome since the last Finish, in order.
  std::vector<FileOutcome> Finish();

  struct Held;  // an output waiting in the group, with what its outcome needs
  void Hold(std::unique_ptr<Held> held);

private:
  const CsfOptions& options;
  const int maxOutputs;  // held at once: fewer where the process may open few descriptors
  std::vector<std::unique_ptr<Held>> entries;  // one per outcome; an outcome alone has no output
  int heldOutputs = 0;
  long long heldBytes = 0;
};
// The name of the output file ConvertFile writes for `arg`; "" for standard output, and when
// the kind of the input cannot be told (the job fails then).
std::string PlannedOutputName(const std::string& arg, const CsfOptions& options);
// -t: decodes a compressed file fully into a private scratch file, which is removed.
FileOutcome TestFile(const std::string& path, const CsfOptions& options, ProgressLine& progress);

// Shared with the other modes.
using ItemPtr = std::unique_ptr<CWorkItem, CWorkItemDeleter>;

// "" when `path` names a regular file that can be opened for reading; otherwise why not
// (a pipe, device or socket is refused at once, without waiting on it). With `kind`, what the
// file holds by its first bytes, read while it is open.
std::string CheckReadable(const std::string& path, SoundKind* kind = nullptr);
// A work item for `path` (job: JobPlay, or 0 to let the type choose); null with the reason
// in `outcome` when it cannot be made. The kind of file is the one `direction` asks for;
// by name, ".wav" and ".csf" decide, and a file with neither extension is taken by its first
// bytes. `shown` names the file in messages and by its extension (empty: `path`). Leaves no
// error pending. keepInput: for a job that follows at once, the item keeps the file it read
// open for the job's record (CWorkItem::TakeKeptInput).
CWorkItem* MakeItem(const std::string& path, unsigned char job, FileOutcome& outcome,
                    Direction direction = Direction::ByName, const std::string& shown = "",
                    bool keepInput = false);
// Steps the record until it reports the end or an error is pending. True when the job
// completed; false with the error still pending. savedErrno: errno right after the last step.
// roundSteps: the record's engine works in rounds (more than one thread), whose steps are
// long enough to hold interrupts back for one at a time.
bool RunRecord(CWorkRecord& record, ProgressLine* progress, int& savedErrno, bool roundSteps = false);
// Adds the lower layers' warnings shown while `path` was worked on to outcome.err.
void CollectWarnings(const std::string& path, FileOutcome& outcome);

}  // namespace quorel
