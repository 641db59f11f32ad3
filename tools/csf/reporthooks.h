// What the lower layers show to the user (warnings, and the fatal errors after which the
// program would close) is collected here instead of going straight to standard error, so
// that csf can print it as lines of the file being worked on, in that file's order.
#pragma once

#include "general/creason.h"

#include <string>
#include <vector>

namespace quorel {

// A text shown, and the reason the layer that showed it recorded for it (None when it gave none).
struct ShownMessage {
  std::string text;
  FailureReason reason;
};

// Installs the hooks (see cerror.h).
void InstallReportHooks();

// The texts shown since the last call, oldest first; clears them.
std::vector<ShownMessage> TakeShownMessages();
// True once a lower layer asked the program to close (a fatal error); cleared by the call.
bool TakeCloseRequest();

}  // namespace quorel
