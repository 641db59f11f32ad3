#include "cinfopanel.h"

#include "cdropicon.h"
#include "clist.h"
#include "cquorel.h"
#include "cworkitem.h"
#include "cworkrecord.h"
#include "drop.h"
#include "gdi.h"
#include "jobsettings.h"
#include "scroller.h"
#include "user.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

const uchar WavInfoFLengths[4] = {11, 5, 2, 4};
const uchar CsfInfoFLengths[4] = {11, 4, 3, 11};
const uchar StatInfoFLengths[3] = {11, 10, 8};
const view WavInfoView{4, WavInfoFLengths};
const view CsfInfoView{4, CsfInfoFLengths};
const view StatInfoView{3, StatInfoFLengths};
const char* const WavInfoHeader[4] = {"File name", "Rate", "ch", "Bits"};
const char* const CsfInfoHeader[4] = {"File name", "Type", "CT", "Compression"};
const char* const StatInfoHeader[3] = {"File name", "Task", "Status"};
const view* const View[ViewCount] = {&WavInfoView, &CsfInfoView, &StatInfoView};
const char* const* const Header[ViewCount] = {WavInfoHeader, CsfInfoHeader, StatInfoHeader};

namespace {
// The panel's font: a sans-serif face that the packages install, with about the line
// height of the desktop font the table was laid out for (a 16-pixel cell).
const char PanelFontFace[] = "DejaVu Sans";
constexpr int PanelFontCellHeight = 16;

constexpr int ColumnGap = 7;          // pixels before each column
constexpr int HeaderLineGap = 1;      // the header line lies this far below the header text
constexpr int FirstRowGap = 3;        // the first row starts this far below the header text
constexpr int ColumnLineOffset = 2;   // a column's vertical line lies this far left of it
constexpr uchar StatusColumn = 2;     // of the Job Status view

constexpr float ProgressComplete = 255.0f;  // a work record's PercentDone when its job is done
constexpr float ProgressFull = 100.0f;      // the value at which a coding job has done all its steps
const COLORREF ProgressColour = RGB(170, 205, 250);

const char WaveCompressionType[] = "----";
const char WaveCompression[] = "n/a";
constexpr double PercentFactor = 100.0;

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
      CurrentFont(nullptr),
      ProgressBrush(CreateSolidBrush(ProgressColour)) {
  LOGFONT font{};
  font.lfHeight = PanelFontCellHeight;
  std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", PanelFontFace);
  ChangeFontSize(&font);
  BindMessage(WM_LBUTTONDOWN, &CInfoPanel::WMLButtonDown);
  BindMessage(WM_DROPFILES, &CInfoPanel::WMDropFiles);
}

CInfoPanel::~CInfoPanel() {
  // The panel's window may be taken down with its parent's, without ShutDownWindow.
  ReleaseFont();
  DeleteObject(ProgressBrush);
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

int CInfoPanel::ColumnX(int c) const {
  const view& v = *View[CurrentView];
  int x = ColumnGap;
  for (int i = 0; i < c && i < v.Fields; ++i) x += v.FieldLength[i] * FontWidth + ColumnGap;
  return x;
}

int CInfoPanel::BandWidth() const { return std::max(0, Attr.W - ScrollBarRoom); }

int CInfoPanel::StatusCellWidth() const {
  return StatInfoFLengths[StatusColumn] * FontWidth + ColumnGap - 1;
}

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
          if (item.Type == TypeWav) return WaveCompression;
          std::snprintf(number, sizeof number, "%2.1f", item.Compression * PercentFactor);
          return number;
      }
      break;
    case JobStatusView:
      switch (c) {
        case 0: return TextOrEmpty(item.Name);
        case 1: return Lookup(JobStr, JobStrCount, item.Job);
        case 2: return Lookup(StatusStr, StatusStrCount, item.Status);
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
  const float done = record->PercentDone == ProgressComplete ? ProgressFull : record->PercentDone;
  const float share = std::clamp(done, 0.0f, ProgressFull) / ProgressFull;
  return int(std::lround(share * StatusCellWidth()));
}

void CInfoPanel::Paint(HDC dc, PAINTSTRUCT& ps) {
  SetBkMode(dc, TRANSPARENT);
  HFONT previous = SelectObject(dc, CurrentFont);
  const int fh = FontHeight, fw = FontWidth;
  const view& v = *View[CurrentView];
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  const int n = list ? list->nItems : 0;

  Scroller->SetRange(BandWidth(), n);
  const int bottom = int(Scroller->YUnit * Scroller->YRange + Attr.H);
  const int width = int(Scroller->XUnit * Scroller->XRange);

  MoveTo(dc, 0, fh + HeaderLineGap);
  LineTo(dc, width, fh + HeaderLineGap);
  int x = ColumnGap;
  for (int c = 0; c < v.Fields; ++c) {
    if (c > 0) {
      MoveTo(dc, x - ColumnLineOffset, 0);
      LineTo(dc, x - ColumnLineOffset, bottom);
    }
    const char* text = Header[CurrentView][c];
    TextOut(dc, x, 0, text, int(std::strlen(text)));
    x += v.FieldLength[c] * fw + ColumnGap;
  }
  if (n == 0) {
    SelectObject(dc, previous);
    return;
  }

  // Only rows in the visible band are drawn (and, of those, the ones the repaint covers);
  // the list is still walked from its head.
  const long top = Scroller->YUnit * Scroller->YPos;
  int y = fh + FirstRowGap;
  bool visible = top <= y + fh;
  for (void* p = list->FirstItem(); p; p = list->NextItem()) {
    const CWorkItem* item = static_cast<const CWorkItem*>(p);
    if (visible && y < ps.rcPaint.bottom && y + fh > ps.rcPaint.top) {
      x = ColumnGap;
      for (int c = 0; c < v.Fields; ++c) {
        if (CurrentView == JobStatusView && c == StatusColumn) {
          const int bar = ProgressBarWidth(item);
          if (bar > 0) {
            const RECT cell{x - 1, y + 1, x - 1 + bar, y + fh - 1};
            FillRect(dc, &cell, ProgressBrush);
            DrawnBars[item] = bar;
          } else {
            DrawnBars.erase(item);
          }
        }
        const std::string text = CellText(*item, c);
        TextOut(dc, x, y, text.c_str(), int(text.size()));
        x += v.FieldLength[c] * fw + ColumnGap;
      }
      if (item->Selected) PatBlt(dc, 0, y, width, fh, DSTINVERT);
    }
    visible = top + Attr.H >= y;
    y += fh;
    visible = visible && top <= y;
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
    const RECT cell{cellX, y, cellX + StatusCellWidth(), y + fh};
    InvalidateRect(HWindow, &cell, true);
    invalidated = true;
  }
  if (invalidated) UpdateWindow(HWindow);
}

void CInfoPanel::WMLButtonDown(TMessage& msg) {
  CList* list = Quorel ? Quorel->WorkItems : nullptr;
  if (!list || !Scroller) return;
  const int n = list->nItems;
  const int fh = FontHeight;
  const long top = Scroller->YUnit * Scroller->YPos;
  const long y = HIWORD(msg.LParam) + top;
  if (y < fh + FirstRowGap) return;  // the header
  const long r = (y - fh - FirstRowGap) / fh;
  if (r >= n) return;  // below the last row

  // The immediate feedback; the next Paint draws the band from the mark.
  if (HDC dc = GetDC(HWindow)) {
    PatBlt(dc, 0, int(r * fh + fh + FirstRowGap - top), BandWidth(), fh, DSTINVERT);
    ReleaseDC(HWindow, dc);
  }
  CWorkItem* item = static_cast<CWorkItem*>(list->FirstItem());
  for (long i = 0; i < r && item; ++i) item = static_cast<CWorkItem*>(list->NextItem());
  if (item) item->Selected = item->Selected == 0 ? 1 : 0;
}

void CInfoPanel::WMDropFiles(TMessage& msg) {
  const LPARAM passed = MAKELONG(WORD(DropJob), HIWORD(msg.LParam));
  if (!Parent || !PostMessage(Parent->HWindow, UM_DROPINTOICON, msg.WParam, passed)) DragFinish(msg.WParam);
}
