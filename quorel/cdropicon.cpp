/*
 * Shows a bitmap as a child window and posts each drop on to the parent. The constructor loads the
 * picture but leaves the window 1 by 1; SetupWindow, once there is a handle, gives it the
 * picture's size and switches on drops. ShutDownWindow switches them off before the handle goes.
 */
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

void CDropIcon::Paint(HDC dc, PAINTSTRUCT&) {
  if (!hBitmap) return;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP previous = SelectObject(memory, hBitmap);
  BitBlt(dc, 0, 0, Icon.bmWidth, Icon.bmHeight, memory, 0, 0, SRCCOPY);
  // The bitmap must leave the memory context before that is deleted: later paints use it again.
  SelectObject(memory, previous);
  DeleteDC(memory);
}

void CDropIcon::WMDropFiles(TMessage& msg) {
  // The low word is replaced; the high word goes on as it came.
  const LPARAM passed = MAKELONG(static_cast<WORD>(DropId), HIWORD(msg.LParam));
  // The parent reads and finishes the drop; when it cannot be told, the drop ends here.
  if (!Parent || !PostMessage(Parent->HWindow, UM_DROPINTOICON, msg.WParam, passed)) DragFinish(msg.WParam);
}

std::string CDropIcon::ToolTipAt(int, int) { return ToolTip; }

}  // namespace quorel
