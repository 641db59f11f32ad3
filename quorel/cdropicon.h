// A drop icon: a small child window that shows one picture and hands files dropped on it
// to its parent window, with its own job code. It is lit while files it takes are dragged
// over it, and it is a button too: a click, Enter or Space (or assistive technology) sends its
// command to the parent, the menu command of its job.
#pragma once

#include "platform/drawing.h"
#include "platform/message.h"
#include "platform/window.h"

#include <string>

namespace quorel {

// The private message by which the drop icons and the info panel hand a drop to the main
// window: WParam the drop handle, the low word of LParam the job code for the files.
constexpr UINT UM_DROPINTOICON = WM_USER;

class CDropIcon : public TControl {
public:
  // ADropId is the job code passed on with every drop; 0 makes an icon that accepts none.
  // rBitmap is the number of the picture resource, shown unscaled.
  CDropIcon(TWindow* parent, int AnId, short ADropId, int rBitmap, int X, int Y);
  ~CDropIcon() override;

  void ShutDownWindow() override;
  void SetupWindow() override;
  void Paint(HDC dc, PAINTSTRUCT& ps) override;
  void WMDropFiles(TMessage& msg);
  void WMDropHover(TMessage& msg);
  void WMLButtonDown(TMessage& msg);
  void WMKeyDown(TMessage& msg);
  void WMSetFocus(TMessage& msg);
  void WMKillFocus(TMessage& msg);
  // What the icon does, shown while the pointer rests on it.
  std::string ToolTipAt(int x, int y) override;

  // A button named by what it does, its tooltip as its description.
  TAccessibleRole AccessibleRole() override;
  std::string AccessibleName() override;
  std::string AccessibleDescription() override;
  void AccessiblePress() override;
  // Posts Command to the parent (nothing when it is 0).
  void Press();

  BITMAP Icon{};              // the picture's description; its width and height size the icon
  HBITMAP hBitmap = nullptr;  // the picture, owned
  short DropId;
  std::string ToolTip;
  std::string Name;      // what it does, in a few words
  unsigned Command = 0;  // the menu command that pressing it sends to the parent
  bool Lit = false;      // files it takes are being dragged over it
  bool Focused = false;  // it has the keyboard focus
};

}  // namespace quorel
