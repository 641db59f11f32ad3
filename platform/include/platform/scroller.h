// Scrolling of a window's client area in whole units. Plain C++ only.
#pragma once

namespace quorel {

class TWindow;

class TScroller {
public:
  // Made for a window, which owns it from then on: it becomes the window's Scroller, in
  // place of (and deleting) any earlier one. The
  // window gets a vertical scroll bar if its Attr.Style has WS_VSCROLL at this moment; the
  // bar's arrows and the mouse wheel move by whole units.
  TScroller(TWindow* TheWindow, int TheXUnit, int TheYUnit, long TheXRange, long TheYRange);
  virtual ~TScroller();
  TScroller(const TScroller&) = delete;
  TScroller& operator=(const TScroller&) = delete;

  TWindow* Window;
  int XUnit, YUnit;         // pixels per unit
  long XRange, YRange;      // the largest positions, in units
  long XPos = 0, YPos = 0;  // the scroll position, in units: 0 to the range
  int YPage = 1;            // rows per page: the client height in units (SetPageSize)
  bool AutoOrg = true;      // while the window paints, the origin is moved by the position
  bool HasVScrollBar;

  void SetUnits(int TheXUnit, int TheYUnit);
  // The page follows the window's client size.
  virtual void SetPageSize();
  // New ranges; positions beyond them are brought back, with a repaint.
  virtual void SetRange(long TheXRange, long TheYRange);
  // Scrolls to (X, Y), limited to the ranges; the window repaints when the position changed.
  virtual void ScrollTo(long X, long Y);

private:
  void SetSBarRange();
};

}  // namespace quorel
