#include "seams/filedialoganswerer.h"

#include "seamhooks_p.h"

void SetFileDialogAnswerer(TFileDialogAnswerer answerer) { FileDialogStandIn() = std::move(answerer); }
