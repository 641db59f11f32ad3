#include "reporthooks.h"

#include "cerror.h"

namespace {
std::vector<std::string> Shown;
bool CloseRequested = false;

void Collect(const char* text, const char*) { Shown.emplace_back(text ? text : ""); }
void RequestClose() { CloseRequested = true; }
}  // namespace

void InstallReportHooks() { SetErrorHooks({Collect, RequestClose}); }

std::vector<std::string> TakeShownMessages() {
  std::vector<std::string> taken;
  taken.swap(Shown);
  return taken;
}

bool TakeCloseRequest() {
  const bool requested = CloseRequested;
  CloseRequested = false;
  return requested;
}
