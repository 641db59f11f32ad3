/*
 * Holds shown texts and a close request in file-level state until a Take call hands them over and
 * resets it, so each is reported once; a null text becomes an empty string.
 */
#include "reporthooks.h"

#include "general/cerror.h"

namespace quorel {

namespace {
std::vector<ShownMessage> Shown;
bool CloseRequested = false;

void Collect(const char* text, const char*) { Shown.push_back({text ? text : "", ShownWarningReason()}); }
void RequestClose() { CloseRequested = true; }
}  // namespace

void InstallReportHooks() { SetErrorHooks({Collect, RequestClose}); }

std::vector<ShownMessage> TakeShownMessages() {
  std::vector<ShownMessage> taken;
  taken.swap(Shown);
  return taken;
}

bool TakeCloseRequest() {
  const bool requested = CloseRequested;
  CloseRequested = false;
  return requested;
}

}  // namespace quorel
