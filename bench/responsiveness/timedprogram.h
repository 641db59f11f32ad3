// The program's own application object with every idle pass timed. A file is dropped on the
// info panel through the toolkit (the drag-enter, drag-move and drop events a file manager
// sends), and the real message loop runs until the file's entry shows "Finished".
#pragma once

#include "cquorel.h"

#include <string>
#include <vector>

namespace quorel {

struct TDropRun {
  bool Ok = false;
  std::string Failure;          // why the run is not valid, when it is not
  double DropToFinishedMs = 0;  // from the drop until the pass that shows "Finished" returned
  std::vector<double> PassMs;   // every idle pass from the drop on, in order
  std::vector<double> GapMs;    // from the end of one pass to the start of the next
};

class TimedQuorel : public CQuorel {
public:
  using CQuorel::CQuorel;

  // Requires: the main window is made and shown. Leaves the list as it found it.
  TDropRun DropAndRun(const std::string& path, double timeoutMs);
  // The same for many files in one drop, until every entry shows "Finished" (the jobs run in
  // the list's order, so the last file's entry is watched and then all are checked).
  TDropRun DropAllAndRun(const std::vector<std::string>& paths, double timeoutMs);
  bool IdleAction() override;

private:
  // After a pass: whether the measured run is over, and why.
  bool RunIsOver();

  bool measuring = false;
  bool listed = false;  // the dropped file has been seen in the list
  std::vector<std::string> targets;
  CWorkItem* lastEntry = nullptr;  // the last target's entry once listed
  double dropAt = 0;
  double lastPassEnd = 0;
  double timeoutMs = 0;
  TDropRun run;
};

}  // namespace quorel
