#include "cquorel.h"

#include "cdropicon.h"
#include "general/cerror.h"
#include "general/clist.h"
#include "cmainwin.h"
#include "general/cmemory.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "platform/framework.h"
#include "jobs/jobsettings.h"
#include "platform/mmsystem.h"

#include <string>

CQuorel* Quorel = nullptr;
TApplication* CApplication = nullptr;

namespace {
const char CannotProcessText[] = "Cannot process file ";
const char CannotProcessCaption[] = "Invalid file type!";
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

void DestroyWorkItem(CWorkItem* item) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete item;
#pragma GCC diagnostic pop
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
    for (auto& [names, job] : StartFiles) PostDrop(MainWindow->HWindow, UM_DROPINTOICON, std::move(names), job);
  StartFiles.clear();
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
    if (Item->IsEqual(static_cast<CWorkItem*>(p))) {
      DestroyWorkItem(Item);
      return;
    }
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
  // Cleared before the box: while it is up, messages are handled, and a file added then
  // must not be taken for one that failed.
  ErrorNumber = -1;
  const CWorkItem* item = slot->WItem;
  const std::string text = std::string(CannotProcessText) + (item->Name ? item->Name : item->Item);
  MessageBox(MainWindow ? MainWindow->HWindow : nullptr, text.c_str(), CannotProcessCaption, MB_OK);
  Changed(item == ScratchItem ? RealItem : item);
  delete slot;
  slot = nullptr;
  ErrorNumber = -1;
}

void CQuorel::Changed(const CWorkItem* item) {
  UpdateWin = true;
  if (item) ChangedItems.push_back(item);
}

bool CQuorel::IdleAction() {
  if (CloseRequested) {
    CloseRequested = false;
    if (MainWindow) MainWindow->CloseWindow();
    return false;
  }
  UpdateWin = false;
  ChangedItems.clear();

  // Start a play (for a compressed file: the setup that decompresses it into the scratch file).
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

  // Start a compress or decompress job.
  if (!CompressWR && !SetupWR) {
    CWorkItem* c = FindWaiting(nullptr, JobMaskCompressOrDecompress);
    if (PlayWR && c && SameFile(c, PlayWR->WItem)) c = nullptr;
    if (c) {
      CompressWR = new CWorkRecord(c);
      Changed(c);
      CheckError(CompressWR);
    }
  }

  // Step the compress record.
  if (CompressWR) {
    const char finished = CompressWR->Work();
    if (ErrorNumber != -1) {
      CheckError(CompressWR);
    } else if (finished && !SetupWR) {
      CWorkItem* next = FindWaiting(CompressWR->WItem, JobMaskCompressOrDecompress);
      Changed(CompressWR->WItem);
      delete CompressWR;
      CompressWR = nullptr;
      if (PlayWR && next && SameFile(next, PlayWR->WItem)) next = nullptr;
      if (next) CompressWR = new CWorkRecord(next);
      Changed(next);
      if (next) CheckError(CompressWR);
    } else if (finished) {
      // The waiting setup runs next, in this very pass; compress jobs resume after it.
      Changed(CompressWR->WItem);
      delete CompressWR;
      CompressWR = nullptr;
    }
  }

  // Step the play record.
  if (PlayWR) {
    const char finished = PlayWR->Work();
    CWorkItem* played = PlayWR->WItem;
    const bool scratchPlay = played == ScratchItem;
    if (ErrorNumber != -1 || finished) {
      if (ErrorNumber != -1) {
        CheckError(PlayWR);  // for a scratch play the message names "temp.wav"
      } else {
        delete PlayWR;
        PlayWR = nullptr;
        Changed(scratchPlay ? RealItem : played);
      }
      if (scratchPlay) {
        if (RealItem) RealItem->Status = StatusFinished;
        DestroyWorkItem(ScratchItem);
        ScratchItem = nullptr;
      }
    }
  }

  // Step the setup record; once the scratch file is complete, it starts playing next pass.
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
        // The scratch file cannot be played: reported under its own name, like a failed
        // scratch play, and the compressed file's entry ends.
        ErrorNumber = -1;
        const std::string text = std::string(CannotProcessText) + TempFileBaseName;
        MessageBox(MainWindow ? MainWindow->HWindow : nullptr, text.c_str(), CannotProcessCaption, MB_OK);
        delete PlayWR;
        PlayWR = nullptr;
        DestroyWorkItem(ScratchItem);
        ScratchItem = nullptr;
        RealItem->Status = StatusFinished;
        ErrorNumber = -1;
      }
      Changed(RealItem);
    }
  }

  if (CMainWin* main = MainWin()) {
    // A job's start and end change its own row only.
    if (UpdateWin)
      main->RepaintItems(ChangedItems);
    else
      main->RefreshProgress();
  }

  if (CompressWR || SetupWR || UpdateWin) return true;
  if (PlayWR) IdleAgainAfter(PlayPollMs);
  return false;
}
