#include "player.h"

#include "general/cerror.h"
#include "general/cmemory.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "failure.h"
#include "jobs/failuretext.h"
#include "filejob.h"
#include "inputs.h"
#include "jobs/jobsettings.h"
#include "platform/mediadevice.h"
#include "platform/msgtarget.h"
#include "parallel.h"
#include "progress.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace quorel {

namespace {
// How long the event queue runs between two steps of a play: the device is polled this
// often, and its notice arrives in between.
constexpr int PollIntervalMs = 10;

// Hands the device's end-of-play notice to the record of the play it belongs to: a failure
// notice (the sound output went away) fails the play instead of ending it.
class PlayNotices : public TMessageTarget {
public:
  CWorkRecord* record = nullptr;

  void ReceivePostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != MM_MCINOTIFY || !record || lParam != record->wDeviceID) return;
    if (wParam == MCI_NOTIFY_FAILURE)
      record->PlayFailed();
    else
      record->PlayFinished();
  }
};

// Decompresses the item's file into TempFileName, as the program's play setup does.
bool DecompressForPlay(CWorkItem& item, FileOutcome& outcome) {
  item.Job = JobDecompress;
  std::unique_ptr<CWorkRecord> record(new CWorkRecord(&item));
  FreeMemory(record->OFileName);
  record->OFileName = CopyString(TempFileName);
  record->Replace = OutputReplace::Existing;  // the scratch file is our own
  int savedErrno = 0;
  const bool completed = RunRecord(*record, nullptr, savedErrno);
  if (!completed) outcome.err += ErrorLine(item.Item, FailureText(record->Failure(), "the scratch copy"));
  record.reset();
  ErrorNumber = -1;
  item.Job = JobPlay;
  return completed;
}

bool Play(const char* name, PlayNotices& notices, FileOutcome& outcome, const std::string& path) {
  FileOutcome ignored;
  ItemPtr item(MakeItem(name, JobPlay, ignored));
  if (!item) {
    outcome.err +=
        ignored.err.empty() ? ErrorLine(path, "cannot play: the sound cannot be read") : ignored.err;
    return false;
  }
  std::unique_ptr<CWorkRecord> record(new CWorkRecord(item.get()));
  notices.record = record.get();
  bool played = ErrorNumber == -1;
  while (played) {
    const char end = record->Work();
    if (ErrorNumber != -1) played = false;
    if (end || !played) break;
    PumpMessages(PollIntervalMs);
  }
  if (!played) outcome.err += ErrorLine(path, FailureText(record->Failure()));
  notices.record = nullptr;
  record.reset();
  ErrorNumber = -1;
  return played;
}

FileOutcome PlayFile(const std::string& path, const CsfOptions& options, PlayNotices& notices) {
  FileOutcome outcome;
  ItemPtr item(MakeItem(path, JobPlay, outcome));
  if (!item) return outcome;
  const ulong samples = item->nSamples;
  const ushort rate = item->Rate;
  bool played;
  if (item->Type == TypeCsf) {
    const std::string scratch = CsfScratch().File(TempFileBaseName);
    if (scratch.empty()) {
      outcome.err += ErrorLine(path, NoScratchReason(errno));
      return outcome;
    }
    SetTempFileFolder(CsfScratch().Path());
    played = DecompressForPlay(*item, outcome) && Play(TempFileName, notices, outcome, path);
    ::unlink(scratch.c_str());
  } else {
    played = Play(item->Item, notices, outcome, path);
  }
  outcome.ok = played;
  if (played && !options.quiet) {
    char line[64];
    if (item->Type == TypeCsf)
      std::snprintf(line, sizeof line, ": played\n");
    else
      std::snprintf(line, sizeof line, ": played (%.1f s)\n", rate ? double(samples) / rate : 0.0);
    outcome.out = PrintableName(path) + line;
  }
  CollectWarnings(path, outcome);
  return outcome;
}
}  // namespace

bool PlayFiles(const CsfOptions& options) {
  EnsureMessageQueue();
  PlayNotices notices;
  SetPlayNotifyWindow(notices.Handle());
  bool allPlayed = true;
  for (const std::string& path : options.files) {
    const FileOutcome outcome = PlayFile(path, options, notices);
    PrintOutcome(outcome);
    allPlayed = allPlayed && outcome.ok;
  }
  SetPlayNotifyWindow(nullptr);
  return allPlayed;
}

}  // namespace quorel
