#include "cquorel.h"

#include "cdropicon.h"
#include "commandline.h"
#include "general/cerror.h"
#include "general/clist.h"
#include "cmainwin.h"
#include "general/cmemory.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "jobs/failuretext.h"
#include "general/translate.h"
#include "platform/framework.h"
#include "jobs/jobsettings.h"
#include "platform/mediadevice.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace quorel {

CQuorel* Quorel = nullptr;
TApplication* CApplication = nullptr;

namespace {
// The desktop entry that data/ installs (its name without ".desktop"), by which the desktop shell
// matches the window with it.
const char DesktopEntryName[] = QUOREL_APP_ID;
const char CannotProcessText[] = TRANSLATE_NOOP("CQuorel", "Cannot process file ");
const char CannotProcessCaption[] = TRANSLATE_NOOP("CQuorel", "Invalid file type!");
const char CannotReadCaption[] = TRANSLATE_NOOP("CQuorel", "Cannot read file!");
const char CannotWriteCaption[] = TRANSLATE_NOOP("CQuorel", "Cannot write file!");
const char CannotPlayCaption[] = TRANSLATE_NOOP("CQuorel", "Cannot play file!");
const char TooLargeCaption[] = TRANSLATE_NOOP("CQuorel", "File too large!");
const char ExistsCaption[] = TRANSLATE_NOOP("CQuorel", "File exists!");
const char QuietFailuresText[] = TRANSLATE_NOOP("CQuorel", "Don't show further failures");
const char ScratchOutputName[] = TRANSLATE_NOOP("CQuorel", "the scratch file");
const char StoppedText[] = TRANSLATE_NOOP("CQuorel", "stopped by the user");

// The question before an output replaces a file, and its answers.
const char ReplaceCaption[] = TRANSLATE_NOOP("CQuorel", "Replace file?");

// A text of this file in the user's language.
const char* T(const char* text) { return Translate("CQuorel", text); }

// The question before files handed over to be compressed are added. %1: how many.
const char CompressCaption[] = TRANSLATE_NOOP("CQuorel", "Compress with Quorel?");
const char CompressOneText[] = TRANSLATE_NOOP(
    "CQuorel",
    "Compress 1 file with Quorel? It is written beside itself as a .csf file; the original is kept.");
const char CompressManyText[] = TRANSLATE_NOOP(
    "CQuorel",
    "Compress %1 files with Quorel? Each is written beside itself as a .csf file; the originals are kept.");
const char CompressMoreText[] = TRANSLATE_NOOP("CQuorel", "and %1 more");
const char CompressButton[] = TRANSLATE_NOOP("CQuorel", "&Compress");
const char CancelButton[] = TRANSLATE_NOOP("CQuorel", "Cancel");
// The question names this many files, then says how many more there are.
constexpr size_t CompressNamesShown = 10;

std::string CompressQuestionText(const std::vector<std::string>& names) {
  std::string text = names.size() == 1 ? T(CompressOneText)
                                       : FormatText(T(CompressManyText), {std::to_string(names.size())});
  text += "\n";
  for (size_t i = 0; i < names.size() && i < CompressNamesShown; ++i) text += "\n" + names[i];
  if (names.size() > CompressNamesShown)
    text += "\n" + FormatText(T(CompressMoreText), {std::to_string(names.size() - CompressNamesShown)});
  return text;
}

// The caption of a failure box: what kind of failure it is.
const char* CaptionFor(FailureCause cause) {
  switch (cause) {
    case FailureCause::CannotOpen:
    case FailureCause::CannotRead:
    case FailureCause::NotRegularFile: return T(CannotReadCaption);
    case FailureCause::CannotWrite:
    case FailureCause::SameAsInput:
    case FailureCause::NoScratchFolder: return T(CannotWriteCaption);
    case FailureCause::NoSoundOutput:
    case FailureCause::CannotPlay:
    case FailureCause::Stopped: return T(CannotPlayCaption);
    case FailureCause::TooLarge: return T(TooLargeCaption);
    case FailureCause::Exists: return T(ExistsCaption);
    default: return T(CannotProcessCaption);
  }
}

// The words for a failure in the window. An output that exists was not there when the job
// started (else the user was asked): it appeared meanwhile, and was kept.
std::string WindowFailureText(const FailureReason& reason, const std::string& output) {
  if (reason.cause == FailureCause::Exists)
    return FormatText(
        T(TRANSLATE_NOOP("CQuorel",
                         "cannot write %1: a file of that name appeared while the job ran, and was kept")),
        {output.empty() ? std::string(T(TRANSLATE_NOOP("CQuorel", "the output"))) : output});
  return FailureText(reason, output);
}

std::string BaseName(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A file, a link or anything else of that name.
bool NameTaken(const char* path) {
  struct stat st;
  return path && ::lstat(path, &st) == 0;
}
const char NoScratchFolderText[] = "CQuorel::IdleAction()\nNo scratch folder for the play";
// While only a play runs, its position is looked at this often.
constexpr int PlayPollMs = 10;

// The program's message box, owned by the main window once there is one.
void ShowErrorBox(const char* text, const char* caption) {
  HWND owner = CApplication && CApplication->MainWindow ? CApplication->MainWindow->HWindow : nullptr;
  MessageBox(owner, text, caption, MB_OK);
}

void CloseMainWindowSoon() {
  if (Quorel) Quorel->RequestClose();
}

bool SameFile(const CWorkItem* a, const CWorkItem* b) { return CompareString(a->Item, b->Item) == 0; }
}  // namespace

ScratchFolderKind ProgramScratchKind() {
  return {.prefix = "quorel-",
          .parentVariable = "XDG_RUNTIME_DIR",
          .fallBackWhenUnwritable = true,
          .fileNames = {TempFileBaseName}};
}

CQuorel::CQuorel(const char* AName, HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* lpCmdLine,
                 int nCmdShow)
    : TApplication(AName, hInstance, hPrevInstance, lpCmdLine, nCmdShow),
      WorkItems(new CList),
      FirstInstanceOpen(0),
      CompressWR(nullptr),
      PlayWR(nullptr),
      SetupWR(nullptr),
      RealItem(nullptr),
      ScratchItem(nullptr),
      UpdateWin(false),
      CloseRequested(false) {
  if (Scratch.Made()) SetTempFileFolder(Scratch.Path());
  SetMediaDevice(mciSendCommand);
  SetErrorHooks(ErrorHooks{ShowErrorBox, CloseMainWindowSoon});
  SetDesktopEntry(DesktopEntryName);
}

CQuorel::~CQuorel() {
  // Each record marks its item finished and removes an output it did not complete.
  delete CompressWR;
  CompressWR = nullptr;
  delete SetupWR;
  SetupWR = nullptr;
  delete PlayWR;
  PlayWR = nullptr;
  DestroyWorkItem(ScratchItem);
  ScratchItem = nullptr;
  while (WorkItems->nItems > 0) {
    CWorkItem* item = static_cast<CWorkItem*>(WorkItems->FirstItem());
    if (!WorkItems->Detach()) break;
    DestroyWorkItem(item);
  }
  delete WorkItems;
  WorkItems = nullptr;
  ErrorNumber = -1;
  Scratch.Remove();
  SetTempFileFolder(nullptr);
  SetPlayNotifyWindow(nullptr);
  SetMediaDevice(nullptr);
  SetErrorHooks(DefaultErrorHooks());
  if (Quorel == this) Quorel = nullptr;
  if (CApplication == this) CApplication = nullptr;
}

void CQuorel::InitApplication() { FirstInstanceOpen = 0; }

void CQuorel::InitInstance() {
  if (FirstInstanceOpen) return;
  FirstInstanceOpen = 1;
  TApplication::InitInstance();
  if (MainWindow && MainWindow->HWindow)
    for (auto& [names, job] : StartFiles)
      PostDrop(MainWindow->HWindow, UM_DROPINTOICON, std::move(names), job);
  StartFiles.clear();
  if (!CompressAsked.empty()) WakeIdle();
}

void CQuorel::OpenRequested(const std::vector<std::string>& names, uchar kind) {
  if (kind == RequestAskCompress)
    AskToCompress(names);
  else
    OpenFiles(names, kind == JobPlay ? JobPlay : JobCompress);
}

void CQuorel::AskToCompress(const std::vector<std::string>& names) {
  if (names.empty()) {
    OpenFiles(names, JobCompress);
    return;
  }
  for (const std::string& name : names)
    if (std::find(CompressAsked.begin(), CompressAsked.end(), name) == CompressAsked.end())
      CompressAsked.push_back(name);
  WakeIdle();  // asked in the next pass: never inside a box that is up, nor inside the one asking
}

void CQuorel::AskAboutCompressing() {
  HWND window = MainWindow ? MainWindow->HWindow : nullptr;
  if (!window || CompressAsked.empty()) return;
  std::vector<std::string> names;
  names.swap(CompressAsked);  // files given while the box is up gather for the next question
  SetForegroundWindow(window);
  TMessageBoxQuestion question;
  question.Text = CompressQuestionText(names);
  question.Caption = T(CompressCaption);
  question.Icon = MB_ICONQUESTION;
  question.Buttons = {{T(CompressButton), AnswerCompress}, {T(CancelButton), IDCANCEL}};
  // Nothing is written unless Compress is pressed: Enter, Escape and closing the box cancel.
  question.DefaultId = question.EscapeId = IDCANCEL;
  if (MessageBox(window, question).Id == AnswerCompress && MainWindow && MainWindow->HWindow)
    PostDrop(MainWindow->HWindow, UM_DROPINTOICON, std::move(names), JobCompress);
}

void CQuorel::OpenFiles(const std::vector<std::string>& names, uchar job) {
  HWND window = MainWindow ? MainWindow->HWindow : nullptr;
  if (!window) {
    if (!names.empty()) StartFiles.emplace_back(names, job);  // the window comes to the front anyway
    return;
  }
  if (names.empty())
    SetForegroundWindow(window);
  else
    PostDrop(window, UM_DROPINTOICON, names, job);
}

void CQuorel::InitMainWindow() { MainWindow = new CMainWin(nullptr, Name.c_str()); }

CMainWin* CQuorel::MainWin() const { return dynamic_cast<CMainWin*>(MainWindow); }

void CQuorel::RequestClose() {
  CloseRequested = true;
  WakeIdle();
}

void CQuorel::AddItem(CWorkItem* Item) {
  if (!Item) return;
  for (void* p = WorkItems->FirstItem(); p; p = WorkItems->NextItem()) {
    CWorkItem* listed = static_cast<CWorkItem*>(p);
    if (!Item->IsEqual(listed)) continue;
    if (StatusEnded(listed->Status) && WorkItems->Replace(Item)) {
      // The job runs again in the ended entry's place, with the file as it is now.
      Item->Selected = listed->Selected;
      if (RealItem == listed) RealItem = nullptr;
      DestroyWorkItem(listed);
      WakeIdle();
      return;
    }
    DestroyWorkItem(Item);  // waiting or running already
    return;
  }
  if (!WorkItems->Add(Item)) DestroyWorkItem(Item);
}

void CQuorel::RemoveItem(CWorkItem* Item) {
  for (void* p = WorkItems->FirstItem(); p; p = WorkItems->NextItem()) {
    CWorkItem* listed = static_cast<CWorkItem*>(p);
    if (Item->IsEqual(listed)) {
      if (WorkItems->Detach()) DestroyWorkItem(listed);
      return;
    }
  }
}

CWorkItem* CQuorel::FindNext(CWorkItem* Item, uchar Job) {
  void* p = WorkItems->FirstItem();
  if (Item) {
    while (p && !static_cast<CWorkItem*>(p)->IsEqual(Item)) p = WorkItems->NextItem();
    if (!p) return nullptr;
    p = WorkItems->NextItem();
  }
  for (; p; p = WorkItems->NextItem())
    if (static_cast<CWorkItem*>(p)->Job & Job) return static_cast<CWorkItem*>(p);
  return nullptr;
}

CWorkItem* CQuorel::FindWaiting(CWorkItem* X, uchar mask) {
  CWorkItem* found = FindNext(X, mask);
  while (found && found->Status != StatusWaiting) found = FindNext(found, mask);
  return found;
}

void CQuorel::CheckError(CWorkRecord*& slot) {
  if (ErrorNumber == -1) return;
  FailureReason reason = slot->Failure();
  if (reason.cause == FailureCause::None) reason = PendingFailure();
  // Cleared before the box: while it is up, messages are handled, and a file added then
  // must not be taken for one that failed.
  ErrorNumber = -1;
  CWorkItem* item = slot->WItem;
  const bool scratchPlay = item == ScratchItem;
  const std::string output = &slot == &SetupWR ? T(ScratchOutputName)
                             : slot->OFileName ? BaseName(slot->OFileName)
                                               : "";
  // Gone before the box: its partial output is removed and its entry reads Failed meanwhile.
  delete slot;
  slot = nullptr;
  if (scratchPlay && RealItem) item = RealItem;
  // A compressed file's play failed while it was decompressed: the entry stays a play, so
  // that running it again plays it.
  if (&slot == &SetupWR) item->Job = JobPlay;
  ReportFailure(item, reason, output);
  ErrorNumber = -1;
}

void CQuorel::ReportFailure(CWorkItem* item, const FailureReason& reason, const std::string& output) {
  item->Status = StatusFailed;
  item->Why = WindowFailureText(reason, output);
  Changed(item);
  if (QuietFailures) return;
  if (CMainWin* main = MainWin()) main->RepaintItems({item});
  TMessageBoxQuestion box;
  box.Text = std::string(T(CannotProcessText)) + (item->Name ? item->Name : item->Item) + "\n" + item->Why;
  box.Caption = CaptionFor(reason.cause);
  box.Icon = MB_ICONEXCLAMATION;
  box.Buttons = {{T(TRANSLATE_NOOP("CQuorel", "OK")), IDOK}};
  box.DefaultId = box.EscapeId = IDOK;
  box.CheckBox = T(QuietFailuresText);
  if (MessageBox(MainWindow ? MainWindow->HWindow : nullptr, box).Checked) QuietFailures = true;
}

void CQuorel::StartCoding(CWorkItem* item) {
  CompressWR = new CWorkRecord(item);
  Changed(item);
  CheckError(CompressWR);
  if (CompressWR && NameTaken(CompressWR->OFileName)) AskAboutOutput();
}

void CQuorel::AskAboutOutput() {
  CWorkItem* item = CompressWR->WItem;
  const std::string output = CompressWR->OFileName;
  int answer = OutputAnswer == AllAnswer::Replace ? AnswerReplace
               : OutputAnswer == AllAnswer::Skip  ? AnswerSkip
                                                  : 0;
  if (!answer) {
    TMessageBoxQuestion question;
    const char* made =
        item->Job == JobCompress
            ? TRANSLATE_NOOP(
                  "CQuorel",
                  "%1 already exists. Replace it?\n\nThe new file would be compressed from %2, in %3.")
            : TRANSLATE_NOOP(
                  "CQuorel",
                  "%1 already exists. Replace it?\n\nThe new file would be decompressed from %2, in %3.");
    question.Text =
        FormatText(T(made), {BaseName(output), item->Name ? item->Name : item->Item, FolderOf(output)});
    question.Caption = T(ReplaceCaption);
    question.Icon = MB_ICONQUESTION;
    question.Buttons = {{T(TRANSLATE_NOOP("CQuorel", "&Replace")), AnswerReplace},
                        {T(TRANSLATE_NOOP("CQuorel", "Replace &All")), AnswerReplaceAll},
                        {T(TRANSLATE_NOOP("CQuorel", "&Skip")), AnswerSkip},
                        {T(TRANSLATE_NOOP("CQuorel", "S&kip All")), AnswerSkipAll}};
    // Escape, closing the box and Enter all keep the file.
    question.DefaultId = question.EscapeId = AnswerSkip;
    if (CMainWin* main = MainWin()) main->RepaintItems({item});
    answer = MessageBox(MainWindow ? MainWindow->HWindow : nullptr, question).Id;
    if (answer == AnswerReplaceAll) OutputAnswer = AllAnswer::Replace;
    if (answer == AnswerSkipAll) OutputAnswer = AllAnswer::Skip;
  }
  // A Stop while the box was up has marked the record: it then ends Stopped at the next pass.
  if (answer == AnswerReplace || answer == AnswerReplaceAll) {
    CompressWR->Replace = OutputReplace::Existing;
    return;
  }
  delete CompressWR;
  CompressWR = nullptr;
  item->Status = StatusSkipped;
  item->Why =
      FormatText(T(TRANSLATE_NOOP("CQuorel", "skipped: %1 already exists and was kept")), {BaseName(output)});
  Changed(item);
}

int CQuorel::StopJobsOf(const std::vector<CWorkItem*>& items) {
  auto asked = [&](const CWorkItem* item) {
    return item && std::find(items.begin(), items.end(), item) != items.end();
  };
  int stopped = 0;
  for (CWorkRecord* record : {CompressWR, SetupWR, PlayWR}) {
    if (!record) continue;
    const CWorkItem* entry = record->WItem == ScratchItem ? RealItem : record->WItem;
    if (asked(entry) && !record->Stopped()) {
      record->Stop();
      ++stopped;
    }
  }
  if (stopped) WakeIdle();
  return stopped;
}

void CQuorel::EndStoppedJobs() {
  for (CWorkRecord** slot : {&CompressWR, &SetupWR}) {
    if (!*slot || !(*slot)->Stopped()) continue;
    CWorkItem* item = (*slot)->WItem;
    delete *slot;  // its item reads Stopped; no output is left
    // A stopped setup was the user's play (a failed one keeps showing the decompression).
    if (slot == &SetupWR) item->Job = JobPlay;
    *slot = nullptr;
    item->Why = T(StoppedText);
    Changed(item);
  }
  if (PlayWR && PlayWR->Stopped()) {
    CWorkItem* played = PlayWR->WItem;
    delete PlayWR;  // closes the device
    PlayWR = nullptr;
    if (played == ScratchItem) {
      if (RealItem) {
        RealItem->Status = StatusStopped;
        RealItem->Why = T(StoppedText);
      }
      Changed(RealItem);
      DestroyWorkItem(ScratchItem);
      ScratchItem = nullptr;
    } else {
      played->Why = T(StoppedText);
      Changed(played);
    }
  }
}

void CQuorel::NoteListState() {
  for (void* p = WorkItems->FirstItem(); p; p = WorkItems->NextItem())
    if (static_cast<CWorkItem*>(p)->Status == StatusWaiting) return;
  OutputAnswer = AllAnswer::None;
}

void CQuorel::NoteAchievedSize(const CWorkRecord& record) {
  CWorkItem* item = record.WItem;
  struct stat input, output;
  if (item->Job != JobCompress || !record.OFileName || ::stat(item->Item, &input) != 0 ||
      ::stat(record.OFileName, &output) != 0 || input.st_size <= 0)
    return;
  item->Compression = float(double(output.st_size) / double(input.st_size));
}

int CQuorel::UnfinishedCount() const {
  int count = 0;
  for (void* p = WorkItems->FirstItem(); p; p = WorkItems->NextItem())
    if (!StatusEnded(static_cast<CWorkItem*>(p)->Status)) ++count;
  return count;
}

void CQuorel::Changed(const CWorkItem* item) {
  UpdateWin = true;
  if (item) ChangedItems.push_back(item);
}

bool CQuorel::IdleAction() {
  if (CloseRequested) {
    CloseRequested = false;
    // An error that ends the program: nothing to ask.
    if (MainWindow) MainWindow->ShutDownWindow();
    return false;
  }
  AskAboutCompressing();
  UpdateWin = false;
  ChangedItems.clear();
  EndStoppedJobs();

  StartPlay();
  StartCodingJob();
  StepCompress();
  StepPlay();
  StepSetup();
  ShowChanges();

  if (CompressWR || SetupWR || UpdateWin || !CompressAsked.empty()) return true;
  if (PlayWR) IdleAgainAfter(PlayPollMs);
  return false;
}

// Starts a play whose slot is free (for a compressed file: the setup that decompresses it
// into the scratch file).
void CQuorel::StartPlay() {
  if (!SetupWR && !PlayWR) {
    CWorkItem* c = FindWaiting(nullptr, JobMaskPlay);
    if (CompressWR && c && SameFile(c, CompressWR->WItem)) c = nullptr;
    if (c) {
      if (c->Type == TypeCsf) {
        c->Job = JobDecompress;
        SetupWR = new CWorkRecord(c);
        if (ErrorNumber == -1 && !Scratch.Made()) SignalError(1, NoScratchFolderText);
        FreeMemory(SetupWR->OFileName);
        SetupWR->OFileName = CopyString(TempFileName);
        SetupWR->Replace = OutputReplace::Existing;  // the scratch file is the program's own
        CheckError(SetupWR);
      } else {
        PlayWR = new CWorkRecord(c);
        CheckError(PlayWR);
      }
      Changed(c);
    }
  }
}

// Starts a compress or decompress job when its slot is free.
void CQuorel::StartCodingJob() {
  if (!CompressWR && !SetupWR) {
    CWorkItem* c = FindWaiting(nullptr, JobMaskCompressOrDecompress);
    if (PlayWR && c && SameFile(c, PlayWR->WItem)) c = nullptr;
    if (c) StartCoding(c);
  }
}

// One step of the compress or decompress record; at its end the next waiting job starts.
void CQuorel::StepCompress() {
  if (CompressWR) {
    const char finished = CompressWR->Work();
    if (ErrorNumber != -1) {
      CheckError(CompressWR);
    } else if (finished && !SetupWR) {
      CWorkItem* next = FindWaiting(CompressWR->WItem, JobMaskCompressOrDecompress);
      NoteAchievedSize(*CompressWR);
      Changed(CompressWR->WItem);
      delete CompressWR;
      CompressWR = nullptr;
      if (PlayWR && next && SameFile(next, PlayWR->WItem)) next = nullptr;
      if (next) StartCoding(next);
    } else if (finished) {
      // The waiting setup runs next, in this very pass; compress jobs resume after it.
      NoteAchievedSize(*CompressWR);
      Changed(CompressWR->WItem);
      delete CompressWR;
      CompressWR = nullptr;
    }
  }
}

// One step of the play record.
void CQuorel::StepPlay() {
  if (PlayWR) {
    const char finished = PlayWR->Work();
    CWorkItem* played = PlayWR->WItem;
    const bool scratchPlay = played == ScratchItem;
    if (ErrorNumber != -1 || finished) {
      if (ErrorNumber != -1) {
        CheckError(PlayWR);  // for a scratch play it names the compressed file, which fails
      } else {
        delete PlayWR;
        PlayWR = nullptr;
        if (scratchPlay && RealItem) RealItem->Status = StatusFinished;
        Changed(scratchPlay ? RealItem : played);
      }
      if (scratchPlay) {
        DestroyWorkItem(ScratchItem);
        ScratchItem = nullptr;
      }
    }
  }
}

// One step of the setup record; once the scratch file is complete, it starts playing next pass.
void CQuorel::StepSetup() {
  if (SetupWR && !CompressWR) {
    const char finished = SetupWR->Work();
    if (ErrorNumber != -1) {
      CheckError(SetupWR);  // the item ends Finished with the job Decompress
    } else if (finished) {
      RealItem = SetupWR->WItem;
      delete SetupWR;  // the complete scratch file stays
      SetupWR = nullptr;
      RealItem->Status = StatusActive;
      RealItem->Job = JobPlay;
      ScratchItem = new CWorkItem(TempFileName, JobPlay);
      if (ErrorNumber == -1) PlayWR = new CWorkRecord(ScratchItem);
      if (ErrorNumber != -1) {
        // The scratch file cannot be played: reported, like a failed scratch play, under the
        // compressed file's name, whose entry fails.
        FailureReason reason = PendingFailure();
        if (PlayWR && PlayWR->Failure().cause != FailureCause::None) reason = PlayWR->Failure();
        ErrorNumber = -1;
        delete PlayWR;
        PlayWR = nullptr;
        DestroyWorkItem(ScratchItem);
        ScratchItem = nullptr;
        ReportFailure(RealItem, reason, "");
        ErrorNumber = -1;
      }
      Changed(RealItem);
    }
  }
}

// The list's state noted, and the rows that changed in this pass repainted (else the progress).
void CQuorel::ShowChanges() {
  if (UpdateWin) NoteListState();
  if (CMainWin* main = MainWin()) {
    // A job's start and end change its own row only.
    if (UpdateWin) {
      main->RepaintItems(ChangedItems);
      main->ListChanged();
    } else {
      main->RefreshProgress();
    }
  }
}

}  // namespace quorel
