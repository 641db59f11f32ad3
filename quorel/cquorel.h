// CQuorel: the application object. It owns the work list and the up to three running work
// records, and its idle hook is the only place where jobs make progress: one call of
// IdleAction is one scheduling pass (start records whose slots are free, step each running
// record once, report and discard failed ones, hand a decompressed scratch file on to play,
// repaint the info panel when anything changed).
#pragma once

#include "platform/application.h"
#include "general/cdef.h"
#include "general/creason.h"
#include "jobs/pendingoutput.h"
#include "jobs/scratchfolder.h"

#include <string>
#include <utility>
#include <vector>

namespace quorel {

class CList;
class CMainWin;
class CWorkItem;
class CWorkRecord;

// The answers to the question before an output replaces an existing file. (Apart from the
// standard box answers, so that no box that was not asked the question can answer it.)
enum : int { AnswerReplace = 100, AnswerReplaceAll, AnswerSkip, AnswerSkipAll };
// The answer that agrees to compress the files the question names (its other answer: IDCANCEL).
enum : int { AnswerCompress = 110 };

// The program's scratch folder, for the scratch file of a play: "quorel-" and six characters
// under $XDG_RUNTIME_DIR (or /tmp, when that is unset or not writable), made at start-up.
ScratchFolderKind ProgramScratchKind();

class CQuorel : public TApplication {
public:
  // Makes the work list and the program's scratch folder, points the scratch file there and
  // installs the program's message box as the error hook of the lower layers.
  CQuorel(const char* AName, HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* lpCmdLine,
          int nCmdShow);
  // Abandons the running records (unfinished outputs are removed), destroys the work list
  // and its items, and removes the scratch folder with the scratch file.
  ~CQuorel() override;

  void InitApplication() override;
  // Creates and shows the main window, once.
  void InitInstance() override;
  void InitMainWindow() override;
  // One scheduling pass. Returns whether work is pending, so that the framework calls it
  // again at once; while only a play runs it asks to be called again after a short delay,
  // and with nothing to do it returns false and the program sleeps until the next message.
  bool IdleAction() override;

  // Takes ownership of Item: appends it; when an entry of the same file and job has ended
  // (finished, failed, stopped, skipped), Item takes its place and the job runs again; when one
  // waits or runs, Item is destroyed. The caller repaints the panel.
  void AddItem(CWorkItem* Item);
  // Detaches and destroys the first entry equal to Item (same file and job); Item itself is
  // left alone.
  void RemoveItem(CWorkItem* Item);
  // The first entry after the one equal to Item (from the head when Item is null) whose Job
  // has a bit in common with the mask Job; null when there is none or no entry equals Item.
  CWorkItem* FindNext(CWorkItem* Item, uchar Job);

  // Hands the files to the main window as a drop on it would (job JobPlay: they are played;
  // otherwise each is compressed or decompressed by its kind). Before the main window is
  // made they wait for it. Without files, brings the main window to the front.
  void OpenFiles(const std::vector<std::string>& names, uchar job);
  // Files to be compressed once the user agrees: the next idle pass asks one question naming
  // all the files given until then; Compress hands them to the main window as OpenFiles does,
  // Cancel adds nothing. Files given while the question is up are asked about in the next
  // question, after it. Without files, brings the main window to the front.
  void AskToCompress(const std::vector<std::string>& names);
  // A request of the command line or of a later copy: RequestAskCompress goes to
  // AskToCompress, JobPlay and any other kind to OpenFiles (as JobPlay or JobCompress).
  void OpenRequested(const std::vector<std::string>& names, uchar kind);

  // Edit > Stop: the running jobs of these entries (for a compressed file that plays, its
  // decompression or its play) stop at the start of the next pass; each entry then reads
  // Stopped, with no output left behind and its play's device closed. Returns how many
  // jobs were asked to stop.
  int StopJobsOf(const std::vector<CWorkItem*>& items);

  // The entries that wait or run.
  int UnfinishedCount() const;

  // The main window, or null when it has not been made or is gone.
  CMainWin* MainWin() const;
  // Error hook: closes the main window through the framework's close path at the start of
  // the next idle pass, never from inside the handler or step that reported the error.
  void RequestClose();

  CList* WorkItems;         // owned: CWorkItem pointers, in the order they were added
  char FirstInstanceOpen;   // 1 once InitInstance has made the main window
  CWorkRecord* CompressWR;  // the running compress or decompress job
  CWorkRecord* PlayWR;      // the running play
  CWorkRecord* SetupWR;     // decompresses a compressed file into the scratch file before its play
  CWorkItem* RealItem;      // not owned: the list item whose scratch file plays
  CWorkItem* ScratchItem;   // owned: the item of the scratch file while it plays; never listed

private:
  // The first entry after X (from the head for null) for the mask whose status is Waiting.
  CWorkItem* FindWaiting(CWorkItem* X, uchar mask);
  // The error check after the creation or a step of the record in slot: destroys the record,
  // empties the slot, ends its entry Failed and reports the pending error's reason naming
  // the entry (for the scratch file's play: the compressed file).
  void CheckError(CWorkRecord*& slot);
  // Ends the entry Failed with the reason, and shows the failure box unless the user asked
  // for no more of them until the list is done. output names the job's output in the reason.
  void ReportFailure(CWorkItem* item, const FailureReason& reason, const std::string& output);
  // Makes the compress or decompress record of item in CompressWR; when its output's name is
  // taken, asks whether to replace it (or follows an earlier "All" answer).
  void StartCoding(CWorkItem* item);
  void AskAboutOutput();
  // Destroys the records the user stopped, at the start of a pass.
  void EndStoppedJobs();
  // The steps of one pass of IdleAction, in its order.
  void StartPlay();
  void StartCodingJob();
  void StepCompress();
  void StepPlay();
  void StepSetup();
  void ShowChanges();
  // The list has no waiting entries: the "All" answers end.
  void NoteListState();
  // Asks whether to compress the files of CompressAsked, which it empties.
  void AskAboutCompressing();

  // A compression that completed: the entry keeps the size its output has, as a share of the input's.
  void NoteAchievedSize(const CWorkRecord& record);
  // Notes that the item's row shows something new (the panel repaints it after the pass).
  void Changed(const CWorkItem* item);

  // For the program's run: a folder is listed for the temporaries of writers that were killed
  // once, at its first output, so that an output's cost does not grow with its folder (one that
  // a writer leaves later is cleared at the next run).
  const CLeftoverSweep LeftoverSweep;
  CScratchFolder Scratch{ProgramScratchKind(), CScratchFolder::MakeAtStart};
  // Files given before the main window was made, with their job, in the order given.
  std::vector<std::pair<std::vector<std::string>, uchar>> StartFiles;
  // Files to compress once the user agrees, not yet asked about, in the order given.
  std::vector<std::string> CompressAsked;
  bool UpdateWin;
  std::vector<const CWorkItem*> ChangedItems;  // of this pass
  bool CloseRequested;
  // Whether outputs whose name is taken are replaced (Replace All) or skipped (Skip All)
  // without asking, until the list has no waiting entries.
  enum class AllAnswer : uchar { None, Replace, Skip } OutputAnswer = AllAnswer::None;
  // The user ticked "Don't show further failures": until the program ends.
  bool QuietFailures = false;
};

// The one application object, set by the entry point before it runs.
extern CQuorel* Quorel;
// The same object as the framework's application (the lower layers reach the main window
// only through the error hooks the program installs).
extern TApplication* CApplication;

}  // namespace quorel
