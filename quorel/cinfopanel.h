// CInfoPanel: the child window that fills the main window (less the icon column) and shows
// the work list as a table drawn by hand: one header line, then one row per work item in
// list order, in one of three views. A click on a row toggles the item's selection mark
// (selected rows are drawn in the desktop's highlight colours); files dropped on the panel are handed to the
// main window as compress/decompress jobs. It scrolls vertically by whole rows under a header that stays in
// place, never past its last row. From the keyboard, a focus row (a dotted frame) moves with the arrows, Page
// Up/Down, Home and End; Space toggles its mark, and Shift with a move or a click marks the range from the
// row where it started.
//
// Geometry, with FH = FontHeight and FW = FontWidth:
//   header texts at y 0; a line at y FH + 1 (both fixed in the window); row r from content
//   y FH + 3 + r * FH, FH high, drawn at that less the scroll position (YPos * FH);
//   column c starts at x 7 + sum over earlier columns of (width + 7), with a vertical line
//   2 pixels left of every column but the first; a column is FieldLength * FW wide, except
//   the File name column, which also takes whatever the panel has beyond MaxWidth;
//   MaxWidth = (sum of FieldLength) * FW + 7 * Fields + 7 + ScrollBarRoom.
// A text longer than its column is shortened in its middle; its tooltip shows it whole.
#pragma once

#include "general/cdef.h"
#include "platform/window.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace quorel {

class CWorkItem;
class CWorkRecord;

// One view: its number of columns and the width of each, in units of FontWidth.
struct view {
  uchar Fields;
  const uchar* FieldLength;
};

enum : uchar { FileInfoView = 0, CompressInfoView = 1, JobStatusView = 2 };
constexpr int ViewCount = 3;

extern const uchar WavInfoFLengths[4];
extern const uchar CsfInfoFLengths[4];
extern const uchar StatInfoFLengths[3];
extern const view WavInfoView;
extern const view CsfInfoView;
extern const view StatInfoView;
extern const char* const WavInfoHeader[4];
extern const char* const CsfInfoHeader[4];
extern const char* const StatInfoHeader[3];
extern const view* const View[ViewCount];           // by view number
extern const char* const* const Header[ViewCount];  // by view number

// Room at the right of the last column for the vertical scroll bar.
constexpr int ScrollBarRoom = 18;

class CInfoPanel : public TControl {
public:
  // Measures the font at once, so that MaxWidth is known before the window exists.
  CInfoPanel(TWindow* parent, int id, const char* title, int x, int y);
  ~CInfoPanel() override;

  const char* GetClassName() override;
  void GetWindowClass(WNDCLASS& AWndClass) override;
  // Accepts dropped files and makes the scroller (whole rows, vertical bar).
  void SetupWindow() override;
  void ShutDownWindow() override;
  void Paint(HDC dc, PAINTSTRUCT& ps) override;

  // Shows view v (0 File Info, 1 Compress Info, 2 Job Status) and repaints at once.
  virtual void ChangeView(uchar v);
  // Makes the panel's font from the description and takes FontHeight (the line height) and
  // FontWidth (the widest printable ASCII character) from the font actually made.
  virtual void ChangeFontSize(const LOGFONT* font);
  // MaxWidth and MinHeight for the current view.
  virtual void SetMinWindowSize();

  // Click selects the row alone, Ctrl+click toggles it, Shift+click selects the range from the
  // anchor; a click below the rows clears the selection. On the header, next to a column's
  // right edge, it starts resizing that column.
  void WMLButtonDown(TMessage& msg);
  void WMLButtonUp(TMessage& msg);
  void WMMouseMove(TMessage& msg);
  // Plays the row's sound.
  void WMLButtonDblClk(TMessage& msg);
  // The commands for the row under the pointer (selected alone first, unless it is selected).
  void WMContextMenu(TMessage& msg);
  // Scrolls the least that shows row r whole.
  void ScrollIntoView(long r);
  // The tooltip over column c's header: what the column means.
  static const char* HeaderToolTip(uchar view, int c);
  // The text of the Status cell: the word, a job's percentage or a play's position.
  std::string StatusCellText(const CWorkItem& item) const;
  void WMKeyDown(TMessage& msg);
  void WMSetFocus(TMessage& msg);
  void WMKillFocus(TMessage& msg);
  // The whole path over a file name, the whole text over a shortened cell.
  std::string ToolTipAt(int x, int y) override;
  // The tooltip of column c of the current view for item; the whole text of a cell that its
  // column shortens, the whole path for a file name, why the job failed (was stopped or
  // skipped) for the Status cell, else none ("").
  virtual std::string CellToolTip(const CWorkItem& item, int c);
  // Posts UM_DROPINTOICON with DropJob to the parent; the parent handles the files.
  void WMDropFiles(TMessage& msg);

  // A table for assistive technology: the current view's headers, a row per entry with the
  // texts of its cells, the marks and the focus row; a row marked from there is marked here.
  TAccessibleRole AccessibleRole() override;
  std::string AccessibleName() override;
  void AccessibleContents(TAccessibleTable& table) override;
  void AccessibleSelectRow(int row, bool selected) override;

  // The progress bars of running jobs in the Job Status view: repaints the Status cells
  // whose bar has changed, at most every ProgressRepaintInterval.
  void RefreshProgress();
  static constexpr std::chrono::milliseconds ProgressRepaintInterval{100};
  std::chrono::steady_clock::time_point LastProgressPaint;  // when RefreshProgress last painted

  // Repaints the rows of these items only (a job started or ended).
  void RepaintItems(const std::vector<const CWorkItem*>& items);

  // The entry of the focus row, or null when the list is empty.
  CWorkItem* FocusedItem() const;
  // The focus row, 0 to nItems - 1 (0 for an empty list).
  int FocusRow() const;

  // The x where column c of the current view starts.
  int ColumnX(int c) const;
  // The width of column c of the current view, in pixels.
  int ColumnWidth(int c) const;
  // How many whole rows the panel shows below its header.
  int VisibleRows() const;
  // The width of the row bands, scroll bar room excluded.
  int BandWidth() const;

  uchar DropJob;       // the job of files dropped on the panel: JobCompress
  uchar CurrentView;   // JobStatusView at construction
  uchar FontHeight;    // line height and row height, in pixels
  uchar FontWidth;     // width unit of the columns, in pixels
  ushort MaxWidth;     // width the panel needs for the current view, scroll bar included
  ushort MinHeight;    // 0; not used
  HFONT OriginalFont;  // put back into a context of the panel at shutdown; null
  HFONT CurrentFont;   // the panel's own font

  // The text of column c of the current view for item.
  std::string CellText(const CWorkItem& item, int c) const;

private:
  // The scroll range for the list as it is: the last row is the lowest one scrolled to.
  void UpdateScrollRange();
  // The row under the client point's y, or -1 for the header and below the last row.
  int RowAt(int y) const;
  // The client rectangle of row r's band.
  RECT RowBand(int r) const;
  void InvalidateRow(int r);
  // Moves the focus to row r (limited to the list), scrolling it into view; with `extend`,
  // marks every row from the anchor to r, else r becomes the anchor.
  void MoveFocus(long r, bool extend);
  // The entry of row r, or null.
  CWorkItem* ItemAt(long r) const;
  // The text that column c's cell shows: the whole text, or its middle shortened to fit.
  std::string FittedText(HDC dc, const std::string& text, int c) const;

  // The record running item's compress or decompress job, or null.
  const CWorkRecord* CodingRecordOf(const CWorkItem* item) const;
  // The record playing item's sound (for a compressed file: its scratch file), or null.
  const CWorkRecord* PlayRecordOf(const CWorkItem* item) const;
  // How far item's running job has come, 0 to 1; negative for none.
  double ProgressShare(const CWorkItem* item) const;
  // The length of the progress bar of item in the Status cell (0 for none).
  int ProgressBarWidth(const CWorkItem* item) const;
  // The bar in the Status cell at (x, y): a frame, the highlight to `bar` pixels, the text over it.
  void DrawProgress(HDC dc, int x, int y, int bar, const std::string& text);
  // Selection marks: only row r, or rows from..to (with `keep`, added to the others).
  void SelectOnly(long r);
  void SelectRange(long from, long to, bool keep);
  // The column whose right edge lies within a few pixels of x on the header, or -1.
  int ColumnEdgeAt(int x) const;
  void SelectionChanged();
  int StatusCellWidth() const;
  void ReleaseFont();

  // Column c's own width (the File name column's before its share of the room beyond MaxWidth).
  int BaseWidth(int c) const;
  // Per view, the width of each column in pixels once the user has dragged a column's edge;
  // empty before: FieldLength times FontWidth.
  std::vector<int> ColumnWidths[ViewCount];
  int Resizing = -1;  // the column whose edge is being dragged
  struct DrawnProgress {
    int Bar;
    std::string Text;
    bool operator==(const DrawnProgress&) const = default;
  };
  std::map<const CWorkItem*, DrawnProgress> DrawnBars;  // Status cells as last painted
  long Focus = 0;                                       // the focus row
  long Anchor = 0;                                      // where a Shift range starts
  bool HasKeyboardFocus = false;
};

}  // namespace quorel
