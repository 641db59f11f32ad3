// The file-open dialog. Plain C++ only.
#pragma once

#include <string>
#include <vector>

namespace quorel {

class TWindow;

// The dialog resource of the layer: "File Open", to choose existing files.
constexpr int SD_FILEOPEN = 32512;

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
  // The filters the user can choose among, each a name and its patterns in parentheses
  // ("Sound files (*.wav *.csf)"); the first is in force at the start. When there are none,
  // the pattern of FilePath is the filter.
  std::vector<std::string> Filters;
  // Whether the user may choose several files of a folder at once.
  bool AllowMultiple = false;
  // On confirmation: every chosen file, in the dialog's order; FilePath is the first.
  std::vector<std::string> FilePaths;

  // Runs the dialog modally; IDOK when the user chose a file, else IDCANCEL.
  virtual int Execute();
};

// The dialog's title: "File Open".
const char* FileDialogTitle(const TFileDialog& dialog);

}  // namespace quorel
