#include "firstpaint.h"

#include "childprocess.h"
#include "cinfopanel.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "durations.h"
#include "jobs/interrupt.h"
#include "platform/msgtarget.h"
#include "resources.h"
#include "seams/testseams.h"
#include "platform/windowops.h"
#include "platform/window.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorel {

namespace {

constexpr UINT PaintShownMessage = 0x0400 + 77;
// A child that has not painted by then is taken for one that never will.
constexpr int FirstPaintTimeoutMs = 10000;

// Hears of the first paint once the toolkit has finished the paint in which it happened:
// a message posted from inside the paint is handled after it.
class PaintWatcher : public TMessageTarget {
public:
  void ReceivePostedMessage(UINT message, WPARAM, LPARAM) override {
    if (message != PaintShownMessage || reported) return;
    reported = true;
    std::printf("%.3f\n", MonotonicMs());
    std::fflush(stdout);
    PostQuitMessage(0);
  }
  bool posted = false;
  bool reported = false;
};

PaintWatcher* watcher = nullptr;

void OnPaint(HWND window) {
  if (!watcher || watcher->posted || !Quorel) return;
  CMainWin* main = Quorel->MainWin();
  if (!main || !main->InfoPanel || window != main->InfoPanel->HWindow) return;
  watcher->posted = true;
  PostMessage(watcher->Handle(), PaintShownMessage, 0, 0);
}

}  // namespace

int RunFirstPaintChild() {
  // As the program's entry point, with the watcher beside it.
  RegisterResources();
  InstallInterruptHandlers({});
  CQuorel* application = new CQuorel("Quorel", GetModuleInstance(), nullptr, "", SW_SHOWNORMAL);
  Quorel = application;
  CApplication = application;
  watcher = new PaintWatcher;
  SetPaintObserver(OnPaint);
  application->Run();
  SetPaintObserver(nullptr);
  const bool reported = watcher->reported;
  delete watcher;
  watcher = nullptr;
  delete application;
  return reported ? 0 : 1;
}

double MeasureFirstPaint(const std::string& self) {
  int output = -1;
  const double start = MonotonicMs();
  const pid_t child = StartChild({self, FirstPaintChildOption}, &output);
  if (child < 0) return -1;
  std::string text;
  char buffer[64];
  pollfd ready{output, POLLIN, 0};
  bool timedOut = true;
  while (poll(&ready, 1, FirstPaintTimeoutMs) > 0) {
    const ssize_t n = read(output, buffer, sizeof buffer);
    if (n <= 0) {
      timedOut = false;  // the child closed its output: it is ending
      break;
    }
    text.append(buffer, size_t(n));
  }
  close(output);
  int status = 0;
  if (timedOut)
    status = EndChild(child);
  else
    waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return -1;
  return std::strtod(text.c_str(), nullptr) - start;
}

}  // namespace quorel
