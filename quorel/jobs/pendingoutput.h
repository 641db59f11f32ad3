// Outputs that are never seen half-written. A job writes its output under a temporary name in
// the output's own folder and renames it over the final name only once it is complete
// (headers finished, data flushed to the disk). Until then a file of the final name, if any,
// stays as it was; a job that fails or is abandoned removes its temporary file and leaves
// nothing behind.
//
// Every temporary output that exists on disk is also listed in a fixed table, so that a
// process that is interrupted can remove them: RemovePendingOutputs() walks the table and
// calls unlink on each name, nothing else, and so may be called from a signal handler.
//
//   CPendingOutput out;
//   if (out.Begin(finalName, inputName))      // reserves the temporary name
//     file = new Cwave(header, out.TempName());
//   ...write...;  delete file;                // finishes the headers and closes
//   out.Commit();                             // flush, rename; or out.Discard() on failure
#pragma once

#include "cdef.h"

// The bytes FlushStep writes and waits for at a time.
constexpr long long FlushStepBytes = 2LL << 20;
// The most temporary outputs that can exist at once in one process.
constexpr int MaxPendingOutputs = 32;

// Removes every temporary output currently on disk (unlink only: async-signal-safe). For
// SIGINT and SIGTERM handlers of the program and the command-line tool, and for any orderly
// early exit; the process is expected to end soon after. Relative names are resolved
// against the current directory, which the program does not change.
void RemovePendingOutputs();

// The number of temporary outputs on disk now (for tests and diagnostics).
int PendingOutputCount();

class CPendingOutput {
public:
  CPendingOutput();
  ~CPendingOutput();  // Discard() unless committed
  CPendingOutput(const CPendingOutput&) = delete;
  CPendingOutput& operator=(const CPendingOutput&) = delete;

  // Checks that finalName is not the input itself (by name or as the same file), then
  // creates an empty file under a fresh temporary name beside finalName and lists it for
  // RemovePendingOutputs. On failure records an error with SignalError and returns 0;
  // nothing is left on disk then.
  // Requires: Begin was not called before on this object.
  char Begin(const char* finalName, const char* inputName);
  // The temporary name to create the output file by (it exists and is empty after Begin);
  // null before a successful Begin.
  const char* TempName() const { return tempName; }

  // Requires: the output file has been completed and closed. Writes the next part of it
  // (FlushStepBytes) to the disk and waits for that, so that Commit's sync has little left
  // to do and no one call waits long. 1 once all of it is there, or when that cannot be
  // done part by part (Commit then does all of it); 0 while some is left. Never fails the
  // job: Commit's sync decides.
  char FlushStep();
  // Requires: the output file has been completed and closed. Flushes it to the disk and
  // renames it over the final name. On failure records an error and removes the temporary
  // file; the final name is then left as it was.
  void Commit();
  // Removes the temporary file if it is still there and forgets it. Safe to call at any
  // time and more than once.
  void Discard();

private:
  void Forget();

  void EndFlush();

  char* finalName;  // GetMemory copies, or null
  char* tempName;
  int slot;         // index in the table of pending outputs, or -1
  int flushFd = -1;  // FlushStep's descriptor of the temporary file while it works
  long long flushed = 0, flushEnd = 0;
};
