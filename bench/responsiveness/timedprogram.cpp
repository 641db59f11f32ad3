#include "timedprogram.h"

#include "cinfopanel.h"
#include "general/clist.h"
#include "cmainwin.h"
#include "general/cmemory.h"
#include "jobs/cworkitem.h"
#include "durations.h"
#include "jobs/jobsettings.h"
#include "seams/testseams.h"
#include "platform/windowops.h"

namespace quorel {

namespace {
// Where the file lands on the panel, in its client area.
constexpr int DropX = 50;
constexpr int DropY = 40;
constexpr int StatusColumn = 2;  // of the Job Status view
// Until the dropped file is listed, the loop looks again this often, so that a drop that
// never becomes an entry still ends in the time allowed.
constexpr int ListingPollMs = 5;

CWorkItem* FindEntry(CList* list, const std::string& path) {
  for (void* p = list->FirstItem(); p; p = list->NextItem())
    if (CompareString(static_cast<CWorkItem*>(p)->Item, path.c_str()) == 0) return static_cast<CWorkItem*>(p);
  return nullptr;
}
}  // namespace

TDropRun TimedQuorel::DropAndRun(const std::string& path, double timeout) {
  return DropAllAndRun({path}, timeout);
}

TDropRun TimedQuorel::DropAllAndRun(const std::vector<std::string>& paths, double timeout) {
  run = TDropRun{};
  CMainWin* main = MainWin();
  if (!main || !main->InfoPanel) {
    run.Failure = "no main window";
    return run;
  }
  main->InfoPanel->ChangeView(JobStatusView);
  ProcessPendingEvents();
  targets = paths;
  lastEntry = nullptr;
  timeoutMs = timeout;
  measuring = true;
  listed = false;
  dropAt = MonotonicMs();
  lastPassEnd = dropAt;
  // The drop posts the list's new entry to the main window; the loop handles it.
  if (paths.empty() || !SimulateFileDrop(main->InfoPanel->HWindow, DropX, DropY, paths)) {
    measuring = false;
    run.Failure = "the panel refused the drop";
    return run;
  }
  MessageLoop();
  measuring = false;
  for (const std::string& path : paths)
    if (CWorkItem* entry = FindEntry(WorkItems, path)) RemoveItem(entry);
  main->RepaintPanel();
  return run;
}

bool TimedQuorel::IdleAction() {
  const double start = MonotonicMs();
  const bool more = CQuorel::IdleAction();
  const double end = MonotonicMs();
  if (!measuring) return more;
  run.PassMs.push_back(end - start);
  run.GapMs.push_back(start - lastPassEnd);
  lastPassEnd = end;
  if (RunIsOver()) {
    measuring = false;
    run.DropToFinishedMs = end - dropAt;
    PostQuitMessage(0);
  } else if (!more && !listed) {
    IdleAgainAfter(ListingPollMs);
  }
  return more;
}

bool TimedQuorel::RunIsOver() {
  if (!lastEntry) lastEntry = FindEntry(WorkItems, targets.back());
  CMainWin* main = MainWin();
  // The status first: the panel's text is made only once the entry may show it.
  if (lastEntry && lastEntry->Status == StatusFinished && main) {
    run.Ok = true;
    for (const std::string& path : targets) {
      CWorkItem* entry = FindEntry(WorkItems, path);
      if (!entry || entry->Status != StatusFinished ||
          main->InfoPanel->CellText(*entry, StatusColumn) != StatusStr[StatusFinished]) {
        run.Ok = false;
        run.Failure = "the last entry is finished but " + path + " does not show \"Finished\"";
        break;
      }
    }
    return true;
  }
  if (lastEntry) {
    listed = true;
  } else if (listed) {
    run.Failure = "the entry left the list before it was finished";
    return true;
  }
  if (lastPassEnd - dropAt > timeoutMs) {
    run.Failure = listed ? "not finished in time" : "the dropped file was never listed";
    return true;
  }
  return false;
}

}  // namespace quorel
