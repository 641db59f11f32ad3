/*
 * Shows the program's work items as a scrolling table in one of three column sets, and lets the
 * mouse, the keyboard and accessibility calls mark rows in it. The items and their marks live in
 * Quorel->WorkItems; the panel walks that list afresh when it paints, looks up a row or changes
 * marks, and the list itself keeps the place of the walk. Pixel positions follow from the font's
 * size, the column widths and the scroll position, so a change of font, view or column width must
 * go through SetMinWindowSize before the repaint. Paint records the progress cells it has drawn,
 * and RefreshProgress compares against that record to repaint just the cells that changed.
 */
#include "cinfopanel.h"

#include "cdropicon.h"
#include "cmainwin.h"
#include "general/clist.h"
#include "general/translate.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "platform/drop.h"
#include "platform/drawing.h"
#include "jobs/jobsettings.h"
#include "resources.h"
#include "platform/scroller.h"
#include "platform/windowops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <utility>

namespace quorel {

// Column widths in units of FontWidth, used until the user drags a column. With a FontWidth of 10,
// the 11 of the first column gives 110 pixels.
const uchar WavInfoFLengths[4] = {11, 5, 2, 4};
const uchar CsfInfoFLengths[4] = {11, 4, 3, 11};
const uchar StatInfoFLengths[3] = {11, 10, 8};
// The count bounds the loops over columns, so it must equal the length of the width array and of
// the header array of the same view; a larger one would read past their ends.
const view WavInfoView{4, WavInfoFLengths};
const view CsfInfoView{4, CsfInfoFLengths};
const view StatInfoView{3, StatInfoFLengths};
// Shown through Translate("CInfoPanel", ...).
const char* const WavInfoHeader[4] = {
    TRANSLATE_NOOP("CInfoPanel", "File name"), TRANSLATE_NOOP("CInfoPanel", "Rate"),
    TRANSLATE_NOOP("CInfoPanel", "ch"), TRANSLATE_NOOP("CInfoPanel", "Bits")};
const char* const CsfInfoHeader[4] = {
    TRANSLATE_NOOP("CInfoPanel", "File name"), TRANSLATE_NOOP("CInfoPanel", "Type"),
    TRANSLATE_NOOP("CInfoPanel", "CT"), TRANSLATE_NOOP("CInfoPanel", "Compression")};
const char* const StatInfoHeader[3] = {TRANSLATE_NOOP("CInfoPanel", "File name"),
                                       TRANSLATE_NOOP("CInfoPanel", "Task"),
                                       TRANSLATE_NOOP("CInfoPanel", "Status")};
// Both tables are indexed by CurrentView, so their order must match the values of the view
// constants that CellText switches on.
const view* const View[ViewCount] = {&WavInfoView, &CsfInfoView, &StatInfoView};
const char* const* const Header[ViewCount] = {WavInfoHeader, CsfInfoHeader, StatInfoHeader};

namespace {
// The panel's font: a sans-serif face that the packages install, with about the line
// height of the desktop font the table was laid out for (a 16-pixel cell).
const char PanelFontFace[] = "DejaVu Sans";
constexpr int PanelFontCellHeight = 16;

// An example of the layout: column 0 starts at x = 7; if it is 100 wide, column 1 starts at 7 +
// 100 + 7 = 114 and its vertical line stands at 112.
constexpr int ColumnGap = 7;         // pixels before each column
// With a FontHeight of 16 the header line lies at y = 17 and the first row starts at 19. Painting
// and hit testing both count from that 19.
constexpr int HeaderLineGap = 1;     // the header line lies this far below the header text
constexpr int FirstRowGap = 3;       // the first row starts this far below the header text
constexpr int ColumnLineOffset = 2;  // a column's vertical line lies this far left of it
constexpr uchar StatusColumn = 2;    // of the Job Status view

const char EmptyListHint[] = TRANSLATE_NOOP("CInfoPanel", "Drop .wav or .csf files here");
const char PanelAccessibleName[] = TRANSLATE_NOOP("CInfoPanel", "Work list");
// How close to a column's edge a press on the header starts resizing it, and how narrow a
// column can get (in units of FontWidth).
constexpr int EdgeGrip = 3;
constexpr int MinColumnUnits = 2;
constexpr int SecondsPerMinute = 60;

const char WaveCompressionType[] = "----";
const char WaveCompression[] = TRANSLATE_NOOP("CInfoPanel", "n/a");
const char RatioFormat[] = "%2.1f%%";
constexpr double PercentFactor = 100.0;

// The pixels between a cell's text and the column line after it.
constexpr int TextEndGap = ColumnGap - ColumnLineOffset - 1;

// CellText builds a std::string from the result, which must not be done from a null pointer.
const char* TextOrEmpty(const char* s) { return s ? s : ""; }

// Of a table of count texts, the one at index i; "" for an index out of range.
const char* Lookup(const char* const* table, int count, int i) { return i >= 0 && i < count ? table[i] : ""; }
}  // namespace

// The 1 by 1 size and the font measures of 1 are starting values. CurrentView and CurrentFont must
// be set before ChangeFontSize runs in the body: it deletes a font that is not null and ends by
// summing the widths of the current view.
CInfoPanel::CInfoPanel(TWindow* parent, int id, const char* title, int x, int y)
    : TControl(parent, id, title, x, y, 1, 1),
      DropJob(JobCompress),
      CurrentView(JobStatusView),
      FontHeight(1),
      FontWidth(1),
      MaxWidth(0),
      MinHeight(0),
      OriginalFont(nullptr),
      CurrentFont(nullptr) {
  LOGFONT font{};
  // A positive height asks for the height of the whole character cell; a negative one would ask
  // for the height of the characters without their internal leading.
  font.lfHeight = PanelFontCellHeight;
  std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", PanelFontFace);
  ChangeFontSize(&font);
  BindMessage(WM_LBUTTONDOWN, &CInfoPanel::WMLButtonDown);
  BindMessage(WM_LBUTTONUP, &CInfoPanel::WMLButtonUp);
  BindMessage(WM_MOUSEMOVE, &CInfoPanel::WMMouseMove);
  BindMessage(WM_LBUTTONDBLCLK, &CInfoPanel::WMLButtonDblClk);
  BindMessage(WM_CONTEXTMENU, &CInfoPanel::WMContextMenu);
  BindMessage(WM_DROPFILES, &CInfoPanel::WMDropFiles);
  BindMessage(WM_KEYDOWN, &CInfoPanel::WMKeyDown);
  BindMessage(WM_SETFOCUS, &CInfoPanel::WMSetFocus);
  BindMessage(WM_KILLFOCUS, &CInfoPanel::WMKillFocus);
}

CInfoPanel::~CInfoPanel() {
  // The panel's window may be taken down with its parent's, without ShutDownWindow.
  ReleaseFont();
}

const char* CInfoPanel::GetClassName() { return "CInfoPanel"; }

// Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK. The two redraw styles repaint the
// whole panel when its size changes, which it needs because the first column stretches with the
// width.
void CInfoPanel::GetWindowClass(WNDCLASS& AWndClass) {
  TControl::GetWindowClass(AWndClass);
  AWndClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
}

void CInfoPanel::SetupWindow() {
  TControl::SetupWindow();
  DragAcceptFiles(HWindow, true);
  Attr.Style |= WS_VSCROLL;
  // One horizontal unit is a pixel and one vertical unit a row, so YPos is the index of the top
  // row and YUnit * YPos the distance in pixels by which the rows are shifted up.
  new TScroller(this, 1, FontHeight, 1, 1);  // becomes Scroller, owned by the window
  // The header stays in place: Paint moves the rows by the scroll position itself.
  Scroller->AutoOrg = false;
}

// The font goes first, while HWindow can still supply a device context, and the base class takes
// the window down last.
void CInfoPanel::ShutDownWindow() {
  ReleaseFont();
  DragAcceptFiles(HWindow, false);
  TControl::ShutDownWindow();
}

// Clearing CurrentFont makes a second call do nothing, so ShutDownWindow and the destructor may
// both call this.
void CInfoPanel::ReleaseFont() {
  if (!CurrentFont) return;
  if (HDC dc = GetDC(HWindow)) {
    if (OriginalFont) SelectObject(dc, OriginalFont);
    ReleaseDC(HWindow, dc);
  }
  DeleteObject(CurrentFont);
  CurrentFont = nullptr;
}

// Replaces the font and measures it anew. The old font can be deleted at once because Paint and
// CellToolTip put the previous font back when they finish, so it is not left selected in a
// context. The measures feed the row height and the default column widths.
void CInfoPanel::ChangeFontSize(const LOGFONT* font) {
  HDC dc = GetDC(HWindow);  // before the window exists: a context for measuring
  if (CurrentFont) DeleteObject(CurrentFont);
  CurrentFont = CreateFontIndirect(font);
  HFONT previous = SelectObject(dc, CurrentFont);
  TEXTMETRIC metrics{};
  GetTextMetrics(dc, &metrics);
  // The widest character the panel shows: the printable ASCII characters are measured one
  // by one (the font's own maximum covers every script it has and would be far too wide).
  int widest = 0;
  // The loop ends when c reaches 127, which a signed char can still hold.
  for (char c = ' '; c <= '~'; ++c) {
    SIZE extent;
    if (GetTextExtentPoint(dc, &c, 1, &extent)) widest = std::max(widest, extent.cx);
  }
  // The new font must be out of the context before the context is released, or a later
  // DeleteObject on it could fail.
  SelectObject(dc, previous);
  ReleaseDC(HWindow, dc);
  // Both measures are kept in one byte, so a font must stay below 256 pixels in height and width.
  // The lower bound of 1 matters because RowAt divides by FontHeight.
  FontHeight = uchar(std::max(1, metrics.tmHeight & 0xFF));
  FontWidth = uchar(std::max(1, widest & 0xFF));
  // The constructor gets here before SetupWindow has made the scroller, which then takes
  // FontHeight itself.
  if (Scroller) Scroller->SetUnits(1, FontHeight);
  for (std::vector<int>& widths : ColumnWidths) widths.clear();  // measured in the old font
  // Must come after the new FontWidth and the cleared widths, since BaseWidth reads both.
  SetMinWindowSize();
}

// Works out MaxWidth, the width the view needs: its columns, a gap before each, one after the last
// and the room of the scroll bar. In the Job Status view with a FontWidth of 10 that is (11 + 10 +
// 8) * 10 = 290, plus 28 for four gaps, so 318 plus ScrollBarRoom. ColumnWidth treats what lies
// beyond it as spare.
void CInfoPanel::SetMinWindowSize() {
  const view& v = *View[CurrentView];
  int sum = 0;
  for (int c = 0; c < v.Fields; ++c) sum += BaseWidth(c);
  MinHeight = 0;
  MaxWidth = ushort(sum + ColumnGap * v.Fields + ColumnGap + ScrollBarRoom);
}

// A number out of range leaves the view as it is. MaxWidth is worked out before the repaint,
// because the column positions depend on it.
void CInfoPanel::ChangeView(uchar v) {
  if (v >= ViewCount) return;
  CurrentView = v;
  SetMinWindowSize();
  InvalidateRect(HWindow, nullptr, true);
  UpdateWindow(HWindow);
}

// The width as shown, with 0 for a column the view does not have. If the view needs 318 pixels and
// the band has 400, the first column gets 82 more; in a band of 300 nothing shrinks and the last
// columns run past the band.
int CInfoPanel::ColumnWidth(int c) const {
  const view& v = *View[CurrentView];
  if (c < 0 || c >= v.Fields) return 0;
  const int width = BaseWidth(c);
  if (c != 0) return width;
  // The File name column takes the width beyond what the view needs.
  return width + std::max(0, BandWidth() - (MaxWidth - ScrollBarRoom));
}

// A view whose columns have not been dragged has an empty vector and takes its default widths.
// There is no range check on the default path, so c must be a column of the current view.
int CInfoPanel::BaseWidth(int c) const {
  const std::vector<int>& widths = ColumnWidths[CurrentView];
  return c < int(widths.size()) ? widths[c] : View[CurrentView]->FieldLength[c] * FontWidth;
}

// The left end of the text in column c. For c equal to the number of columns it gives the place
// where one more column would start.
int CInfoPanel::ColumnX(int c) const {
  const view& v = *View[CurrentView];
  int x = ColumnGap;
  for (int i = 0; i < c && i < v.Fields; ++i) x += ColumnWidth(i) + ColumnGap;
  return x;
}

// The scroll bar's room is left out whether or not a bar is showing, so the columns do not shift
// when one comes or goes.
int CInfoPanel::BandWidth() const { return std::max(0, Attr.W - ScrollBarRoom); }

// Counts whole rows below the header: a client height of 200 with a FontHeight of 16 gives (200 -
// 16 - 3) / 16 = 11. The result is at least 1, so scrolling and paging still work in a tiny
// window.
int CInfoPanel::VisibleRows() const {
  RECT client{};
  if (!GetClientRect(HWindow, &client)) client.bottom = Attr.H;
  return std::max(1, (client.bottom - FontHeight - FirstRowGap) / std::max(1, int(FontHeight)));
}

// The range ends where the last row is the lowest whole one in sight: 30 items with 11 visible
// rows let the top row go up to 19. A list that fits gives 0.
void CInfoPanel::UpdateScrollRange() {
  if (!Scroller) return;
  const long n = Quorel && Quorel->WorkItems ? Quorel->WorkItems->nItems : 0;
  Scroller->SetRange(BandWidth(), std::max(0L, n - VisibleRows()));
}

// The status cell fills the space between two column lines. For a column at x = 100 and 80 wide,
// the lines stand at 98 and 185; the cell starts at 99 and its 86 pixels end just before 185.
int CInfoPanel::StatusCellWidth() const { return ColumnWidth(StatusColumn) + ColumnGap - 1; }

// The full text of a cell, before it is shortened to fit. Painting, tooltips and the accessible
// table all take it from here, so they agree. A column outside the current view gives an empty
// string.
std::string CInfoPanel::CellText(const CWorkItem& item, int c) const {
  char number[64];
  switch (CurrentView) {
    case FileInfoView:
      switch (c) {
        case 0: return TextOrEmpty(item.Name);
        case 1: std::snprintf(number, sizeof number, "%u", unsigned(item.Rate)); return number;
        case 2: std::snprintf(number, sizeof number, "%u", unsigned(item.Channels)); return number;
        case 3: std::snprintf(number, sizeof number, "%u", unsigned(item.Bits)); return number;
      }
      break;
    case CompressInfoView:
      switch (c) {
        case 0: return TextOrEmpty(item.Name);
        case 1: return Lookup(TypeStr, TypeStrCount, item.Type);
        case 2:
          if (item.Type == TypeWav) return WaveCompressionType;
          std::snprintf(number, sizeof number, "%u", unsigned(item.CType));
          return number;
        case 3:
          // A wave file compressed here shows the size its output has.
          if (item.Type == TypeWav && !(item.Status == StatusFinished && item.Compression > 0))
            return Translate("CInfoPanel", WaveCompression);
          // Compression is a fraction: 0.253 becomes "25.3%".
          std::snprintf(number, sizeof number, RatioFormat, item.Compression * PercentFactor);
          return number;
      }
      break;
    case JobStatusView:
      switch (c) {
        case 0: return TextOrEmpty(item.Name);
        case 1: return Translate("CWorkItem", Lookup(JobStr, JobStrCount, item.Job));
        case 2: return StatusCellText(item);
      }
      break;
  }
  return "";
}

// Finds the compress or setup record working on this very item, compared by address. An item that
// is not active has none, even if a record still points to it.
const CWorkRecord* CInfoPanel::CodingRecordOf(const CWorkItem* item) const {
  if (!Quorel || item->Status != StatusActive) return nullptr;
  for (const CWorkRecord* record : {Quorel->CompressWR, Quorel->SetupWR})
    if (record && record->WItem == item) return record;
  return nullptr;
}

// Playing may run on ScratchItem in place of the listed item, which RealItem then names. The row
// of RealItem gets the record in that case, so the length and rate of what is playing must be read
// from record->WItem, not from the row's item.
const CWorkRecord* CInfoPanel::PlayRecordOf(const CWorkItem* item) const {
  if (!Quorel || item->Status != StatusActive || !Quorel->PlayWR) return nullptr;
  const CWorkRecord* record = Quorel->PlayWR;
  if (record->WItem == item) return record;
  if (Quorel->ScratchItem && record->WItem == Quorel->ScratchItem && Quorel->RealItem == item) return record;
  return nullptr;
}

// The share of the work done, from 0 to 1, or -1 for an item without progress to show. Callers
// must keep 0 and -1 apart: 0 is a job that has just begun and still gets a bar.
double CInfoPanel::ProgressShare(const CWorkItem* item) const {
  if (const CWorkRecord* record = CodingRecordOf(item)) {
    // Both coding jobs count from 0 to 100 over their steps (a compress job spends the first
    // half on the analysis pass); 255 marks the end.
    const float done = record->PercentDone == PercentComplete ? PercentFull : record->PercentDone;
    return std::clamp(done, 0.0f, PercentFull) / PercentFull;
  }
  if (const CWorkRecord* record = PlayRecordOf(item)) {
    const ulong frames = record->WItem->nSamples;
    // A sound with no samples counts as 0, which avoids a division by zero and still shows a bar.
    return frames ? std::clamp(double(record->PlayPosition) / frames, 0.0, 1.0) : 0.0;
  }
  return -1;
}

int CInfoPanel::ProgressBarWidth(const CWorkItem* item) const {
  const double share = ProgressShare(item);
  return share <= 0 ? 0 : int(std::lround(share * std::max(0, StatusCellWidth() - 2)));
}

namespace {
// Whole seconds, rounded down: 3000000 frames at a rate of 44100 make 68 seconds, shown as "1:08".
// A rate of 0 gives "0:00" instead of a division by zero.
std::string PlayTime(ulong frames, ulong rate) {
  const ulong seconds = rate ? frames / rate : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lu:%02lu", (unsigned long)(seconds / SecondsPerMinute),
                (unsigned long)(seconds % SecondsPerMinute));
  return text;
}
}  // namespace

// Progress comes before the status word: a percentage for coding, elapsed and total time for
// playing. The percentage is cut, not rounded, so 99.9 still reads 99%.
std::string CInfoPanel::StatusCellText(const CWorkItem& item) const {
  if (CodingRecordOf(&item)) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", int(ProgressShare(&item) * PercentFactor));
    return text;
  }
  if (const CWorkRecord* record = PlayRecordOf(&item)) {
    const CWorkItem& played = *record->WItem;
    // The position is held to the length, so the elapsed time cannot pass the total.
    return PlayTime(std::min<ulong>(record->PlayPosition, played.nSamples), played.Rate) + " / " +
           PlayTime(played.nSamples, played.Rate);
  }
  return Translate("CWorkItem", Lookup(StatusStr, StatusStrCount, item.Status));
}

// Draws a framed bar with centred text, both inside the cell that RefreshProgress invalidates.
// fill and rest split the track at the end of the bar without overlapping, and a bar of 0 leaves
// fill empty.
void CInfoPanel::DrawProgress(HDC dc, int x, int y, int bar, const std::string& text) {
  const RECT cell{x - 1, y + 1, x - 1 + StatusCellWidth(), y + FontHeight - 1};
  const RECT track{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
  const RECT fill{track.left, track.top, std::min(track.right, track.left + bar), track.bottom};
  const RECT rest{fill.right, track.top, track.right, track.bottom};
  HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
  HBRUSH base = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  HBRUSH highlight = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
  FillRect(dc, &cell, frame);
  FillRect(dc, &track, base);
  FillRect(dc, &fill, highlight);
  // These brushes were created here and must be deleted here, unlike the ones from
  // GetSysColorBrush in Paint, which belong to the system.
  DeleteObject(frame);
  DeleteObject(base);
  DeleteObject(highlight);
  // The text in the middle, in the highlight's own text colour where the bar lies under it.
  SIZE extent{};
  GetTextExtentPoint(dc, text.c_str(), int(text.size()), &extent);
  const int tx = cell.left + (cell.right - cell.left - extent.cx) / 2;
  const COLORREF previous = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  // The same text is drawn twice at the same place, once for each part of the track, so a letter
  // that straddles the end of the bar changes colour in the middle.
  ExtTextOut(dc, tx, y, &fill, text.c_str(), int(text.size()));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  ExtTextOut(dc, tx, y, &rest, text.c_str(), int(text.size()));
  SetTextColor(dc, previous);
}

// Text may run past its column up to the line after it, which adds 7 - 2 - 1 = 4 pixels. Text that
// fits comes back unchanged, and CellToolTip relies on that to detect shortening. The panel's font
// must be selected in dc, or the measure is wrong.
std::string CInfoPanel::FittedText(HDC dc, const std::string& text, int c) const {
  const int room = ColumnWidth(c) + TextEndGap;
  SIZE extent;
  if (GetTextExtentPoint(dc, text.c_str(), int(text.size()), &extent) && extent.cx <= room) return text;
  return ElideTextMiddle(dc, text.c_str(), int(text.size()), room);
}

// Rows are drawn before the header so that the header covers the upper part of a half-scrolled
// row. SetupWindow must have made the scroller before rows are painted. The font is put back at
// the end, which leaves CurrentFont free to be deleted.
void CInfoPanel::Paint(HDC dc, PAINTSTRUCT& ps) {
  SetBkMode(dc, TRANSPARENT);
  HFONT previous = SelectObject(dc, CurrentFont);
  const int fh = FontHeight;
  const view& v = *View[CurrentView];
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  const int n = list ? list->nItems : 0;

  // Brings the scroll range up to the present list length and window height before the scroll
  // position is read below.
  UpdateScrollRange();
  const int width = BandWidth();
  RECT client{};
  GetClientRect(HWindow, &client);
  const int headerBottom = fh + FirstRowGap;

  // The desktop's colours: a marked row in the highlight colours.
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT), highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);

  // Rows first, at their place less the scroll position; only those the repaint covers are
  // drawn, and the walk ends below the area.
  if (n > 0) {
    // With a YUnit of 16 and a YPos of 3 this is 48, so row 3 lands at 19 + 48 - 48 = 19, directly
    // below the header.
    const long top = Scroller->YUnit * Scroller->YPos;
    int row = 0;
    for (void* p = list->FirstItem(); p; p = list->NextItem(), ++row) {
      const int y = int(headerBottom + long(row) * fh - top);
      if (y >= ps.rcPaint.bottom || y >= client.bottom) break;
      // A row above the repainted area or wholly under the header is skipped, but the loop still
      // counts it, so the rows after it keep their places.
      if (y + fh <= ps.rcPaint.top || y + fh <= headerBottom) continue;
      const CWorkItem* item = static_cast<const CWorkItem*>(p);
      const bool marked = item->Selected != 0;
      if (marked) {
        const RECT band{0, y, width, y + fh};
        FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      SetTextColor(dc, marked ? highlightText : text);
      for (int c = 0; c < v.Fields; ++c) {
        const int x = ColumnX(c);
        if (CurrentView == JobStatusView && c == StatusColumn) {
          // The test includes 0, so a job that has only begun shows an empty bar.
          if (ProgressShare(item) >= 0) {
            const DrawnProgress drawn{ProgressBarWidth(item), StatusCellText(*item)};
            DrawProgress(dc, x, y, drawn.Bar, drawn.Text);
            // Records what is now on screen for RefreshProgress to compare with.
            DrawnBars[item] = drawn;
            continue;
          }
          // Without this, a later job on the same item could match the old record, and
          // RefreshProgress would leave its bar undrawn.
          DrawnBars.erase(item);
          if (item->Status == StatusFailed) {
            // Marked beyond its word, with the theme's error sign.
            DrawStockIcon(dc, x, y + 1, fh - 2, SIID_ERROR);
            // The word shortened to the room beside the sign (a translation may be long).
            const std::string whole = CellText(*item, c);
            const std::string word =
                ElideTextMiddle(dc, whole.c_str(), int(whole.size()), ColumnWidth(c) + TextEndGap - fh);
            TextOut(dc, x + fh, y, word.c_str(), int(word.size()));
            continue;
          }
        }
        const std::string text = FittedText(dc, CellText(*item, c), c);
        TextOut(dc, x, y, text.c_str(), int(text.size()));
      }
      if (HasKeyboardFocus && row == FocusRow()) {
        const RECT band{0, y, width, y + fh};
        DrawFocusRect(dc, &band);
      }
    }
  }

  if (n == 0) {
    // What to do with an empty list.
    const char* hint = Translate("CInfoPanel", EmptyListHint);
    SIZE extent{};
    GetTextExtentPoint(dc, hint, int(std::strlen(hint)), &extent);
    // Halfway between the header and the bottom, but at least one row below the header. With a
    // FontHeight of 16 and a client height of 200 that is 19 + (200 - 19 - 16) / 2 = 101.
    const int y = std::max(headerBottom + fh, int(headerBottom + (client.bottom - headerBottom - fh) / 2));
    const COLORREF previousColour = SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    TextOut(dc, std::max(0, int(width - extent.cx) / 2), y, hint, int(std::strlen(hint)));
    SetTextColor(dc, previousColour);
  }

  // The header over them, in place, in the colours of buttons; the lines in the mid colour.
  const RECT header{0, 0, width, headerBottom};
  FillRect(dc, &header, GetSysColorBrush(COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  SetDCPenColor(dc, GetSysColor(COLOR_BTNSHADOW));
  MoveTo(dc, 0, fh + HeaderLineGap);
  LineTo(dc, width, fh + HeaderLineGap);
  for (int c = 0; c < v.Fields; ++c) {
    const int x = ColumnX(c);
    if (c > 0) {
      MoveTo(dc, x - ColumnLineOffset, 0);
      // The line runs through the header and the rows down to the bottom, so it has to be drawn
      // after both.
      LineTo(dc, x - ColumnLineOffset, client.bottom);
    }
    const std::string text = FittedText(dc, Translate("CInfoPanel", Header[CurrentView][c]), c);
    TextOut(dc, x, 0, text.c_str(), int(text.size()));
  }
  SelectObject(dc, previous);
}

// Meant to be called often while jobs run: it returns early unless the Job Status view is showing
// and there is a work record, and it limits how often it looks at the rows. It then invalidates
// the progress cells whose bar width or text differs from what Paint last drew.
void CInfoPanel::RefreshProgress() {
  if (!HWindow || !Scroller || !Quorel || CurrentView != JobStatusView) return;
  if (!Quorel->CompressWR && !Quorel->SetupWR && !Quorel->PlayWR) return;
  const auto now = std::chrono::steady_clock::now();
  // A call that comes too soon is simply dropped. Nothing is lost, since the next one compares
  // with what is on screen and not with the previous call.
  if (now - LastProgressPaint < ProgressRepaintInterval) return;
  LastProgressPaint = now;

  const int fh = FontHeight;
  const int cellX = ColumnX(StatusColumn) - 1;
  const long top = Scroller->YUnit * Scroller->YPos;
  bool invalidated = false;
  int row = 0;
  for (void* p = Quorel->WorkItems->FirstItem(); p; p = Quorel->WorkItems->NextItem(), ++row) {
    const CWorkItem* item = static_cast<const CWorkItem*>(p);
    // An item whose job has ended has no share any more and is passed over here; its final status
    // needs another repaint, such as RepaintItems.
    if (ProgressShare(item) < 0) continue;
    const auto drawn = DrawnBars.find(item);
    // An item with no record has not had its bar drawn, so it counts as changed.
    if (drawn != DrawnBars.end() &&
        drawn->second == DrawnProgress{ProgressBarWidth(item), StatusCellText(*item)})
      continue;
    const int y = int(fh + FirstRowGap + row * fh - top);
    if (y + fh <= fh + FirstRowGap) continue;  // under the header
    const RECT cell{cellX, y, cellX + StatusCellWidth(), y + fh};
    InvalidateRect(HWindow, &cell, true);
    invalidated = true;
  }
  // The changed cells are gathered first and painted together.
  if (invalidated) UpdateWindow(HWindow);
}

// Gives -1 for the header, for the space below the last row and when there is no list. With a
// FontHeight of 16 and a YPos of 3, y = 40 gives (40 + 48 - 19) / 16 = 4.
int CInfoPanel::RowAt(int y) const {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list || !Scroller) return -1;
  const int fh = FontHeight;
  if (y < fh + FirstRowGap) return -1;  // the header
  const long r = (y + Scroller->YUnit * Scroller->YPos - fh - FirstRowGap) / fh;
  return r < list->nItems ? int(r) : -1;
}

// The reverse of RowAt; it must use the same sums as Paint, or the wrong strip is repainted. The
// band of a row scrolled out of sight lies under the header or outside the window.
RECT CInfoPanel::RowBand(int r) const {
  const long top = Scroller ? Scroller->YUnit * Scroller->YPos : 0;
  const int y = int(FontHeight + FirstRowGap + long(r) * FontHeight - top);
  return RECT{0, y, BandWidth(), y + FontHeight};
}

void CInfoPanel::InvalidateRow(int r) {
  const RECT band = RowBand(r);
  InvalidateRect(HWindow, &band, true);
}

// Steps through the list from its start, so the cost grows with r. It also moves the list's own
// place, so calling it inside another walk over WorkItems would upset that walk. A row out of
// range, -1 included, gives null.
CWorkItem* CInfoPanel::ItemAt(long r) const {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list || r < 0 || r >= list->nItems) return nullptr;
  CWorkItem* item = static_cast<CWorkItem*>(list->FirstItem());
  for (long i = 0; i < r && item; ++i) item = static_cast<CWorkItem*>(list->NextItem());
  return item;
}

// Focus may point past the end after the list has shrunk, so it is bounded when read: a Focus of 9
// in a list of 4 gives 3. An empty list gives 0, a row that does not exist, which FocusedItem
// turns into null.
int CInfoPanel::FocusRow() const {
  const long n = Quorel && Quorel->WorkItems ? Quorel->WorkItems->nItems : 0;
  return int(std::clamp(Focus, 0L, std::max(0L, n - 1)));
}

CWorkItem* CInfoPanel::FocusedItem() const { return ItemAt(FocusRow()); }

// r may lie outside the list and is brought to the nearest row, so the key handler can pass focus
// - 1 or a whole page without checks. With extend, the rows from Anchor to r are marked and Anchor
// stays; without it, Anchor moves to r and the marks stay as they are. From an Anchor of 2, going
// to 5 and then back to 4 leaves row 5 marked.
void CInfoPanel::MoveFocus(long r, bool extend) {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list || list->nItems == 0 || !Scroller) return;
  const long n = list->nItems;
  r = std::clamp(r, 0L, n - 1);
  // The old row is invalidated before Focus changes, or its focus rectangle would stay on screen.
  InvalidateRow(FocusRow());
  if (extend) {
    // A range sets marks; it never clears one.
    const long from = std::min(std::clamp(Anchor, 0L, n - 1), r),
               to = std::max(std::clamp(Anchor, 0L, n - 1), r);
    long i = 0;
    for (void* p = list->FirstItem(); p && i <= to; p = list->NextItem(), ++i) {
      CWorkItem* item = static_cast<CWorkItem*>(p);
      if (i >= from && !item->Selected) {
        item->Selected = 1;
        InvalidateRow(int(i));
      }
    }
  } else {
    Anchor = r;
  }
  Focus = r;
  UpdateScrollRange();
  // Scrolls just far enough: with 11 visible rows and the top at 0, moving to row 11 scrolls to 1,
  // which makes it the lowest whole row.
  const long rows = VisibleRows();
  if (r < Scroller->YPos)
    Scroller->ScrollTo(Scroller->XPos, r);
  else if (r >= Scroller->YPos + rows)
    Scroller->ScrollTo(Scroller->XPos, r - rows + 1);
  // Must follow the scrolling, because RowBand works from the scroll position.
  InvalidateRow(int(r));
  UpdateWindow(HWindow);
}

// Marks the rows between from and to, which may come in either order. Rows outside are cleared
// unless keep is set. A range of -1 to -1 without keep matches no row and so clears all marks.
// Only rows whose mark changes are repainted.
void CInfoPanel::SelectRange(long from, long to, bool keep) {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list) return;
  const long low = std::min(from, to), high = std::max(from, to);
  long i = 0;
  for (void* p = list->FirstItem(); p; p = list->NextItem(), ++i) {
    CWorkItem* item = static_cast<CWorkItem*>(p);
    const bool inRange = i >= low && i <= high;
    const flag mark = inRange || (keep && item->Selected) ? 1 : 0;
    if (item->Selected != mark) {
      item->Selected = mark;
      InvalidateRow(int(i));
    }
  }
}

void CInfoPanel::SelectOnly(long r) { SelectRange(r, r, false); }

// Paints the new marks at once and then has the main window update its menus. The mouse and
// keyboard handlers call it after changing marks, since SelectRange does not.
void CInfoPanel::SelectionChanged() {
  UpdateWindow(HWindow);
  if (CMainWin* main = Quorel ? Quorel->MainWin() : nullptr) main->UpdateMenus();
}

// Finds the column whose right edge lies within 3 pixels of x. If column 0 is 100 wide, its edge
// is 7 + 100 + 7 - 2 = 112, and x from 109 to 115 gives 0. The last column has an edge too, though
// no line is drawn there.
int CInfoPanel::ColumnEdgeAt(int x) const {
  const view& v = *View[CurrentView];
  for (int c = 0; c < v.Fields; ++c) {
    const int edge = ColumnX(c) + ColumnWidth(c) + ColumnGap - ColumnLineOffset;
    if (std::abs(x - edge) <= EdgeGrip) return c;
  }
  return -1;
}

// A press on the header can only start resizing and leaves the marks alone. Below it, Resizing is
// not touched and the press goes to the rows.
void CInfoPanel::WMLButtonDown(TMessage& msg) {
  const int x = LOWORD(msg.LParam), y = HIWORD(msg.LParam);
  if (y < FontHeight + FirstRowGap) {
    Resizing = ColumnEdgeAt(x);
    if (Resizing >= 0) SetWindowCursor(HWindow, TCursor::SizeWE);
    return;
  }
  const bool shift = (msg.WParam & MK_SHIFT) != 0, control = (msg.WParam & MK_CONTROL) != 0;
  const int r = RowAt(y);
  if (r < 0) {
    // Empty space below the rows.
    if (!shift && !control) SelectRange(-1, -1, false);
    SelectionChanged();
    return;
  }
  if (shift) {
    // The range replaces the old marks unless Control is held too: with an Anchor of 2, Shift on
    // row 5 and then on row 3 leaves rows 2 and 3 marked. Passing true to MoveFocus keeps Anchor
    // in place for the next such press.
    SelectRange(std::clamp(Anchor, 0L, long(Quorel->WorkItems->nItems) - 1), r, control);
    MoveFocus(r, true);
  } else if (control) {
    if (CWorkItem* item = ItemAt(r)) item->Selected = item->Selected == 0 ? 1 : 0;
    InvalidateRow(r);
    // Passing false makes this row the new Anchor, from which a later Shift press counts.
    MoveFocus(r, false);
  } else {
    SelectOnly(r);
    MoveFocus(r, false);
  }
  SelectionChanged();
}

void CInfoPanel::WMMouseMove(TMessage& msg) {
  if (Resizing < 0) return;
  // A pointer left of the window has a negative x: -10 arrives as 65526 in the low word, and the
  // signed type turns it back.
  const int x = static_cast<std::int16_t>(LOWORD(msg.LParam));
  // Undoes the sum in ColumnEdgeAt: with the pointer at 112 and the column at 7, the width is 112
  // - 7 - 5 = 100. The lower bound keeps a column from vanishing.
  const int wanted =
      std::max(MinColumnUnits * FontWidth, x - ColumnX(Resizing) - (ColumnGap - ColumnLineOffset));
  std::vector<int>& widths = ColumnWidths[CurrentView];
  // The first drag in a view copies the widths of all its columns, because BaseWidth expects
  // either an empty vector or an entry for each column.
  if (widths.empty())
    for (int c = 0; c < View[CurrentView]->Fields; ++c) widths.push_back(BaseWidth(c));
  // The view may change during a drag. The Job Status view has three columns and the others four,
  // so an index of 3 could lie past the end.
  if (Resizing >= int(widths.size())) return;
  // The File name column's share of the room beyond MaxWidth is not its own width.
  const int shown = ColumnWidth(Resizing);
  if (Resizing == 0 && wanted <= shown && shown > widths[0]) {
    widths[0] = std::max(MinColumnUnits * FontWidth, widths[0] - (shown - wanted));
  } else {
    widths[Resizing] = Resizing == 0 ? widths[0] + (wanted - shown) : wanted;
  }
  // MaxWidth is a sum of these widths and ColumnWidth reads it, so it must be renewed before the
  // repaint.
  SetMinWindowSize();
  InvalidateRect(HWindow, nullptr, true);
  UpdateWindow(HWindow);
}

void CInfoPanel::WMLButtonUp(TMessage&) {
  if (Resizing < 0) return;
  // -1 is the idle state, in which WMMouseMove does nothing.
  Resizing = -1;
  SetWindowCursor(HWindow, TCursor::Arrow);
}

// Plays just the row under the pointer, whatever else is marked. The header and the empty space
// below the rows give no item and do nothing.
void CInfoPanel::WMLButtonDblClk(TMessage& msg) {
  const int r = RowAt(HIWORD(msg.LParam));
  CWorkItem* item = r < 0 ? nullptr : ItemAt(r);
  if (CMainWin* main = item && Quorel ? Quorel->MainWin() : nullptr) main->PlayEntries({item});
}

void CInfoPanel::WMContextMenu(TMessage& msg) {
  CMainWin* main = Quorel ? Quorel->MainWin() : nullptr;
  if (!main || !Parent) return;
  // Both words at 0xFFFF, the position (-1, -1), mean the menu was called from the keyboard, so
  // the focused row is used instead of a pointer position.
  const bool fromKeyboard = LOWORD(msg.LParam) == 0xFFFF && HIWORD(msg.LParam) == 0xFFFF;
  int x = LOWORD(msg.LParam), y = HIWORD(msg.LParam);
  // FocusRow gives 0 even for an empty list, so FocusedItem decides whether there is a row.
  const int r = fromKeyboard ? (FocusedItem() ? FocusRow() : -1) : RowAt(y);
  CWorkItem* item = r < 0 ? nullptr : ItemAt(r);
  if (!item) return;
  // A row that is not marked becomes the only marked one before the targets are asked for. On a
  // marked row the whole marking is kept, so the menu can act on several items.
  if (!item->Selected) {
    SelectOnly(r);
    MoveFocus(r, false);
    SelectionChanged();
  }
  if (fromKeyboard) {
    const RECT band = RowBand(r);
    x = ColumnX(0);
    y = band.bottom;
  }
  // A command is enabled when at least one target qualifies for it, not only when all do.
  bool stoppable = false, retryable = false, removable = false;
  for (const CWorkItem* target : main->TargetEntries()) {
    stoppable = stoppable || target->Status == StatusActive;
    retryable = retryable || StatusEnded(target->Status);
    removable = removable || (target->Selected && target->Status != StatusActive);
  }
  const std::vector<TPopupMenuItem> items = {
      {Translate("Menu", TRANSLATE_NOOP("Menu", "&Play")), CM_PLAYENTRIES, true},
      {Translate("Menu", TRANSLATE_NOOP("Menu", "S&top")), CM_STOP, stoppable},
      {Translate("Menu", TRANSLATE_NOOP("Menu", "Re&try")), CM_RETRY, retryable},
      {Translate("Menu", TRANSLATE_NOOP("Menu", "&Remove")), CM_REMOVESELECTED, removable},
      {"", 0, true},
      {Translate("Menu", TRANSLATE_NOOP("Menu", "Open Containing &Folder")), CM_OPENFOLDER, true},
  };
  // The commands go to the main window, in whose client area the panel lies.
  TrackPopupMenu(Parent->HWindow, items, x + Attr.X, y + Attr.Y);
}

// Scrolls as MoveFocus does but leaves the focus and the marks alone. A row already wholly in
// sight causes no scrolling. r is not bounded here.
void CInfoPanel::ScrollIntoView(long r) {
  if (!Scroller) return;
  UpdateScrollRange();
  const long rows = VisibleRows();
  if (r < Scroller->YPos)
    Scroller->ScrollTo(Scroller->XPos, r);
  else if (r >= Scroller->YPos + rows)
    Scroller->ScrollTo(Scroller->XPos, r - rows + 1);
}

void CInfoPanel::WMKeyDown(TMessage& msg) {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list || list->nItems == 0) return;
  // The Shift state is read from LParam here because WParam holds the key; the mouse handlers read
  // it from WParam.
  const bool shift = (msg.LParam & MK_SHIFT) != 0;
  // A page is one row less than fits, so one row stays in sight as a guide: 11 visible rows move
  // by 10. The lower bound of 1 keeps the page keys working in a very low window.
  const long focus = FocusRow(), page = std::max(1, VisibleRows() - 1);
  switch (msg.WParam) {
    case VK_UP: MoveFocus(focus - 1, shift); break;
    case VK_DOWN: MoveFocus(focus + 1, shift); break;
    case VK_PRIOR: MoveFocus(focus - page, shift); break;
    case VK_NEXT: MoveFocus(focus + page, shift); break;
    case VK_HOME: MoveFocus(0, shift); break;
    case VK_END: MoveFocus(list->nItems - 1, shift); break;
    case VK_SPACE:
      if (CWorkItem* item = FocusedItem()) {
        item->Selected = item->Selected == 0 ? 1 : 0;
        // The focus stays where it is, so Anchor is set directly instead of through MoveFocus.
        Anchor = focus;
        InvalidateRow(int(focus));
        SelectionChanged();
      }
      break;
    case VK_DELETE:
      // As Edit > Remove selected (the menu's shortcut takes the key first where there is one).
      if (Parent) SendMessage(Parent->HWindow, WM_COMMAND, WPARAM(CM_REMOVESELECTED), 0);
      break;
    default: break;
  }
}

// Paint draws the focus rectangle only while HasKeyboardFocus is set, so gaining or losing the
// focus repaints that one row.
void CInfoPanel::WMSetFocus(TMessage&) {
  HasKeyboardFocus = true;
  InvalidateRow(FocusRow());
}

void CInfoPanel::WMKillFocus(TMessage&) {
  HasKeyboardFocus = false;
  InvalidateRow(FocusRow());
}

// An empty result means there is nothing to add. The first column gives item.Item where the cell
// shows item.Name; other cells give their full text only if it had to be shortened. That is tested
// with the same font and the same FittedText as in Paint, so the two agree.
std::string CInfoPanel::CellToolTip(const CWorkItem& item, int c) {
  if (c == 0) return TextOrEmpty(item.Item);
  // Why a job failed, was stopped or skipped stays readable after its box has gone.
  if (CurrentView == JobStatusView && c == StatusColumn && !item.Why.empty()) return item.Why;
  const std::string text = CellText(item, c);
  HDC dc = GetDC(HWindow);
  if (!dc) return {};
  HFONT previous = SelectObject(dc, CurrentFont);
  const bool shortened = FittedText(dc, text, c) != text;
  SelectObject(dc, previous);
  ReleaseDC(HWindow, dc);
  return shortened ? text : std::string();
}

// The tables hold the source texts, and the translation happens on each call. The counts passed to
// Lookup must match the array lengths; a column out of range then gives an empty text.
const char* CInfoPanel::HeaderToolTip(uchar view, int c) {
  static const char* const FileInfoTips[4] = {
      TRANSLATE_NOOP("CInfoPanel", "The file's name (rest the pointer on one for its whole path)"),
      TRANSLATE_NOOP("CInfoPanel", "Sample rate, in samples per second"),
      TRANSLATE_NOOP("CInfoPanel", "Channels"), TRANSLATE_NOOP("CInfoPanel", "Bits per sample")};
  static const char* const CompressInfoTips[4] = {
      TRANSLATE_NOOP("CInfoPanel", "The file's name (rest the pointer on one for its whole path)"),
      TRANSLATE_NOOP("CInfoPanel", "wav: a sound as it is; csf: a compressed sound"),
      TRANSLATE_NOOP("CInfoPanel", "The compression type of a compressed file"),
      TRANSLATE_NOOP("CInfoPanel",
                     "The compressed size as a share of the sound's: stored in a .csf "
                     "file, or what compressing a .wav file here achieved")};
  static const char* const JobStatusTips[3] = {
      TRANSLATE_NOOP("CInfoPanel", "The file's name (rest the pointer on one for its whole path)"),
      TRANSLATE_NOOP("CInfoPanel", "What is done with the file"),
      TRANSLATE_NOOP("CInfoPanel", "How far the job has come; why it failed, over a failed one")};
  switch (view) {
    case FileInfoView: return Translate("CInfoPanel", Lookup(FileInfoTips, 4, c));
    case CompressInfoView: return Translate("CInfoPanel", Lookup(CompressInfoTips, 4, c));
    case JobStatusView: return Translate("CInfoPanel", Lookup(JobStatusTips, 3, c));
    default: return "";
  }
}

// The column is searched from the right, with the vertical lines as borders, so the gap before a
// column's text belongs to that column. With column 1 at 114, x = 111 is column 0 and x = 112 is
// column 1. A pointer beyond the last column counts as in it.
std::string CInfoPanel::ToolTipAt(int x, int y) {
  if (y >= 0 && y < FontHeight + FirstRowGap) {
    const view& v = *View[CurrentView];
    int c = v.Fields - 1;
    while (c > 0 && x < ColumnX(c) - ColumnLineOffset) --c;
    return HeaderToolTip(CurrentView, c);
  }
  const int r = RowAt(y);
  const CWorkItem* item = r < 0 ? nullptr : ItemAt(r);
  if (!item) return {};
  const view& v = *View[CurrentView];
  int c = v.Fields - 1;
  while (c > 0 && x < ColumnX(c) - ColumnLineOffset) --c;
  return CellToolTip(*item, c);
}

// The pointers are compared with those in the list and not followed, so one that is no longer in
// the list simply matches no row.
void CInfoPanel::RepaintItems(const std::vector<const CWorkItem*>& items) {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!HWindow || !list || items.empty()) return;
  int row = 0;
  for (void* p = list->FirstItem(); p; p = list->NextItem(), ++row)
    if (std::find(items.begin(), items.end(), static_cast<const CWorkItem*>(p)) != items.end())
      InvalidateRow(row);
  UpdateWindow(HWindow);
}

TAccessibleRole CInfoPanel::AccessibleRole() { return TAccessibleRole::Table; }

std::string CInfoPanel::AccessibleName() { return Translate("CInfoPanel", PanelAccessibleName); }

// Gives the whole list in order with full cell texts, including rows scrolled out of sight.
// FocusRow is set only when there are rows, because it would name row 0 even for an empty list.
void CInfoPanel::AccessibleContents(TAccessibleTable& table) {
  const view& v = *View[CurrentView];
  for (int c = 0; c < v.Fields; ++c) table.Headers.push_back(Translate("CInfoPanel", Header[CurrentView][c]));
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list) return;
  for (void* p = list->FirstItem(); p; p = list->NextItem()) {
    const CWorkItem& item = *static_cast<const CWorkItem*>(p);
    TAccessibleRow row;
    for (int c = 0; c < v.Fields; ++c) row.Cells.push_back(CellText(item, c));
    row.Selected = item.Selected != 0;
    table.Rows.push_back(std::move(row));
  }
  if (!table.Rows.empty()) table.FocusRow = FocusRow();
}

// A row out of range, or one already in the wanted state, changes nothing. Focus and Anchor stay
// where they are.
void CInfoPanel::AccessibleSelectRow(int row, bool selected) {
  CWorkItem* item = ItemAt(row);
  if (!item || (item->Selected != 0) == selected) return;
  item->Selected = selected ? 1 : 0;
  InvalidateRow(row);
  UpdateWindow(HWindow);
}

// Passes the drop to the parent with the panel's job code in the low word, keeping the high word
// as it came. Once the message is posted, the receiver must finish the drop handle; if there is no
// parent or the post fails, nobody else will, so it is released here.
void CInfoPanel::WMDropFiles(TMessage& msg) {
  const LPARAM passed = MAKELONG(WORD(DropJob), HIWORD(msg.LParam));
  if (!Parent || !PostMessage(Parent->HWindow, UM_DROPINTOICON, msg.WParam, passed)) DragFinish(msg.WParam);
}

}  // namespace quorel
