/*
 * Builds and runs the main window: the work list's panel at the left, two drop icons in a column
 * at the right, and a status line under the list. Dropped files, files chosen in a dialog, retried
 * entries and replayed ones all pass through AddFile, which makes a work item and either puts it
 * on Quorel's list or records why it was refused. A batch then ends with FilesAdded, which
 * repaints, and with the report boxes, which come last because they wait for the user. Menu
 * commands act on the same list, mostly on its marked entries, or on the focus row when none is
 * marked. The view, window geometry, last folder and smallest-files choice are read in the
 * constructor and written back in ShutDownWindow.
 */
#include "cmainwin.h"

#include "cdropicon.h"
#include "general/cerror.h"
#include "cinfopanel.h"
#include "general/clist.h"
#include "general/cmemory.h"
#include "general/translate.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "jobs/failuretext.h"
#include "platform/framework.h"
#include "jobs/jobsettings.h"
#include "platform/mediadevice.h"
#include "platform/settings.h"
#include "resources.h"

#include <algorithm>
#include <string>

namespace quorel {

namespace {
constexpr int PanelId = 100;
constexpr int CompDecompIconId = 101;
constexpr int PlayIconId = 102;
constexpr int InitialHeight = 200;
// Pixels around the status line's text.
constexpr int StatusPadding = 4;

// Keys of the settings kept between runs.
const char WindowXKey[] = "Window/X";
const char WindowYKey[] = "Window/Y";
const char WindowWidthKey[] = "Window/Width";
const char WindowHeightKey[] = "Window/Height";
const char ViewKey[] = "View";
const char FolderKey[] = "Dialog/Folder";
const char SmallestKey[] = "Compress/Smallest";

// TRANSLATE_NOOP leaves the text as it is here; T looks it up at run time under the context
// "CMainWin", so a text passed to T must be marked with that same context.
const char QuitCaption[] = TRANSLATE_NOOP("CMainWin", "Quit Quorel?");
const char TitleSeparator[] = " \u2014 ";

const char CannotOpenText[] = TRANSLATE_NOOP("CMainWin", "Cannot open file!");
const char CannotRemoveText[] = TRANSLATE_NOOP("CMainWin", "Cannot remove file!");
const char CannotOpenManyCaption[] = TRANSLATE_NOOP("CMainWin", "Cannot open files!");
const char HowToCaption[] = TRANSLATE_NOOP("CMainWin", "How to use Quorel");
const char HowToText[] = TRANSLATE_NOOP(
    "CMainWin",
    "Drop \".wav\" files on the list (or on the swirl at the right) to compress them into \".csf\" "
    "files beside them, and \".csf\" files to turn them back into \".wav\".\n\n"
    "Drop any of them on the notes to play them; a double click on an entry plays its sound.\n\n"
    "File > (De)Compress\u2026 and Play\u2026 choose files in a dialog. File > Smallest files makes "
    "compressed files as small as the format allows, and compresses very quiet sounds too.\n\n"
    "Click an entry to select it, Ctrl+click to add or take one away, Shift+click for a range; "
    "Edit > Stop (Esc) stops the selected jobs, Retry (Ctrl+R) runs ended ones again, "
    "Remove selected (Del) takes entries off the list. The right button opens the same commands.\n\n"
    "View switches between Job Status, File Info and Compress Info (Ctrl+1, 2, 3).");
const char PlayEntriesText[] = TRANSLATE_NOOP("Menu", "&Play");
const char StopEntriesText[] = TRANSLATE_NOOP("Menu", "S&top");
const char RetryEntriesText[] = TRANSLATE_NOOP("Menu", "Re&try");
const char RemoveEntriesText[] = TRANSLATE_NOOP("Menu", "&Remove");
const char OpenFolderText[] = TRANSLATE_NOOP("Menu", "Open Containing &Folder");
// A box of refused files names this many; the rest are counted.
constexpr size_t RefusedListed = 10;
const char StopCaption[] = TRANSLATE_NOOP("CMainWin", "Stop");
const char SoundFilesFilter[] = TRANSLATE_NOOP("CMainWin", "Sound files (*.wav *.csf)");
const char AllFilesFilter[] = TRANSLATE_NOOP("CMainWin", "All files (*)");
const char BusyCaption[] = TRANSLATE_NOOP("CMainWin", "File in use");
const char BusyOneText[] =
    TRANSLATE_NOOP("CMainWin", "This file is being worked on now and was not added again:\n");
const char BusyManyText[] =
    TRANSLATE_NOOP("CMainWin", "These files are being worked on now and were not added again:\n");
const char CompDecompTip[] = TRANSLATE_NOOP(
    "CMainWin", "Drop \".wav\" files here to compress them, \".csf\" files to decompress them");
const char PlayTip[] = TRANSLATE_NOOP("CMainWin", "Drop sound files here to play them");
const char CompDecompName[] = TRANSLATE_NOOP("CMainWin", "(De)Compress");
const char PlayName[] = TRANSLATE_NOOP("CMainWin", "Play");
// The View menu's commands by view number.
constexpr unsigned ViewCommands[ViewCount] = {CM_FILEINFO, CM_COMPINFO, CM_JOBINFO};
const char AboutCaption[] = TRANSLATE_NOOP("CMainWin", "About Quorel");
#ifndef QUOREL_VERSION
// Stands in when the build defines no version, so that the About text still has something for its
// %1.
#define QUOREL_VERSION "unknown"
#endif
// %1: the version.
const char AboutText[] = TRANSLATE_NOOP("CMainWin",
                                        "Quorel %1\n\n"
                                        "Lossless compression of 8-bit mono sound files.\n"
                                        "Drop \".wav\" files on the window to compress them to \".csf\",\n"
                                        "\".csf\" files to turn them back into \".wav\",\n"
                                        "and any of them on the notes to play them.\n\n"
                                        "Free software under the MIT licence.");
// A text of this file in the user's language.
const char* T(const char* text) { return Translate("CMainWin", text); }
// The folder part of a path, without a trailing slash except for the root: "/x/y.wav" gives "/x",
// "/y.wav" gives "/", and "y.wav", which has no slash, gives "." for the working folder.
std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}
}  // namespace

// The constructor and ShutDownWindow both open the settings by this name; if the two differed,
// nothing saved would be found on the next run.
const char SettingsName[] = "quorel";

// The order matters: the panel has to exist before the saved view is applied, and the view has to
// be applied before the width is computed, because MaxWidth depends on the current view.
CMainWin::CMainWin(TWindow* parent, const char* title)
    : TWindow(parent, title), InfoPanel(nullptr), CompDecompIcon(nullptr), PlayIcon(nullptr) {
  AssignMenu(MENU_MAIN);
  InfoPanel = new CInfoPanel(this, PanelId, "", 0, 0);
  // Their real place comes with the first WM_SIZE.
  const int iconX = Attr.W == CW_USEDEFAULT ? 0 : Attr.W - IconColumnWidth;
  CompDecompIcon = new CDropIcon(this, CompDecompIconId, JobCompress, BITMAP_COMPDECOMP, iconX, 0);
  PlayIcon = new CDropIcon(this, PlayIconId, JobPlay, BITMAP_PLAY, iconX, IconColumnWidth);
  CompDecompIcon->ToolTip = T(CompDecompTip);
  PlayIcon->ToolTip = T(PlayTip);
  CompDecompIcon->Name = T(CompDecompName);
  PlayIcon->Name = T(PlayName);
  CompDecompIcon->Command = CM_COMPRESS;
  PlayIcon->Command = CM_PLAY;
  // The bare title is kept apart because ListChanged rebuilds the window's title from it each time
  // the status text changes; appending to the shown title would pile up old counts.
  BaseTitle = Title;
  // The window manager places the window the first time; later runs open it where it was.
  const TSettings settings(SettingsName);
  // The stored number is limited to 0..2, since it indexes the tables by view number: a stored 7
  // becomes 2 and a stored -1 becomes 0. With nothing stored, Job Status is shown.
  InfoPanel->ChangeView(uchar(std::clamp(settings.GetInt(ViewKey, JobStatusView), 0, ViewCount - 1)));
  LastFolder = settings.Get(FolderKey);
  SetSmallestFiles(settings.GetInt(SmallestKey, 0) != 0);
  Attr.W = InfoPanel->MaxWidth + IconColumnWidth;
  Attr.H = InitialHeight;
  // Size and position are restored together, and not unless both width and height are stored. A
  // saved position without a size is ignored.
  if (settings.Has(WindowWidthKey) && settings.Has(WindowHeightKey)) {
    // The stored width counts only if it is wider than the view needs: with 500 needed, a stored
    // 400 gives 500 and a stored 800 stays 800. A larger font or another view can thus not leave
    // columns cut off.
    Attr.W = std::max<int>(Attr.W, settings.GetInt(WindowWidthKey, Attr.W));
    Attr.H = std::max(MinWindowHeight, settings.GetInt(WindowHeightKey, Attr.H));
    // A missing coordinate falls back to CW_USEDEFAULT, which leaves the placing to the system.
    Attr.X = settings.GetInt(WindowXKey, CW_USEDEFAULT);
    Attr.Y = settings.GetInt(WindowYKey, CW_USEDEFAULT);
  }

  BindMessage(WM_GETMINMAXINFO, &CMainWin::WMGetMinMaxInfo);
  BindMessage(WM_SIZE, &CMainWin::WMSize);
  BindMessage(WM_DROPFILES, &CMainWin::WMDropFiles);
  BindMessage(UM_DROPINTOICON, &CMainWin::UMDropIntoIcon);
  // Arrives here because SetupWindow names this window as the one to be told about the end of a
  // play.
  BindMessage(MM_MCINOTIFY, &CMainWin::MCIPlayFinished);
  BindCommand(CM_COMPRESS, &CMainWin::CMCompress);
  BindCommand(CM_PLAY, &CMainWin::CMPLay);
  BindCommand(CM_SMALLEST, &CMainWin::CMSmallestFiles);
  BindCommand(CM_SELECTALL, &CMainWin::CMSelectAll);
  BindCommand(CM_DESELECTALL, &CMainWin::CMDeselectAll);
  BindCommand(CM_SELECTFINISHED, &CMainWin::CMSelectFinished);
  BindCommand(CM_REMOVESELECTED, &CMainWin::CMRemoveSelected);
  BindCommand(CM_STOP, &CMainWin::CMStop);
  BindCommand(CM_RETRY, &CMainWin::CMRetry);
  BindCommand(CM_PLAYENTRIES, &CMainWin::CMPlayEntries);
  BindCommand(CM_OPENFOLDER, &CMainWin::CMOpenFolder);
  BindCommand(CM_HOWTO, &CMainWin::CMHowTo);
  BindMessage(WM_INITMENU, &CMainWin::WMInitMenu);
  BindCommand(CM_JOBINFO, &CMainWin::CMJobInfo);
  BindCommand(CM_FILEINFO, &CMainWin::CMFileInfo);
  BindCommand(CM_COMPINFO, &CMainWin::CMCompInfo);
  BindCommand(CM_ABOUT, &CMainWin::CMAbout);
}

// The pointers are set to null after deletion because handlers such as WMGetMinMaxInfo,
// RepaintPanel and RefreshProgress test InfoPanel and may still be called while the window is
// being taken down.
CMainWin::~CMainWin() {
  delete InfoPanel;
  InfoPanel = nullptr;
  delete CompDecompIcon;
  CompDecompIcon = nullptr;
  delete PlayIcon;
  PlayIcon = nullptr;
}

const char* CMainWin::GetClassName() { return "CMainWin"; }

void CMainWin::GetWindowClass(WNDCLASS& AWndClass) {
  TWindow::GetWindowClass(AWndClass);
  const TApplication* application = GetApplicationObject();
  // Without an application object the icon is loaded from the module's own instance instead.
  AWndClass.hIcon = LoadIcon(application ? application->hInstance : GetModuleInstance(), ICON_QUOREL);
}

// The base class goes first; the calls after it need HWindow and the child windows. The menu marks
// are set here and not in the constructor, since they are set through the window's handle.
void CMainWin::SetupWindow() {
  TWindow::SetupWindow();
  DragAcceptFiles(HWindow, true);
  SetPlayNotifyWindow(HWindow);
  MarkView();
  CheckMenuItem(HWindow, CM_SMALLEST, SmallestFiles());
  ListChanged();  // the status line, the title and the menus for the list as it is
  // The list answers the keyboard from the start.
  SetFocus(InfoPanel->HWindow);
}

// ViewCommands is in the order of the view numbers, so the current view indexes its own command.
// Call this after ChangeView, as it reads CurrentView.
void CMainWin::MarkView() {
  CheckMenuItem(HWindow, ViewCommands[InfoPanel->CurrentView], true);  // a radio group
}

// Saves the settings while the window and panel still exist, then undoes what SetupWindow
// registered. The base class comes last because the steps before it use HWindow.
void CMainWin::ShutDownWindow() {
  TSettings settings(SettingsName);
  // Without a window the geometry in Attr is not written, so the values stored earlier stay. The
  // view, the folder and the smallest-files choice do not depend on a window and are saved either
  // way.
  if (HWindow) {
    settings.SetInt(WindowXKey, Attr.X);
    settings.SetInt(WindowYKey, Attr.Y);
    settings.SetInt(WindowWidthKey, Attr.W);
    settings.SetInt(WindowHeightKey, Attr.H);
  }
  settings.SetInt(ViewKey, InfoPanel->CurrentView);
  settings.Set(FolderKey, LastFolder);
  settings.SetInt(SmallestKey, SmallestFiles() ? 1 : 0);
  settings.Sync();
  DragAcceptFiles(HWindow, false);
  // Cleared only while it still names this window; if another window has taken over the play
  // notices, its registration is left alone.
  if (PlayNotifyWindow() == HWindow) SetPlayNotifyWindow(nullptr);
  TWindow::ShutDownWindow();
}

// Gives the smallest size the user can drag the window to. It follows the current view, since
// MaxWidth changes with it.
void CMainWin::WMGetMinMaxInfo(TMessage& msg) {
  auto* info = static_cast<MINMAXINFO*>(msg.Record);
  if (!info || !InfoPanel) return;  // no panel: the window is being taken down
  // At least the view's width; wider gives the file names more room.
  info->ptMinTrackSize = POINT{InfoPanel->MaxWidth + IconColumnWidth, MinWindowHeight};
}

// Places the children from the new client size: the icons are squares of IconColumnWidth stacked
// at the right edge, and the panel gets the rest less the status line. With a client height of 200
// and a status line of 20, the panel is 180 high.
void CMainWin::WMSize(TMessage& msg) {
  TWindow::WMSize(msg);
  const int cx = LOWORD(msg.LParam);
  const int cy = HIWORD(msg.LParam);
  // The status line lies under the list.
  MoveWindow(InfoPanel->HWindow, 0, 0, cx - IconColumnWidth, std::max(0, cy - StatusLineHeight()), true);
  MoveWindow(CompDecompIcon->HWindow, cx - IconColumnWidth, 0, IconColumnWidth, IconColumnWidth, true);
  MoveWindow(PlayIcon->HWindow, cx - IconColumnWidth, IconColumnWidth, IconColumnWidth, IconColumnWidth,
             true);
  // The page depends on the panel's height, so it is set after the panel has been moved.
  if (InfoPanel->Scroller) InfoPanel->Scroller->SetPageSize();
}

// A drop on the window outside its children is treated like one on the panel, which posts it back
// as UM_DROPINTOICON with its own DropJob.
void CMainWin::WMDropFiles(TMessage& msg) { InfoPanel->WMDropFiles(msg); }

// Adds the files of one drop, whichever child it landed on: WParam carries the drop handle and the
// low byte of LParam the job. Refused and busy files are gathered on the way, so that a drop of
// many files ends in at most one box of each kind rather than one per file.
void CMainWin::UMDropIntoIcon(TMessage& msg) {
  const HDROP drop = msg.WParam;
  const uchar job = uchar(msg.LParam & 0xFF);
  const UINT n = DragQueryFile(drop, DRAG_QUERY_COUNT, nullptr, 0);
  // Taken before anything is added; FilesAdded compares it with the later count to see whether the
  // list has grown.
  const long rowsBefore = Quorel->WorkItems->nItems;
  std::vector<std::string> busyNames;
  std::vector<Refusal> refused;
  for (UINT i = 0; i < n; ++i) {
    // DragQueryFile returns the length without the closing zero, hence the 1 added: a name of 10
    // characters needs a buffer of 11.
    const UINT length = DragQueryFile(drop, i, nullptr, 0) + 1;
    char* name = static_cast<char*>(GetMemory(length));
    // When the buffer cannot be had, this file is passed over and the rest of the drop goes on.
    if (!name) continue;
    DragQueryFile(drop, i, name, length);
    // A file whose job runs at this moment is not added; the box after the drop names it.
    bool busy = false;
    // These are the three records that may hold a job under way; each can be null. The comparison
    // is by the item's path, so the same file is found whatever list entry it came from.
    for (const CWorkRecord* record : {Quorel->PlayWR, Quorel->SetupWR, Quorel->CompressWR})
      if (record && CompareString(name, record->WItem->Item) == 0) busy = true;
    if (busy)
      busyNames.push_back(name);
    else
      AddFile(name, job, &refused);
    FreeMemory(name);
  }
  // Releases the drop handle, so it has to come after the last DragQueryFile and before the boxes,
  // which may stay up for long.
  DragFinish(drop);
  FilesAdded(rowsBefore);
  ReportRefused(refused);
  ReportBusy(busyNames);
}

// Names the files that were left out because they are being worked on. BusyShown gathers the names
// for as long as one box is up, so a second drop adds to the first one's list.
void CMainWin::ReportBusy(const std::vector<std::string>& names) {
  if (names.empty()) return;
  for (const std::string& name : names)  // a file named once is named for good
    if (std::find(BusyShown.begin(), BusyShown.end(), name) == BusyShown.end()) BusyShown.push_back(name);
  std::string text = T(BusyShown.size() == 1 ? BusyOneText : BusyManyText);
  // At most RefusedListed names are written out: with 12 names the box lists 10 and ends with "and
  // 2 more".
  for (size_t i = 0; i < BusyShown.size() && i < RefusedListed; ++i) text += "\n" + BusyShown[i];
  if (BusyShown.size() > RefusedListed)
    text += "\n" + FormatText(T(TRANSLATE_NOOP("CMainWin", "and %1 more")),
                              {std::to_string(BusyShown.size() - RefusedListed)});
  if (RetellBusy) {  // as for the files not added: the box already up names these too
    RetellBusy(text, T(BusyCaption));
    return;
  }
  MessageBox(HWindow, text.c_str(), T(BusyCaption), MB_OK, RetellBusy);
  // Reached once the user has closed the box; the next one starts with an empty list.
  BusyShown.clear();
}

// Makes a work item for the file and hands it to Quorel. The constructor reports failure through
// ErrorNumber, where -1 means none. A refused item is destroyed here, and the refusal goes to the
// caller's list, or straight into a box when the caller passes null.
void CMainWin::AddFile(const char* name, uchar job, std::vector<Refusal>* refused) {
  CWorkItem* item = new CWorkItem(name, job);
  if (ErrorNumber != -1) {
    // The reason is put into words first, before ErrorNumber is reset and the item is destroyed.
    const Refusal refusal{name, FailureText(PendingFailure())};
    ErrorNumber = -1;
    DestroyWorkItem(item);
    if (refused)
      refused->push_back(refusal);
    else
      ReportRefused({refusal});
    return;
  }
  Quorel->AddItem(item);
  UpdateMenus();  // Select All and the like can act now
}

namespace {
// The words of the box that names the files not added: its text and its caption.
std::pair<std::string, std::string> RefusedWords(const std::vector<CMainWin::Refusal>& refused) {
  // A single refusal needs no count or list: the name, its reason on the next line, and a caption
  // in the singular.
  if (refused.size() == 1) return {refused[0].Name + "\n" + refused[0].Why, T(CannotOpenText)};
  std::string text = FormatText(T(TRANSLATE_NOOP("CMainWin", "%1 files were not added:")),
                                {std::to_string(refused.size())}) +
                     "\n";
  for (size_t i = 0; i < refused.size() && i < RefusedListed; ++i)
    text += "\n" + refused[i].Name + ": " + refused[i].Why;
  if (refused.size() > RefusedListed)
    text += "\n" + FormatText(T(TRANSLATE_NOOP("CMainWin", "and %1 more")),
                              {std::to_string(refused.size() - RefusedListed)});
  return {text, T(CannotOpenManyCaption)};
}
}  // namespace

// Shows why files were not added. The box is worded from all of RefusedShown, not just from this
// call's refusals, so a box that is already up keeps its earlier lines. A file refused for two
// different reasons gets two lines.
void CMainWin::ReportRefused(const std::vector<Refusal>& refused) {
  if (refused.empty()) return;
  for (const Refusal& refusal : refused)  // the same file for the same reason is named once
    if (std::none_of(RefusedShown.begin(), RefusedShown.end(), [&](const Refusal& shown) {
          return shown.Name == refusal.Name && shown.Why == refusal.Why;
        }))
      RefusedShown.push_back(refusal);
  const auto [text, caption] = RefusedWords(RefusedShown);
  if (RetellRefused) {
    // A box already names files not added (a drop or a hand-off arrived while it is up):
    // its list grows, and no box opens inside it.
    RetellRefused(text, caption);
    return;
  }
  MessageBox(HWindow, text.c_str(), caption.c_str(), MB_OK, RetellRefused);
  RefusedShown.clear();
}

namespace {
// A file dialog that hands its chosen files to the caller when ExecDialog destroys it.
class ChoosingDialog : public TFileDialog {
public:
  ChoosingDialog(TWindow* parent, std::string& path, std::vector<std::string>& chosen)
      : TFileDialog(parent, SD_FILEOPEN, path), Chosen(chosen) {
    Filters = {T(SoundFilesFilter), T(AllFilesFilter)};
    AllowMultiple = true;
  }
  // The dialog object is gone by the time ExecDialog returns, so the choice is copied out here.
  // Chosen refers to the caller's vector, which must outlive the dialog.
  ~ChoosingDialog() override { Chosen = FilePaths; }

private:
  std::vector<std::string>& Chosen;
};
}  // namespace

// Lets the user choose files and adds them with the given job. Cancelling changes nothing, not
// even the remembered folder.
void CMainWin::AskForFile(uchar job) {
  // The folder of the last choice, else the working folder.
  std::string path = LastFolder.empty() ? std::string("*.*") : LastFolder + "/";
  std::vector<std::string> chosen;
  if (GetApplicationObject()->ExecDialog(new ChoosingDialog(this, path, chosen)) != IDOK) return;
  // If the dialog left no list of paths, the single path it was given to fill is used, so
  // chosen.front() below is valid.
  if (chosen.empty()) chosen.push_back(path);
  // The folder of the first chosen file is remembered for the next dialog and the next run. A name
  // without a slash leaves the old folder in place.
  const std::string::size_type slash = chosen.front().rfind('/');
  if (slash != std::string::npos)
    LastFolder = slash == 0 ? std::string("/") : chosen.front().substr(0, slash);
  const long rowsBefore = Quorel->WorkItems->nItems;
  std::vector<Refusal> refused;
  for (const std::string& name : chosen) AddFile(name.c_str(), job, &refused);
  FilesAdded(rowsBefore);
  ReportRefused(refused);
}

void CMainWin::CMCompress(TMessage&) { AskForFile(JobCompress); }

void CMainWin::CMPLay(TMessage&) { AskForFile(JobPlay); }

void CMainWin::CMSelectAll(TMessage&) {
  CList* list = Quorel->WorkItems;
  if (list->nItems == 0) return;
  for (void* p = list->FirstItem(); p; p = list->NextItem()) static_cast<CWorkItem*>(p)->Selected = 1;
  RepaintAll();
}

void CMainWin::CMDeselectAll(TMessage&) {
  CList* list = Quorel->WorkItems;
  if (list->nItems == 0) return;
  for (void* p = list->FirstItem(); p; p = list->NextItem()) static_cast<CWorkItem*>(p)->Selected = 0;
  RepaintAll();
}

// Adds marks to the ended entries and leaves the others as they are, so entries marked before stay
// marked.
void CMainWin::CMSelectFinished(TMessage&) {
  CList* list = Quorel->WorkItems;
  if (list->nItems == 0) return;
  for (void* p = list->FirstItem(); p; p = list->NextItem()) {
    CWorkItem* item = static_cast<CWorkItem*>(p);
    if (StatusEnded(item->Status)) item->Selected = 1;
  }
  RepaintAll();
}

// Takes the marked entries off the list, except those whose job is running, since a running record
// still refers to its item. The walk uses the list's own position: Detach removes the entry at
// that position, so the loop must not move it in between.
void CMainWin::CMRemoveSelected(TMessage&) {
  CList* list = Quorel->WorkItems;
  if (list->nItems == 0) return;
  CWorkItem* item = static_cast<CWorkItem*>(list->FirstItem());
  while (item) {
    if (item->Status != StatusActive && item->Selected == 1) {
      // If an entry cannot be detached, the loop stops there; entries already removed stay removed
      // and the remaining ones are kept.
      if (!list->Detach()) {
        MessageBox(HWindow, T(CannotRemoveText), item->Item, MB_OK);
        break;
      }
      // Destroyed after it has left the list, so the list does not hold a pointer to a dead item.
      DestroyWorkItem(item);
      item = static_cast<CWorkItem*>(list->Current());  // the entry that followed
    } else {
      // Stepping on is right only when nothing was removed. After a Detach the position already
      // stands on the following entry, and NextItem would skip it.
      item = static_cast<CWorkItem*>(list->NextItem());
    }
  }
  RepaintAll();
}

// Stops the running jobs among the marked entries, or that of the focus row when none is marked,
// after asking. Entries that are waiting or ended are dropped first: with three marked and one
// running, the question is about that one and names it.
void CMainWin::CMStop(TMessage&) {
  CList* list = Quorel->WorkItems;
  std::vector<CWorkItem*> marked;
  for (void* p = list->FirstItem(); p; p = list->NextItem())
    if (static_cast<CWorkItem*>(p)->Selected) marked.push_back(static_cast<CWorkItem*>(p));
  if (marked.empty())
    if (CWorkItem* focused = InfoPanel->FocusedItem()) marked.push_back(focused);
  std::vector<CWorkItem*> running;
  for (CWorkItem* item : marked)
    if (item->Status == StatusActive) running.push_back(item);
  if (running.empty()) return;
  TMessageBoxQuestion question;
  const CWorkItem* first = running.front();
  // The short name if the item has one, else the whole Item text.
  const std::string firstName = first->Name ? first->Name : first->Item;
  question.Text = running.size() == 1
                      ? FormatText(T(TRANSLATE_NOOP("CMainWin", "Stop the running job of %1?")), {firstName})
                      : FormatText(T(TRANSLATE_NOOP("CMainWin", "Stop the running jobs of %1 entries?")),
                                   {std::to_string(running.size())});
  // A play leaves nothing behind; only a job that writes a file of the user's has something to remove.
  const bool writes = Quorel->CompressWR &&
                      std::find(running.begin(), running.end(), Quorel->CompressWR->WItem) != running.end();
  if (writes)
    question.Text +=
        std::string("\n\n") +
        T(TRANSLATE_NOOP("CMainWin",
                         "What a stopped compression or decompression has written so far is removed."));
  question.Caption = T(StopCaption);
  question.Icon = MB_ICONQUESTION;
  question.Buttons = {{T(TRANSLATE_NOOP("CMainWin", "&Stop")), AnswerStop},
                      {T(TRANSLATE_NOOP("CMainWin", "&Go on")), AnswerGoOn}};
  // Enter stops the jobs, while Escape lets them go on.
  question.DefaultId = AnswerStop;
  question.EscapeId = AnswerGoOn;
  if (MessageBox(HWindow, question).Id != AnswerStop) return;
  // The entries are looked up again: while the box was up, jobs may have ended.
  Quorel->StopJobsOf(running);
}

// Runs the ended ones among the target entries again; waiting and running entries are passed over.
void CMainWin::CMRetry(TMessage&) {
  std::vector<CWorkItem*> ended;
  for (CWorkItem* item : TargetEntries())
    if (StatusEnded(item->Status)) ended.push_back(item);
  RunAgain(ended);
}

// Adds each entry's file again with the job it had before.
void CMainWin::RunAgain(const std::vector<CWorkItem*>& entries) {
  if (entries.empty()) return;
  // The names first: each new item replaces its entry.
  std::vector<std::pair<std::string, uchar>> files;
  for (const CWorkItem* item : entries) files.emplace_back(item->Item, item->Job);
  std::vector<Refusal> refused;
  for (const auto& [name, job] : files) AddFile(name.c_str(), job, &refused);
  // The count is taken after the adding, so FilesAdded sees no growth and does not scroll: the
  // user's place in the list is kept while the panel is repainted.
  FilesAdded(Quorel->WorkItems->nItems);
  ReportRefused(refused);
}

// Adds the entries' files as play jobs, whatever job they had before. The names are copied first
// because adding an item may replace the entry it is read from.
void CMainWin::PlayEntries(const std::vector<CWorkItem*>& entries) {
  if (entries.empty()) return;
  const long rowsBefore = Quorel->WorkItems->nItems;
  std::vector<std::string> names;
  for (const CWorkItem* item : entries) names.push_back(item->Item);
  std::vector<Refusal> refused;
  for (const std::string& name : names) AddFile(name.c_str(), JobPlay, &refused);
  FilesAdded(rowsBefore);
  ReportRefused(refused);
}

void CMainWin::CMPlayEntries(TMessage&) { PlayEntries(TargetEntries()); }

// Opens the folder of the focus row if that row is marked. Otherwise the first marked entry
// decides, and with no marks the focus row again. An empty list has no focus entry and nothing
// happens.
void CMainWin::CMOpenFolder(TMessage&) {
  const CWorkItem* item = InfoPanel->FocusedItem();
  if (item && !item->Selected) {
    const std::vector<CWorkItem*> marked = TargetEntries();
    item = marked.empty() ? item : marked.front();
  }
  if (!item) return;
  const std::string folder = FolderOf(item->Item);
  if (!OpenFolder(folder)) {
    const std::string text =
        FormatText(T(TRANSLATE_NOOP("CMainWin", "No file manager could open %1.")), {folder});
    MessageBox(HWindow, text.c_str(), T(TRANSLATE_NOOP("CMainWin", "Cannot open folder!")), MB_OK);
  }
}

void CMainWin::CMHowTo(TMessage&) { MessageBox(HWindow, T(HowToText), T(HowToCaption), MB_OK); }

// The entries a command acts on: the marked ones in list order, or the focus row alone when none
// is marked. The result is empty only for an empty list. It moves the list's own position, so do
// not call it inside another walk of the list.
std::vector<CWorkItem*> CMainWin::TargetEntries() const {
  std::vector<CWorkItem*> marked;
  CList* list = Quorel->WorkItems;
  for (void* p = list->FirstItem(); p; p = list->NextItem())
    if (static_cast<CWorkItem*>(p)->Selected) marked.push_back(static_cast<CWorkItem*>(p));
  if (marked.empty())
    if (CWorkItem* focused = InfoPanel->FocusedItem()) marked.push_back(focused);
  return marked;
}

// Asks before closing while files are unfinished, and returns true when the window may close.
// Without Quorel, or with nothing open, it does not ask.
bool CMainWin::CanClose() {
  const int open = Quorel ? Quorel->UnfinishedCount() : 0;
  if (open == 0) return true;
  TMessageBoxQuestion question;
  question.Text = open == 1 ? std::string(T(TRANSLATE_NOOP("CMainWin", "1 file is not done. Quit anyway?")))
                            : FormatText(T(TRANSLATE_NOOP("CMainWin", "%1 files are not done. Quit anyway?")),
                                         {std::to_string(open)});
  question.Text +=
      std::string("\n\n") +
      T(TRANSLATE_NOOP("CMainWin",
                       "A running job stops and what it has written so far is removed; waiting ones "
                       "are not started, and the list is not kept."));
  question.Caption = T(QuitCaption);
  question.Icon = MB_ICONQUESTION;
  question.Buttons = {{T(TRANSLATE_NOOP("CMainWin", "&Quit")), AnswerQuit},
                      {T(TRANSLATE_NOOP("CMainWin", "&Cancel")), AnswerKeepRunning}};
  // Both Enter and Escape keep the program running; quitting takes a deliberate choice.
  question.DefaultId = question.EscapeId = AnswerKeepRunning;
  return MessageBox(HWindow, question).Id == AnswerQuit;
}

void CMainWin::WMInitMenu(TMessage&) { UpdateMenus(); }

// Compress jobs that start from now on write the smallest files; a running one keeps its coding.
void CMainWin::CMSmallestFiles(TMessage&) {
  SetSmallestFiles(!SmallestFiles());
  CheckMenuItem(HWindow, CM_SMALLEST, SmallestFiles());
}

// Enables each Edit command only when it would have something to do.
void CMainWin::UpdateMenus() {
  // AddFile and ListChanged may call this before the window exists or after Quorel is gone.
  if (!HWindow || !Quorel) return;
  bool any = false, anyMarked = false, anyEnded = false, removable = false;
  CList* list = Quorel->WorkItems;
  for (void* p = list->FirstItem(); p; p = list->NextItem()) {
    const CWorkItem* item = static_cast<const CWorkItem*>(p);
    any = true;
    anyMarked = anyMarked || item->Selected;
    anyEnded = anyEnded || StatusEnded(item->Status);
    // Same test as in CMRemoveSelected: a marked but running entry does not make Remove available.
    removable = removable || (item->Selected && item->Status != StatusActive);
  }
  bool stoppable = false, retryable = false;
  // Stop and Retry follow the target entries and so also work on an unmarked focus row; Remove
  // needs a mark. With no marks and the focus on an ended entry, Retry is enabled and Remove is
  // not. This walk starts after the loop above has ended, as both use the list's one position.
  for (const CWorkItem* item : TargetEntries()) {
    stoppable = stoppable || item->Status == StatusActive;
    retryable = retryable || StatusEnded(item->Status);
  }
  EnableMenuItem(HWindow, CM_SELECTALL, any);
  EnableMenuItem(HWindow, CM_DESELECTALL, anyMarked);
  EnableMenuItem(HWindow, CM_SELECTFINISHED, anyEnded);
  EnableMenuItem(HWindow, CM_REMOVESELECTED, removable);
  EnableMenuItem(HWindow, CM_STOP, stoppable);
  EnableMenuItem(HWindow, CM_RETRY, retryable);
}

// The text of the status line, such as "3 of 5 done", with the number of failures added if there
// are any. It is empty for an empty list.
std::string CMainWin::StatusText() const {
  int entries = 0, done = 0, failed = 0;
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list) return {};
  for (void* p = list->FirstItem(); p; p = list->NextItem()) {
    const uchar status = static_cast<const CWorkItem*>(p)->Status;
    ++entries;
    if (StatusEnded(status)) ++done;
    if (status == StatusFailed) ++failed;
  }
  if (entries == 0) return {};
  std::string text = FormatText(T(TRANSLATE_NOOP("CMainWin", "%1 of %2 done")),
                                {std::to_string(done), std::to_string(entries)});
  if (failed) text += FormatText(T(TRANSLATE_NOOP("CMainWin", ", %1 failed")), {std::to_string(failed)});
  return text;
}

// Follows the panel's font: a FontHeight of 16 gives 20. WMSize and StatusLineRect both use it,
// which keeps the panel's lower edge and the line's upper edge together.
int CMainWin::StatusLineHeight() const { return InfoPanel->FontHeight + StatusPadding; }

RECT CMainWin::StatusLineRect() const {
  RECT client{};
  GetClientRect(HWindow, &client);
  // The top is limited to 0 for a window lower than the line itself.
  return RECT{0, std::max(0, client.bottom - StatusLineHeight()), client.right, client.bottom};
}

// Call this after a change to the list or to an entry's status. The line and the title are redrawn
// only when their text differs, which avoids flicker; the menus are updated each time, because
// marks can change while the text stays the same.
void CMainWin::ListChanged() {
  if (!HWindow) return;
  const std::string text = StatusText();
  if (text != ShownStatus) {
    // Set before UpdateWindow, because Paint draws ShownStatus and not a freshly made text.
    ShownStatus = text;
    const RECT line = StatusLineRect();
    InvalidateRect(HWindow, &line, true);
    UpdateWindow(HWindow);
    const std::string title = text.empty() ? BaseTitle : BaseTitle + TitleSeparator + text;
    SetWindowText(HWindow, title.c_str());
  }
  UpdateMenus();
}

// Draws the status line. The whole strip is filled first, so a shorter text leaves nothing of a
// longer one behind.
void CMainWin::Paint(HDC dc, PAINTSTRUCT&) {
  const RECT line = StatusLineRect();
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(dc, &line, face);
  DeleteObject(face);
  SetBkMode(dc, TRANSPARENT);
  HFONT previous = SelectObject(dc, InfoPanel->CurrentFont);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // Half the padding goes above the text and half below; x 7 lines it up with the panel's first
  // column.
  TextOut(dc, 7, line.top + StatusPadding / 2, ShownStatus.c_str(), int(ShownStatus.size()));
  // The panel owns the font, so it is taken out of the context again instead of being left
  // selected there.
  SelectObject(dc, previous);
}

// Ends every batch of additions. If the list is longer than rowsBefore, its last row is scrolled
// into view: from 3 rows to 5, that is row 4, as rows count from 0.
void CMainWin::FilesAdded(long rowsBefore) {
  const long rows = Quorel->WorkItems->nItems;
  if (rows > rowsBefore) InfoPanel->ScrollIntoView(rows - 1);
  RepaintPanel();
  ListChanged();
}

void CMainWin::CMJobInfo(TMessage&) {
  InfoPanel->ChangeView(JobStatusView);
  MarkView();
}

void CMainWin::CMFileInfo(TMessage&) {
  InfoPanel->ChangeView(FileInfoView);
  MarkView();
}

void CMainWin::CMCompInfo(TMessage&) {
  InfoPanel->ChangeView(CompressInfoView);
  MarkView();
}

void CMainWin::CMAbout(TMessage&) {
  const std::string text = FormatText(T(AboutText), {QUOREL_VERSION});
  MessageBox(HWindow, text.c_str(), T(AboutCaption), MB_OK);
}

// The end of a play, passed on to the record that is playing. A notice that comes when no play
// record is left is ignored; any notice other than a failure counts as a finished play.
void CMainWin::MCIPlayFinished(TMessage& msg) {
  if (!Quorel || !Quorel->PlayWR) return;
  if (msg.WParam == MCI_NOTIFY_FAILURE)
    Quorel->PlayWR->PlayFailed();  // the sound output went away
  else
    Quorel->PlayWR->PlayFinished();
}

// Redraws the whole panel before returning, rather than when the next paint message comes. It does
// nothing until the panel has a window.
void CMainWin::RepaintPanel() {
  if (!InfoPanel || !InfoPanel->HWindow) return;
  InvalidateRect(InfoPanel->HWindow, nullptr, true);
  UpdateWindow(InfoPanel->HWindow);
}

void CMainWin::RepaintItems(const std::vector<const CWorkItem*>& items) {
  if (InfoPanel) InfoPanel->RepaintItems(items);
}

void CMainWin::RefreshProgress() {
  if (InfoPanel) InfoPanel->RefreshProgress();
}

// For changes of marks or entries that can touch any row. The panel is a window of its own and is
// repainted separately; ListChanged then brings the status line, the title and the menus into
// step.
void CMainWin::RepaintAll() {
  InvalidateRect(HWindow, nullptr, true);
  UpdateWindow(HWindow);
  RepaintPanel();
  ListChanged();
}

}  // namespace quorel
