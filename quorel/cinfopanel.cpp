#include "cinfopanel.h"

#include "cdropicon.h"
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
#include <cstdio>
#include <cstring>
#include <utility>

namespace quorel {

const uchar WavInfoFLengths[4] = {11, 5, 2, 4};
const uchar CsfInfoFLengths[4] = {11, 4, 3, 11};
const uchar StatInfoFLengths[3] = {11, 10, 8};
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
const view* const View[ViewCount] = {&WavInfoView, &CsfInfoView, &StatInfoView};
const char* const* const Header[ViewCount] = {WavInfoHeader, CsfInfoHeader, StatInfoHeader};

namespace {
// The panel's font: a sans-serif face that the packages install, with about the line
// height of the desktop font the table was laid out for (a 16-pixel cell).
const char PanelFontFace[] = "DejaVu Sans";
constexpr int PanelFontCellHeight = 16;

constexpr int ColumnGap = 7;         // pixels before each column
constexpr int HeaderLineGap = 1;     // the header line lies this far below the header text
constexpr int FirstRowGap = 3;       // the first row starts this far below the header text
constexpr int ColumnLineOffset = 2;  // a column's vertical line lies this far left of it
constexpr uchar StatusColumn = 2;    // of the Job Status view

// A running job's progress fill: this share of the highlight colour over the row's background,
// light enough under the row's text in light and dark palettes alike.
constexpr unsigned ProgressTintPercent = 35;

COLORREF Mix(COLORREF over, COLORREF under, unsigned percent) {
  auto channel = [percent](unsigned a, unsigned b) {
    return std::uint8_t((a * percent + b * (100 - percent)) / 100);
  };
  return RGB(channel(GetRValue(over), GetRValue(under)), channel(GetGValue(over), GetGValue(under)),
             channel(GetBValue(over), GetBValue(under)));
}

const char PanelAccessibleName[] = TRANSLATE_NOOP("CInfoPanel", "Work list");

const char WaveCompressionType[] = "----";
const char WaveCompression[] = TRANSLATE_NOOP("CInfoPanel", "n/a");
constexpr double PercentFactor = 100.0;

// The pixels between a cell's text and the column line after it.
constexpr int TextEndGap = ColumnGap - ColumnLineOffset - 1;

const char* TextOrEmpty(const char* s) { return s ? s : ""; }

// Of a table of count texts, the one at index i; "" for an index out of range.
const char* Lookup(const char* const* table, int count, int i) { return i >= 0 && i < count ? table[i] : ""; }
}  // namespace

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
  font.lfHeight = PanelFontCellHeight;
  std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", PanelFontFace);
  ChangeFontSize(&font);
  BindMessage(WM_LBUTTONDOWN, &CInfoPanel::WMLButtonDown);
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

void CInfoPanel::GetWindowClass(WNDCLASS& AWndClass) {
  TControl::GetWindowClass(AWndClass);
  AWndClass.style = CS_HREDRAW | CS_VREDRAW;
}

void CInfoPanel::SetupWindow() {
  TControl::SetupWindow();
  DragAcceptFiles(HWindow, true);
  Attr.Style |= WS_VSCROLL;
  new TScroller(this, 1, FontHeight, 1, 1);  // becomes Scroller, owned by the window
  // The header stays in place: Paint moves the rows by the scroll position itself.
  Scroller->AutoOrg = false;
}

void CInfoPanel::ShutDownWindow() {
  ReleaseFont();
  DragAcceptFiles(HWindow, false);
  TControl::ShutDownWindow();
}

void CInfoPanel::ReleaseFont() {
  if (!CurrentFont) return;
  if (HDC dc = GetDC(HWindow)) {
    if (OriginalFont) SelectObject(dc, OriginalFont);
    ReleaseDC(HWindow, dc);
  }
  DeleteObject(CurrentFont);
  CurrentFont = nullptr;
}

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
  for (char c = ' '; c <= '~'; ++c) {
    SIZE extent;
    if (GetTextExtentPoint(dc, &c, 1, &extent)) widest = std::max(widest, extent.cx);
  }
  SelectObject(dc, previous);
  ReleaseDC(HWindow, dc);
  FontHeight = uchar(std::max(1, metrics.tmHeight & 0xFF));
  FontWidth = uchar(std::max(1, widest & 0xFF));
  if (Scroller) Scroller->SetUnits(1, FontHeight);
  SetMinWindowSize();
}

void CInfoPanel::SetMinWindowSize() {
  const view& v = *View[CurrentView];
  unsigned sum = 0;
  for (int c = 0; c < v.Fields; ++c) sum += v.FieldLength[c];
  MinHeight = 0;
  MaxWidth = ushort(sum * FontWidth + ColumnGap * v.Fields + ColumnGap + ScrollBarRoom);
}

void CInfoPanel::ChangeView(uchar v) {
  if (v >= ViewCount) return;
  CurrentView = v;
  SetMinWindowSize();
  InvalidateRect(HWindow, nullptr, true);
  UpdateWindow(HWindow);
}

int CInfoPanel::ColumnWidth(int c) const {
  const view& v = *View[CurrentView];
  if (c < 0 || c >= v.Fields) return 0;
  const int width = v.FieldLength[c] * FontWidth;
  if (c != 0) return width;
  // The File name column takes the width beyond what the view needs.
  return width + std::max(0, BandWidth() - (MaxWidth - ScrollBarRoom));
}

int CInfoPanel::ColumnX(int c) const {
  const view& v = *View[CurrentView];
  int x = ColumnGap;
  for (int i = 0; i < c && i < v.Fields; ++i) x += ColumnWidth(i) + ColumnGap;
  return x;
}

int CInfoPanel::BandWidth() const { return std::max(0, Attr.W - ScrollBarRoom); }

int CInfoPanel::VisibleRows() const {
  RECT client{};
  if (!GetClientRect(HWindow, &client)) client.bottom = Attr.H;
  return std::max(1, (client.bottom - FontHeight - FirstRowGap) / std::max(1, int(FontHeight)));
}

void CInfoPanel::UpdateScrollRange() {
  if (!Scroller) return;
  const long n = Quorel && Quorel->WorkItems ? Quorel->WorkItems->nItems : 0;
  Scroller->SetRange(BandWidth(), std::max(0L, n - VisibleRows()));
}

int CInfoPanel::StatusCellWidth() const { return StatInfoFLengths[StatusColumn] * FontWidth + ColumnGap - 1; }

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
          if (item.Type == TypeWav) return Translate("CInfoPanel", WaveCompression);
          std::snprintf(number, sizeof number, "%2.1f", item.Compression * PercentFactor);
          return number;
      }
      break;
    case JobStatusView:
      switch (c) {
        case 0: return TextOrEmpty(item.Name);
        case 1: return Translate("CWorkItem", Lookup(JobStr, JobStrCount, item.Job));
        case 2: return Translate("CWorkItem", Lookup(StatusStr, StatusStrCount, item.Status));
      }
      break;
  }
  return "";
}

const CWorkRecord* CInfoPanel::CodingRecordOf(const CWorkItem* item) const {
  if (!Quorel || item->Status != StatusActive) return nullptr;
  for (const CWorkRecord* record : {Quorel->CompressWR, Quorel->SetupWR})
    if (record && record->WItem == item) return record;
  return nullptr;
}

int CInfoPanel::ProgressBarWidth(const CWorkItem* item) const {
  const CWorkRecord* record = CodingRecordOf(item);
  if (!record) return 0;
  // Both coding jobs count from 0 to 100 over their steps (a compress job spends the first
  // half on the analysis pass); 255 marks the end.
  const float done = record->PercentDone == PercentComplete ? PercentFull : record->PercentDone;
  const float share = std::clamp(done, 0.0f, PercentFull) / PercentFull;
  return int(std::lround(share * StatusCellWidth()));
}

std::string CInfoPanel::FittedText(HDC dc, const std::string& text, int c) const {
  const int room = ColumnWidth(c) + TextEndGap;
  SIZE extent;
  if (GetTextExtentPoint(dc, text.c_str(), int(text.size()), &extent) && extent.cx <= room) return text;
  return ElideTextMiddle(dc, text.c_str(), int(text.size()), room);
}

void CInfoPanel::Paint(HDC dc, PAINTSTRUCT& ps) {
  SetBkMode(dc, TRANSPARENT);
  HFONT previous = SelectObject(dc, CurrentFont);
  const int fh = FontHeight;
  const view& v = *View[CurrentView];
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  const int n = list ? list->nItems : 0;

  UpdateScrollRange();
  const int width = BandWidth();
  RECT client{};
  GetClientRect(HWindow, &client);
  const int headerBottom = fh + FirstRowGap;

  // The desktop's colours: a marked row in the highlight colours, a progress fill tinted from
  // the highlight over the row's background.
  const COLORREF base = GetSysColor(COLOR_WINDOW), text = GetSysColor(COLOR_WINDOWTEXT);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  HBRUSH progress = CreateSolidBrush(Mix(highlight, base, ProgressTintPercent));
  HBRUSH markedProgress = CreateSolidBrush(Mix(highlightText, highlight, ProgressTintPercent));

  // Rows first, at their place less the scroll position; only those the repaint covers are
  // drawn, and the walk ends below the area.
  if (n > 0) {
    const long top = Scroller->YUnit * Scroller->YPos;
    int row = 0;
    for (void* p = list->FirstItem(); p; p = list->NextItem(), ++row) {
      const int y = int(headerBottom + long(row) * fh - top);
      if (y >= ps.rcPaint.bottom || y >= client.bottom) break;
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
          const int bar = ProgressBarWidth(item);
          if (bar > 0) {
            const RECT cell{x - 1, y + 1, x - 1 + bar, y + fh - 1};
            FillRect(dc, &cell, marked ? markedProgress : progress);
            DrawnBars[item] = bar;
          } else {
            DrawnBars.erase(item);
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

  DeleteObject(progress);
  DeleteObject(markedProgress);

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
      LineTo(dc, x - ColumnLineOffset, client.bottom);
    }
    const std::string text = FittedText(dc, Translate("CInfoPanel", Header[CurrentView][c]), c);
    TextOut(dc, x, 0, text.c_str(), int(text.size()));
  }
  SelectObject(dc, previous);
}

void CInfoPanel::RefreshProgress() {
  if (!HWindow || !Scroller || !Quorel || CurrentView != JobStatusView) return;
  if (!Quorel->CompressWR && !Quorel->SetupWR) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - LastProgressPaint < ProgressRepaintInterval) return;
  LastProgressPaint = now;

  const int fh = FontHeight;
  const int cellX = ColumnX(StatusColumn) - 1;
  const long top = Scroller->YUnit * Scroller->YPos;
  bool invalidated = false;
  int row = 0;
  for (void* p = Quorel->WorkItems->FirstItem(); p; p = Quorel->WorkItems->NextItem(), ++row) {
    const CWorkItem* item = static_cast<const CWorkItem*>(p);
    if (!CodingRecordOf(item)) continue;
    const auto drawn = DrawnBars.find(item);
    if (ProgressBarWidth(item) == (drawn == DrawnBars.end() ? 0 : drawn->second)) continue;
    const int y = int(fh + FirstRowGap + row * fh - top);
    if (y + fh <= fh + FirstRowGap) continue;  // under the header
    const RECT cell{cellX, y, cellX + StatusCellWidth(), y + fh};
    InvalidateRect(HWindow, &cell, true);
    invalidated = true;
  }
  if (invalidated) UpdateWindow(HWindow);
}

int CInfoPanel::RowAt(int y) const {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list || !Scroller) return -1;
  const int fh = FontHeight;
  if (y < fh + FirstRowGap) return -1;  // the header
  const long r = (y + Scroller->YUnit * Scroller->YPos - fh - FirstRowGap) / fh;
  return r < list->nItems ? int(r) : -1;
}

RECT CInfoPanel::RowBand(int r) const {
  const long top = Scroller ? Scroller->YUnit * Scroller->YPos : 0;
  const int y = int(FontHeight + FirstRowGap + long(r) * FontHeight - top);
  return RECT{0, y, BandWidth(), y + FontHeight};
}

void CInfoPanel::InvalidateRow(int r) {
  const RECT band = RowBand(r);
  InvalidateRect(HWindow, &band, true);
}

CWorkItem* CInfoPanel::ItemAt(long r) const {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list || r < 0 || r >= list->nItems) return nullptr;
  CWorkItem* item = static_cast<CWorkItem*>(list->FirstItem());
  for (long i = 0; i < r && item; ++i) item = static_cast<CWorkItem*>(list->NextItem());
  return item;
}

int CInfoPanel::FocusRow() const {
  const long n = Quorel && Quorel->WorkItems ? Quorel->WorkItems->nItems : 0;
  return int(std::clamp(Focus, 0L, std::max(0L, n - 1)));
}

CWorkItem* CInfoPanel::FocusedItem() const { return ItemAt(FocusRow()); }

void CInfoPanel::MoveFocus(long r, bool extend) {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list || list->nItems == 0 || !Scroller) return;
  const long n = list->nItems;
  r = std::clamp(r, 0L, n - 1);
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
  const long rows = VisibleRows();
  if (r < Scroller->YPos)
    Scroller->ScrollTo(Scroller->XPos, r);
  else if (r >= Scroller->YPos + rows)
    Scroller->ScrollTo(Scroller->XPos, r - rows + 1);
  InvalidateRow(int(r));
  UpdateWindow(HWindow);
}

void CInfoPanel::WMLButtonDown(TMessage& msg) {
  const int r = RowAt(HIWORD(msg.LParam));
  if (r < 0) return;  // the header, or below the last row
  if (msg.WParam & MK_SHIFT) {
    MoveFocus(r, true);
    return;
  }
  CWorkItem* item = ItemAt(r);
  if (!item) return;
  item->Selected = item->Selected == 0 ? 1 : 0;
  InvalidateRow(r);
  MoveFocus(r, false);
}

void CInfoPanel::WMKeyDown(TMessage& msg) {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list || list->nItems == 0) return;
  const bool shift = (msg.LParam & MK_SHIFT) != 0;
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
        Anchor = focus;
        InvalidateRow(int(focus));
        UpdateWindow(HWindow);
      }
      break;
    case VK_DELETE:
      // As Edit > Remove selected (the menu's shortcut takes the key first where there is one).
      if (Parent) SendMessage(Parent->HWindow, WM_COMMAND, WPARAM(CM_REMOVESELECTED), 0);
      break;
    default: break;
  }
}

void CInfoPanel::WMSetFocus(TMessage&) {
  HasKeyboardFocus = true;
  InvalidateRow(FocusRow());
}

void CInfoPanel::WMKillFocus(TMessage&) {
  HasKeyboardFocus = false;
  InvalidateRow(FocusRow());
}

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

std::string CInfoPanel::ToolTipAt(int x, int y) {
  const int r = RowAt(y);
  const CWorkItem* item = r < 0 ? nullptr : ItemAt(r);
  if (!item) return {};
  const view& v = *View[CurrentView];
  int c = v.Fields - 1;
  while (c > 0 && x < ColumnX(c) - ColumnLineOffset) --c;
  return CellToolTip(*item, c);
}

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

void CInfoPanel::AccessibleSelectRow(int row, bool selected) {
  CWorkItem* item = ItemAt(row);
  if (!item || (item->Selected != 0) == selected) return;
  item->Selected = selected ? 1 : 0;
  InvalidateRow(row);
  UpdateWindow(HWindow);
}

void CInfoPanel::WMDropFiles(TMessage& msg) {
  const LPARAM passed = MAKELONG(WORD(DropJob), HIWORD(msg.LParam));
  if (!Parent || !PostMessage(Parent->HWindow, UM_DROPINTOICON, msg.WParam, passed)) DragFinish(msg.WParam);
}

}  // namespace quorel
