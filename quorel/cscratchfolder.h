// The private folder of the running program that holds its scratch file "temp.wav" (the
// decompressed copy of a compressed file that is being played). Made at start-up with mode
// 0700 under $XDG_RUNTIME_DIR (or /tmp when that is not set), so that two running programs
// never share a scratch file and no file of the user's is ever touched; removed with its
// contents at shutdown, and by the interrupt handler.
//
// The program holds a lock (flock) on its folder for as long as it runs. A program that
// was killed (SIGKILL, a crash) leaves its folder behind without a holder: the next start
// removes such folders of the same user, and never one whose program still runs.
#pragma once

class CScratchFolder {
public:
  // Removes the abandoned folders, then makes and locks the folder. When it cannot be
  // made, Path() is empty and the scratch file stays "temp.wav" in the current directory
  // of the process.
  CScratchFolder();
  ~CScratchFolder();  // Remove()
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

  const char* Path() const { return path; }
  bool Made() const { return path[0] != 0; }
  // Removes every file in the folder, then the folder. Safe to call more than once.
  void Remove();

  // For a signal handler (unlink and rmdir only: async-signal-safe): removes the scratch
  // file and the folder of the newest folder that still exists.
  static void RemoveForSignal();

  // Removes the folders in `base` that a program of this user made and no running program
  // holds, with the scratch files in them (nothing else: a folder holding anything else
  // stays). Called by the constructor; public for tests.
  static void RemoveAbandoned(const char* base);

private:
  enum { MaxPathBytes = 4096 };
  char path[MaxPathBytes];
  char tempFile[MaxPathBytes];
  int lock;  // the open folder that holds the lock, or -1
};
