// The program's window in a typical moment, for the screenshot in the README: the files named
// on the command line are listed as if dropped (".wav" files to compress, the others to
// decompress, names after "--play" to play), the jobs run until the job of the longest sound
// is half way (a file that fails is reported to a recorder, not in a box that would cover the
// window), the last finished entry is selected, and then the window
// stays as it is until it is closed. Prints the window's place as WxH+X+Y.
#include "cinfopanel.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "general/clist.h"
#include "jobs/jobsettings.h"
#include "languages.h"
#include "platform/msgbox.h"
#include "resources.h"
#include "platform/windowops.h"
#include "platform/window.h"
#include "seams/msgboxrecorder.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace quorel {

namespace {
// How far the running job has come when the scene stops.
constexpr float SceneProgress = 45.0f;

class SceneApplication : public CQuorel {
public:
  using CQuorel::CQuorel;
  bool IdleAction() override { return frozen ? false : CQuorel::IdleAction(); }
  bool frozen = false;
};
}  // namespace

int Main(int argc, char** argv) {
  RegisterResources();
  TMessageBoxRecorder boxes;
  auto* application = new SceneApplication("Quorel", GetModuleInstance(), nullptr, "", SW_SHOWNORMAL);
  Quorel = application;
  CApplication = application;
  LoadProgramTranslations();  // the user's language, as the program itself
  application->InitApplication();
  application->InitInstance();
  CMainWin* main = application->MainWin();
  if (!main) return 1;

  // Plays are listed once the jobs are stopped: the scene has no sound.
  std::vector<const char*> toPlay;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--play") == 0) {
      toPlay.assign(argv + i + 1, argv + argc);
      break;
    }
    main->AddFile(argv[i], JobCompress);
  }
  // Run the compress and decompress jobs until the longest sound's job is half way.
  CList* list = application->WorkItems;
  const CWorkItem* longest = nullptr;
  for (void* p = list->FirstItem(); p; p = list->NextItem())
    if (!longest || static_cast<CWorkItem*>(p)->nSamples > longest->nSamples)
      longest = static_cast<CWorkItem*>(p);
  for (int pass = 0; pass < 1000000; ++pass) {
    CWorkRecord* running = application->CompressWR;
    if (running && running->WItem == longest && running->PercentDone >= SceneProgress) break;
    bool waiting = false;
    for (void* p = list->FirstItem(); p; p = list->NextItem()) {
      const CWorkItem* item = static_cast<CWorkItem*>(p);
      waiting = waiting || item->Status == StatusWaiting;
    }
    if (!running && !waiting) break;
    application->CQuorel::IdleAction();
  }
  application->frozen = true;
  for (const char* name : toPlay) main->AddFile(name, JobPlay);
  CWorkItem* lastFinished = nullptr;
  for (void* p = list->FirstItem(); p; p = list->NextItem())
    if (static_cast<CWorkItem*>(p)->Status == StatusFinished) lastFinished = static_cast<CWorkItem*>(p);
  if (lastFinished) lastFinished->Selected = 1;
  main->RepaintPanel();

  std::printf("%dx%d+%d+%d\n", main->Attr.W, main->Attr.H, main->Attr.X, main->Attr.Y);
  std::fflush(stdout);
  application->Run();
  const int status = application->Status;
  delete application;
  return status;
}

}  // namespace quorel

int main(int argc, char** argv) { return quorel::Main(argc, argv); }
