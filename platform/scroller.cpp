// The scroller: positions in units, limited to the ranges; the window repaints on a change.
#include "platform/scroller.h"

#include "platform/windowops.h"
#include "platform/window.h"
#include "windowimpl_p.h"

#include <algorithm>

namespace quorel {

// Units are kept at 1 or more because SetPageSize divides by YUnit, and ranges at 0 or more
// because ScrollTo clamps between 0 and the range.
TScroller::TScroller(TWindow* TheWindow, int TheXUnit, int TheYUnit, long TheXRange, long TheYRange)
    : Window(TheWindow),
      XUnit(std::max(1, TheXUnit)),
      YUnit(std::max(1, TheYUnit)),
      XRange(std::max(0L, TheXRange)),
      YRange(std::max(0L, TheYRange)),
      HasVScrollBar(TheWindow && (TheWindow->Attr.Style & WS_VSCROLL)) {
  if (Window) {
    // The old scroller's destructor sets Window->Scroller to null, so the new pointer must be
    // stored after the delete.
    delete Window->Scroller;  // a window has one scroller: a new one replaces the old
    Window->Scroller = this;
  }
  SetPageSize();
}

TScroller::~TScroller() {
  if (!Window || Window->Scroller != this) return;
  Window->Scroller = nullptr;
  if (TWindowImpl* impl = WindowImpl(Window)) impl->SyncScrollBars(nullptr);
}

void TScroller::SetUnits(int TheXUnit, int TheYUnit) {
  XUnit = std::max(1, TheXUnit);
  YUnit = std::max(1, TheYUnit);
  SetPageSize();
}

void TScroller::SetPageSize() {
  RECT client;
  if (Window && GetClientRect(Window->HWindow, &client)) {
    // A client bottom of 300 with a YUnit of 16 gives a page of 18 whole units; a window lower
    // than one unit still gets 1.
    YPage = std::max(1, client.bottom / YUnit);
  }
  SetSBarRange();
}

void TScroller::SetRange(long TheXRange, long TheYRange) {
  XRange = std::max(0L, TheXRange);
  YRange = std::max(0L, TheYRange);
  SetSBarRange();
  // Scrolling to the current position pulls it into the new ranges: at 50 with a range of 20 it
  // moves to 20.
  ScrollTo(XPos, YPos);
}

void TScroller::ScrollTo(long X, long Y) {
  const long x = std::clamp(X, 0L, XRange);
  const long y = std::clamp(Y, 0L, YRange);
  if (x == XPos && y == YPos) return;
  XPos = x;
  YPos = y;
  SetSBarRange();
  if (Window && Window->HWindow) {
    InvalidateRect(Window->HWindow, nullptr, true);
    UpdateWindow(Window->HWindow);
  }
}

void TScroller::SetSBarRange() {
  // Only the window's current scroller may set its bars.
  if (TWindowImpl* impl = WindowImpl(Window); impl && Window->Scroller == this) impl->SyncScrollBars(this);
}

}  // namespace quorel
