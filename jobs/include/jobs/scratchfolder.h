// A private folder of the running process for files nobody else may see or touch: the
// decompressed copy of a compressed file that is played, the spool of a stream, the output of
// a test decode. Two processes never share one, and no file of the user's is ever touched.
//
// The caller says what it adds: under which parent the folder goes, what its name starts
// with, and the names of the files it puts inside:
//
//   const ScratchFolderKind kind = {"quorel-", "XDG_RUNTIME_DIR", true, {"temp.wav"}};
//   CScratchFolder scratch(kind, CScratchFolder::MakeAtStart);
//   ... scratch.File("temp.wav") ...
//
// The folder, the prefix and six random letters and digits, is made with mode 0700 and held
// by a lock (flock, where the file system has locks) for as long as it exists. A process that
// could not clean up (SIGKILL, a crash) leaves its folder without a holder: RemoveAbandoned
// removes such folders of the same user and kind that hold nothing but the caller's files
// (under their names or the temporary names they are written under, see IsTemporaryName); a
// folder holding anything else stays, and so does one that a running process holds. The folder
// goes with its files at Remove (and destruction), and by the interrupt handler
// (jobs/interrupt.h) on a signal.
#pragma once

#include <string>
#include <vector>

namespace quorel {

struct ScratchFolderKind {
  // The start of the folder's name: "quorel-" gives "quorel-Ab12Cd".
  const char* prefix;
  // The environment variable that names the parent folder. When it is unset or empty, the
  // parent is ScratchFallbackParent.
  const char* parentVariable;
  // The fallback is taken too when this user cannot write to the folder the variable names;
  // otherwise that folder is used as it is, and a folder that cannot be made there fails.
  bool fallBackWhenUnwritable;
  // The plain names (no '/', at most MaxScratchNameBytes bytes) of the files the caller puts
  // in the folder; at most MaxScratchNames of them.
  std::vector<std::string> fileNames;
};

constexpr const char ScratchFallbackParent[] = "/tmp";
constexpr int MaxScratchNames = 8;
constexpr int MaxScratchNameBytes = 32;

class CScratchFolder {
public:
  enum When { MakeAtStart, MakeOnFirstUse };
  // Chooses the parent folder now, from the environment. MakeAtStart removes the abandoned
  // folders and then makes the folder (when it cannot be made, Path() stays empty and a
  // later Make may try again); MakeOnFirstUse does neither.
  // Requires: `kind` keeps to the limits above.
  CScratchFolder(ScratchFolderKind kind, When when);
  ~CScratchFolder();  // Remove()
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

  // The folder under which the scratch folder goes.
  const std::string& Parent() const { return parent; }
  // Makes and locks the folder unless it is made. False, with errno set, when it cannot be.
  bool Make();
  bool Made() const { return !path.empty(); }
  // The folder's path; "" until it is made.
  const char* Path() const { return path.c_str(); }
  // The path of the caller's file `name` in the folder, which is made first. "" with errno
  // set when the folder cannot be made, or (EINVAL) when `name` is not among the kind's names.
  std::string File(const char* name);
  // Removes everything in the folder, then the folder. Safe to call more than once; a later
  // Make or File makes a new one.
  void Remove();
  // In a child process made by fork: forgets the parent's folder without touching it, so that
  // the child makes its own on first use.
  void Forget();

  // Removes the folders of this kind in the parent that a process of this user made and
  // nobody holds, with the caller's files in them. MakeAtStart calls it.
  void RemoveAbandoned() const;

  // For a signal handler (unlinkat and rmdir only: async-signal-safe): removes the caller's
  // files and the folder of every scratch folder of the process that exists. The temporary
  // names a job writes into it are RemovePendingOutputs' (jobs/pendingoutput.h).
  static void RemoveAllForSignal();

private:
  ScratchFolderKind kind;
  std::string parent;
  std::string path;
  int lock = -1;  // the open folder that holds the lock, or -1
  int slot = -1;  // where the signal handler finds it, or -1
};

}  // namespace quorel
