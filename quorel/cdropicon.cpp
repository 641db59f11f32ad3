#include "cdropicon.h"

#include "platform/application.h"
#include "platform/drop.h"
#include "platform/windowops.h"

namespace quorel {

CDropIcon::CDropIcon(TWindow* parent, int AnId, short ADropId, int rBitmap, int X, int Y)
    : TControl(parent, AnId, "", X, Y, 1, 1), DropId(ADropId) {
  const TApplication* application = GetApplicationObject();
  hBitmap = LoadBitmap(application ? application->hInstance : GetModuleInstance(), rBitmap);
  if (hBitmap) GetObject(hBitmap, sizeof Icon, &Icon);
  BindMessage(WM_DROPFILES, &CDropIcon::WMDropFiles);
  BindMessage(WM_DROPHOVER, &CDropIcon::WMDropHover);
  BindMessage(WM_LBUTTONDOWN, &CDropIcon::WMLButtonDown);
  BindMessage(WM_KEYDOWN, &CDropIcon::WMKeyDown);
  BindMessage(WM_SETFOCUS, &CDropIcon::WMSetFocus);
  BindMessage(WM_KILLFOCUS, &CDropIcon::WMKillFocus);
}

CDropIcon::~CDropIcon() {
  if (hBitmap) DeleteObject(hBitmap);
}

void CDropIcon::SetupWindow() {
  TControl::SetupWindow();
  MoveWindow(HWindow, Attr.X, Attr.Y, Icon.bmWidth, Icon.bmHeight, true);
  if (DropId != 0) DragAcceptFiles(HWindow, true);
}

void CDropIcon::ShutDownWindow() {
  if (DropId != 0) DragAcceptFiles(HWindow, false);
  TControl::ShutDownWindow();
}

namespace {
constexpr int LitFrameWidth = 2;  // the highlight's frame around a lit icon
constexpr int FocusInset = 3;     // the focus frame lies this far inside the edge
}  // namespace

void CDropIcon::Paint(HDC dc, PAINTSTRUCT&) {
  if (hBitmap) {
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP previous = SelectObject(memory, hBitmap);
    BitBlt(dc, 0, 0, Icon.bmWidth, Icon.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
  }
  const int w = Icon.bmWidth, h = Icon.bmHeight;
  if (Lit) {
    HBRUSH highlight = GetSysColorBrush(COLOR_HIGHLIGHT);
    const RECT edges[] = {{0, 0, w, LitFrameWidth},
                          {0, h - LitFrameWidth, w, h},
                          {0, LitFrameWidth, LitFrameWidth, h - LitFrameWidth},
                          {w - LitFrameWidth, LitFrameWidth, w, h - LitFrameWidth}};
    for (const RECT& edge : edges) FillRect(dc, &edge, highlight);
  }
  if (Focused) {
    const RECT frame{FocusInset, FocusInset, w - FocusInset, h - FocusInset};
    DrawFocusRect(dc, &frame);
  }
}

void CDropIcon::WMDropHover(TMessage& msg) {
  Lit = msg.WParam != 0;
  InvalidateRect(HWindow, nullptr, true);
  UpdateWindow(HWindow);
}

void CDropIcon::WMLButtonDown(TMessage&) { Press(); }

void CDropIcon::WMKeyDown(TMessage& msg) {
  if (msg.WParam == VK_RETURN || msg.WParam == VK_SPACE) Press();
}

void CDropIcon::WMSetFocus(TMessage&) {
  Focused = true;
  InvalidateRect(HWindow, nullptr, true);
}

void CDropIcon::WMKillFocus(TMessage&) {
  Focused = false;
  InvalidateRect(HWindow, nullptr, true);
}

void CDropIcon::Press() {
  // Posted: the dialog it opens runs its own loop, which must not run inside the click.
  if (Command != 0 && Parent) PostMessage(Parent->HWindow, WM_COMMAND, WPARAM(Command), 0);
}

TAccessibleRole CDropIcon::AccessibleRole() { return TAccessibleRole::Button; }

std::string CDropIcon::AccessibleName() { return Name; }

std::string CDropIcon::AccessibleDescription() { return ToolTip; }

void CDropIcon::AccessiblePress() { Press(); }

void CDropIcon::WMDropFiles(TMessage& msg) {
  // The low word is replaced; the high word goes on as it came.
  const LPARAM passed = MAKELONG(static_cast<WORD>(DropId), HIWORD(msg.LParam));
  // The parent reads and finishes the drop; when it cannot be told, the drop ends here.
  if (!Parent || !PostMessage(Parent->HWindow, UM_DROPINTOICON, msg.WParam, passed)) DragFinish(msg.WParam);
}

std::string CDropIcon::ToolTipAt(int, int) { return ToolTip; }

}  // namespace quorel
