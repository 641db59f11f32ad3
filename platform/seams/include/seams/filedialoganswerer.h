// An answerer that takes the place of the file dialog in tests. Plain C++ only.
#pragma once

#include "platform/filedialog.h"

#include <functional>

namespace quorel {

// Seam for tests: while set, Execute shows nothing and asks the answerer instead, which sees
// the dialog (its title through FileDialogTitle, its FilePath and Filters), fills FilePaths with the
// files chosen and returns true to confirm; FilePath becomes the first of them. The answerer
// runs inside the modal state, as a real dialog would. Null removes it.
using TFileDialogAnswerer = std::function<bool(TFileDialog& dialog)>;
void SetFileDialogAnswerer(TFileDialogAnswerer answerer);

}  // namespace quorel
