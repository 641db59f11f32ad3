/*
 * Puts a test's answerer into the file dialog's hook, replacing the earlier one.
 */
#include "seams/filedialoganswerer.h"

#include "seamhooks_p.h"

namespace quorel {

void SetFileDialogAnswerer(TFileDialogAnswerer answerer) { FileDialogStandIn() = std::move(answerer); }

}  // namespace quorel
