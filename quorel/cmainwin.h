// CMainWin: the program's only top-level window. It owns the menu, the info panel that lists
// the work items and the two drop icons in the 32-pixel column at its right. Every way of
// handing a file to the program ends here: files dropped on the panel, on the bare column or
// on a drop icon arrive as UM_DROPINTOICON with their job code, and the File menu opens the
// file dialog; each file becomes a work item that the application lists with AddItem. The
// Edit menu marks and removes items, the View menu switches the panel's view. It is the owner
// of every message box and the window the media device notifies at the end of a play.
#pragma once

#include "general/cdef.h"
#include "platform/msgbox.h"
#include "platform/window.h"

#include <string>
#include <vector>

namespace quorel {

class CDropIcon;
class CInfoPanel;
class CWorkItem;

// The width of the column that holds the drop icons, and the icons' side.
constexpr int IconColumnWidth = 32;
// The smallest height the user can give the window.
constexpr int MinWindowHeight = 111;

// The answers to Edit > Stop's question, and to the question before quitting.
enum : int { AnswerStop = 110, AnswerGoOn, AnswerQuit, AnswerKeepRunning };

// The name of the program's folder and file of settings, in the user's configuration folder.
extern const char SettingsName[];

class CMainWin : public TWindow {
public:
  CMainWin(TWindow* parent, const char* title);
  ~CMainWin() override;

  // Keeps the window's place, the view and the dialog's folder for the next run.
  void ShutDownWindow() override;
  // With entries waiting or running, asks whether to quit anyway.
  bool CanClose() override;
  // The status line under the list.
  void Paint(HDC dc, PAINTSTRUCT& ps) override;
  void GetWindowClass(WNDCLASS& AWndClass) override;
  const char* GetClassName() override;
  // Creates the panel and the icons, accepts dropped files and becomes the target of the
  // media device's end-of-play notices.
  void SetupWindow() override;

  void WMGetMinMaxInfo(TMessage& msg);
  void WMSize(TMessage& msg);
  void WMDropFiles(TMessage& msg);
  void UMDropIntoIcon(TMessage& msg);
  void MCIPlayFinished(TMessage& msg);
  void CMCompress(TMessage& msg);
  void CMPLay(TMessage& msg);
  // Turns "Smallest files" on or off (kept between runs).
  void CMSmallestFiles(TMessage& msg);
  void CMSelectAll(TMessage& msg);
  void CMDeselectAll(TMessage& msg);
  void CMSelectFinished(TMessage& msg);
  void CMRemoveSelected(TMessage& msg);
  // Stops the running jobs of the marked entries (of the focus row when none is marked),
  // after asking.
  void CMStop(TMessage& msg);
  // Runs the marked ended entries again (the focus row's when none is marked).
  void CMRetry(TMessage& msg);
  // Plays the sound of the marked entries (of the focus row when none is marked).
  void CMPlayEntries(TMessage& msg);
  // Opens the folder of the focus row's file (else the first marked one's).
  void CMOpenFolder(TMessage& msg);
  void CMHowTo(TMessage& msg);
  // A menu is about to open: what cannot act now is greyed out.
  void WMInitMenu(TMessage& msg);
  void CMJobInfo(TMessage& msg);
  void CMFileInfo(TMessage& msg);
  void CMCompInfo(TMessage& msg);
  void CMAbout(TMessage& msg);

  // A file that could not be added, and why.
  struct Refusal {
    std::string Name;
    std::string Why;
  };
  // Makes a work item for the file and lists it. A file that cannot become one is reported
  // with "Cannot open file!" under its name, or, with `refused`, added there for one box
  // that names them all (ReportRefused).
  void AddFile(const char* name, uchar job, std::vector<Refusal>* refused = nullptr);
  // One box for the files of one drop or one dialog choice that could not be added; while it
  // is up, those of later drops and hand-offs join its list.
  void ReportRefused(const std::vector<Refusal>& refused);
  // Repaints the panel at once.
  void RepaintPanel();
  // Repaints the panel's rows of these items only.
  void RepaintItems(const std::vector<const CWorkItem*>& items);
  // Repaints the progress bars of running jobs that changed (rate-limited by the panel).
  void RefreshProgress();
  // The list changed: the status line, the title and the menus follow (each repainted only
  // when it reads differently).
  void ListChanged();
  // Greys out the commands that cannot act on the list as it is.
  void UpdateMenus();
  // Plays the sound of these entries: each becomes (or runs again as) a play entry.
  void PlayEntries(const std::vector<CWorkItem*>& entries);
  // The entries the Edit commands and the context menu act on: the marked ones, else the
  // focus row's.
  std::vector<CWorkItem*> TargetEntries() const;
  // What the status line and the title say: "3 of 12 done, 1 failed"; "" for an empty list.
  std::string StatusText() const;
  // The status line's place in the client area.
  RECT StatusLineRect() const;

  CInfoPanel* InfoPanel;
  CDropIcon* CompDecompIcon;
  CDropIcon* PlayIcon;

  // The folder the file dialog showed when it was last confirmed; empty before.
  std::string LastFolder;
  std::string ShownStatus;  // what the status line shows

private:
  void AskForFile(uchar job);
  // Puts the View menu's check mark on the panel's view.
  void MarkView();
  // The box that names the dropped files that were not added because their job runs.
  void ReportBusy(const std::vector<std::string>& names);
  // Repaints the main window and the panel at once.
  void RepaintAll();
  // After files were added: the list follows (the last row scrolled into view when rows came).
  void FilesAdded(long rowsBefore);
  // Adds the files again as they are, each with the job its entry had.
  void RunAgain(const std::vector<CWorkItem*>& entries);
  int StatusLineHeight() const;
  std::string BaseTitle;

  // The files the box of files not added names, and while it is up, what changes its words.
  std::vector<Refusal> RefusedShown;
  TMessageBoxRetell RetellRefused;
  // Likewise for the box that names the files not added because their job runs.
  std::vector<std::string> BusyShown;
  TMessageBoxRetell RetellBusy;
};

}  // namespace quorel
