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
// A temporary file is created once, 0600 whatever the umask (nobody else reads a recording
// while it is written), and written through the descriptor it was created with: the output
// file object opened on TempName() borrows that descriptor (LendOpenFile, general/file.h).
// While a temporary file is pending, its writer holds a lock (flock) on it. A writer killed
// before it could remove its file (SIGKILL, a crash) leaves it without a holder: the next
// Begin for the same final name removes such files of that folder, and never one that a
// live process holds, nor any other file. Begin finds them by listing the folder; during a
// batch (CLeftoverSweep) each folder is listed once, at its first output.
//
// An existing file of the final name is replaced only when the caller asks for it
// (OutputReplace::Existing: csf's -f, the window's Replace answer). Otherwise Begin fails
// when the name is taken, and the final rename refuses to replace a file that appeared
// there meanwhile: the job fails and that file survives.
//
// The completed output takes its input's read and write permission bits, modification time
// and, where the user may set it, group: a private input never gets a world-readable output.
//
//   CPendingOutput out;
//   if (out.Begin(finalName, inputName, OutputReplace::Never))  // reserves the temporary name
//     file = new Cwave(header, out.TempName());
//   ...write...;  delete file;                // finishes the headers and closes
//   out.Commit();                             // flush, rename; or out.Discard() on failure
#pragma once

#include "general/cdef.h"

#include <cerrno>
#include <sys/types.h>

namespace quorel {

// Whether a completed output may replace an existing file of its final name.
enum class OutputReplace : char { Never, Existing };

// The originator recorded when the final name is taken and replacing was not asked for.
extern const char OutputExistsText[];

// The bytes FlushStep writes and waits for at a time.
constexpr long long FlushStepBytes = 2LL << 20;
// StartSync starts the writeback of an output this large; a smaller one waits for its group's
// sync.
constexpr long long GroupedWritebackBytes = 256LL << 10;
// The most temporary outputs that can exist at once in one process: a group commit holds
// many small outputs at once, so that one journal commit carries them all.
constexpr int MaxPendingOutputs = 256;

// Removes every temporary output currently on disk (unlink only: async-signal-safe). For
// SIGINT and SIGTERM handlers of the program and the command-line tool, and for any orderly
// early exit; the process is expected to end soon after. Relative names are resolved
// against the current directory, which the program does not change.
void RemovePendingOutputs();

// The number of temporary outputs on disk now (for tests and diagnostics).
int PendingOutputCount();

// True when `entry` (a file name without folder) has the form of a temporary name that
// Begin makes for an output named `finalFileName` (also without folder):
// "." + the name + "." + 16 hexadecimal digits + ".part", where a name of more than 200 bytes
// is cut to at most 200 (at a UTF-8 character's start) and followed by "~" and 16 hexadecimal
// digits of a hash of the whole name.
bool IsTemporaryName(const char* entry, const char* finalFileName);

// Syncs the folder of `finalName`, so that a rename done in it survives a crash: 0, or the
// errno of the failure.
int SyncOutputFolder(const char* finalName);

// While one exists, Begin lists each folder for leftovers only at its first output there, and
// later outputs in that folder take their own leftovers from what that listing found: a
// batch of many outputs in one folder then costs one listing, not one per output. For a run
// of the command-line tool or of the window, which starts and ends with the batch (a leftover
// that appears during the run waits for the next). Without one, every Begin lists its folder.
class CLeftoverSweep {
public:
  CLeftoverSweep();
  ~CLeftoverSweep();
  CLeftoverSweep(const CLeftoverSweep&) = delete;
  CLeftoverSweep& operator=(const CLeftoverSweep&) = delete;
};

class CPendingOutput {
public:
  CPendingOutput();
  ~CPendingOutput();  // Discard() unless committed
  CPendingOutput(const CPendingOutput&) = delete;
  CPendingOutput& operator=(const CPendingOutput&) = delete;

  // Checks that finalName is not the input itself (by name or as the same file) and, with
  // OutputReplace::Never, that no file of that name exists (OutputExistsText); then
  // creates an empty file under a fresh temporary name beside finalName and lists it for
  // RemovePendingOutputs. On failure records an error with SignalError and returns 0;
  // nothing is left on disk then. inputName (may be null) also gives the output its
  // attributes at Commit.
  // Requires: Begin was not called before on this object.
  char Begin(const char* finalName, const char* inputName, OutputReplace replace);
  // Before Begin: the output is scratch that its caller reads back and removes (standard
  // output's copy, a test's decoded copy). It still takes its name only once complete, but is
  // never handed to the disk's writeback nor synced: nothing of it needs to survive a crash.
  void MarkScratch() { scratch = true; }
  // The temporary name to open the output file by with Cfile::Replace (it exists and is
  // empty after Begin, created 0600): the Cfile then writes into this object's own
  // descriptor, which holds the lock (see LendOpenFile). Null before a successful Begin.
  const char* TempName() const { return tempName; }

  // Requires: the output file has been completed and closed. Gives it the input's
  // attributes, flushes it to the disk and renames it to the final name (over an existing
  // file only with OutputReplace::Existing; else a file there is an error,
  // OutputExistsText). On failure records an error and removes the temporary file; the
  // final name is then left as it was.
  // Requires: the output file has been completed and closed. Writes the next part of it
  // (FlushStepBytes) to the disk and waits for that, so that Commit's sync has little left
  // to do and no one call waits long. 1 once all of it is there, or when that cannot be
  // done part by part (Commit then does all of it); 0 while some is left. Never fails the
  // job: Commit's sync decides.
  char FlushStep();
  // Requires: the output file has been completed and closed. Flushes it to the disk and
  // renames it over the final name, then (with syncFolder) syncs the folder. On failure
  // records an error and removes the temporary file; the final name is then left as it was.
  void Commit(bool syncFolder = true);

  // Group commit: for outputs completed one after another and made durable together. Each
  // output gets StartSync as it is complete (its attributes, and the start of its writeback);
  // then the group is made durable: SyncFileSystem on one output of each file system
  // (Device), and SyncedWithFileSystem on the others of it; where that sync fails, Sync on
  // each of them, which tells the output that failed. Then Commit(false) on each, then
  // SyncOutputFolder once per folder and FolderWasSynced on each output of it. Commit alone
  // does all of this for one output.
  void StartSync();
  // 1 once the output is on the disk; 0 with an error recorded and the temporary removed.
  char Sync();
  // The output's size as StartSync found it; -1 before.
  long long Bytes() const { return bytes; }
  // The file system the temporary lies on; 0 before a successful Begin.
  dev_t Device() const { return device; }
  // Writes the whole file system of the output to the disk (FileSystemCalls::SyncFileSystem),
  // every output of the group on it included. 1 when that succeeded: this output is synced.
  // 0 when it failed or there is no such call; nothing is recorded then, and each output of
  // that file system is to be synced alone.
  char SyncFileSystem();
  // Another output's SyncFileSystem succeeded on this output's file system after this one
  // had its StartSync: it is on the disk.
  void SyncedWithFileSystem() { synced = synced || (tempName && attributesTaken); }
  void FolderWasSynced(int error) { folderSyncError = error; }
  const char* FinalName() const { return finalName; }
  // Takes over the pending output of `other` (which then holds none). Requires: this object
  // holds none, and the output file is closed.
  void TakeFrom(CPendingOutput& other);

  // After a Commit that completed: whether the output's folder was synced too, so that the
  // new name survives a crash (errno said why not at the time). An input may be removed only
  // then.
  bool FolderSynced() const { return folderSyncError == 0; }
  int FolderSyncError() const { return folderSyncError; }  // 0 once synced
  // Removes the temporary file if it is still there and forgets it. Safe to call at any
  // time and more than once.
  void Discard();

private:
  void Forget();

  void EndFlush();

  char* finalName;  // GetMemory copies, or null
  char* tempName;
  char* inputName;
  OutputReplace replace;
  int slot;               // index in the table of pending outputs, or -1
  int lock;               // the temporary file, open and locked while it is pending; or -1
  bool flushing = false;  // FlushStep has started on the output
  long long flushed = 0, flushEnd = 0;
  int folderSyncError = EIO;  // errno of the folder's sync after the rename; 0 when synced
  bool attributesTaken = false, synced = false;
  bool scratch = false;
  dev_t device = 0;
  long long bytes = -1;
};

}  // namespace quorel
