// The program's window for the accessibility test: the files named on the command line are
// listed as if dropped and their jobs run to their end; then "ready" is printed and the window
// stays until the process is ended, answering the accessibility bus. Each line read from
// standard input names a file to add then, whose job runs as any job does.
#include "cmainwin.h"
#include "cquorel.h"
#include "general/clist.h"
#include "jobs/cworkitem.h"
#include "jobs/jobsettings.h"
#include "resources.h"
#include "seams/msgboxrecorder.h"

#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace quorel {

namespace {
bool JobsPending(const CQuorel& application) {
  if (application.CompressWR || application.SetupWR || application.PlayWR) return true;
  for (void* p = application.WorkItems->FirstItem(); p; p = application.WorkItems->NextItem())
    if (static_cast<CWorkItem*>(p)->Status == StatusWaiting) return true;
  return false;
}
}  // namespace

int Main(int argc, char** argv) {
  RegisterResources();
  TMessageBoxRecorder boxes;  // a failure would show in the list, not in a box
  auto* application = new CQuorel("Quorel", GetModuleInstance(), nullptr, "", SW_SHOWNORMAL);
  Quorel = application;
  CApplication = application;
  application->InitApplication();
  application->InitInstance();
  CMainWin* main = application->MainWin();
  if (!main) return 1;
  for (int i = 1; i < argc; ++i) main->AddFile(argv[i], JobCompress);
  while (JobsPending(*application)) application->IdleAction();
  main->RepaintPanel();
  std::puts("ready");
  std::fflush(stdout);
  std::string line;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char c;
    if (::read(STDIN_FILENO, &c, 1) != 1) {
      input.setEnabled(false);
      return;
    }
    if (c != '\n') {
      line += c;
      return;
    }
    main->AddFile(line.c_str(), JobCompress);
    main->RepaintPanel();
    application->WakeIdle();  // not a window message: the idle hook is told of the work
    line.clear();
  });
  const int status = application->MessageLoop();
  delete application;
  return status;
}

}  // namespace quorel

int main(int argc, char** argv) { return quorel::Main(argc, argv); }
