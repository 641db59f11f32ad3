// The file-open dialog. Plain C++ only.
#pragma once

#include <functional>
#include <string>

class TWindow;

// Dialog resources of the layer.
constexpr int SD_FILEOPEN = 32512;    // "File Open": choose an existing file
constexpr int SD_FILESAVE = 32513;    // "File Save As": choose a name to write

// Runs through TApplication::ExecDialog. FilePath holds the initial file pattern:
// a folder, a file name, a pattern ("*.*" lists every file), or a path ending in one.
// When the user confirms, it holds the full path of the chosen file (any length, UTF-8);
// otherwise it is left alone.
class TFileDialog {
public:
  TFileDialog(TWindow* AParent, int AResourceId, std::string& AFilePath);
  virtual ~TFileDialog();

  TWindow* Parent;
  int ResourceId;
  std::string& FilePath;

  // Runs the dialog modally; IDOK when the user chose a file, else IDCANCEL.
  virtual int Execute();
};

// Seam for tests: while set, Execute shows nothing and asks the answerer instead, which
// gets the dialog's title and FilePath, may change the path, and returns true to confirm.
// The answerer runs inside the modal state, as a real dialog would. Null removes it.
using TFileDialogAnswerer = std::function<bool(const char* title, std::string& filePath)>;
void SetFileDialogAnswerer(TFileDialogAnswerer answerer);
