// The private folder of the running program that holds its scratch file "temp.wav" (the
// decompressed copy of a compressed file that is being played). Made at start-up with mode
// 0700 under $XDG_RUNTIME_DIR (or /tmp when that is not set), so that two running programs
// never share a scratch file and no file of the user's is ever touched; removed with its
// contents at shutdown, and by the interrupt handler.
#pragma once

class CScratchFolder {
public:
  // Makes the folder. When it cannot be made, Path() is empty and the scratch file stays
  // "temp.wav" in the current directory of the process.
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

private:
  enum { MaxPathBytes = 4096 };
  char path[MaxPathBytes];
  char tempFile[MaxPathBytes];
};
