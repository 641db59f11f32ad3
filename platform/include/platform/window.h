// Window objects: TWindow and its child controls TControl. Each framework window has a
// platform window (HWindow) from Create to Destroy, shown by a toolkit widget that the
// layer keeps to itself; the window keeps its own image of its client area, into which
// painting, GetDC drawing and erasing all go. Plain C++ only.
//
// Events of the platform window become numbered messages (message.h) handed to the
// handler bound to their number (BindMessage), menu commands are handed to the handler
// bound to their id (BindCommand); a number nothing is bound to gets the framework's
// default processing: WM_SIZE runs WMSize, a drop is released, CM_EXIT closes the main window,
// anything else is ignored. Messages posted to HWindow arrive the same way.
#pragma once

#include "platform/accessible.h"
#include "platform/drawing.h"
#include "platform/message.h"
#include "platform/msgtarget.h"
#include "platform/resource.h"
#include "platform/postmessage.h"

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace quorel {

class TScroller;
class TWindowImpl;

// Window style (TWindowAttr::Style): a scroller made while it is set has a vertical bar.
constexpr DWORD WS_VSCROLL = 0x00200000;

// Class styles (WNDCLASS::style): repaint the whole window when its width or height changes.
// Without them only the area a resize uncovers is repainted.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
// Class style: a second press soon after the first is WM_LBUTTONDBLCLK.
constexpr UINT CS_DBLCLKS = 0x0008;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// TWindow::Show: a top-level window at its normal size, or as it is.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// The framework's own menu command: closes the application's main window.
constexpr UINT CM_EXIT = 24340;

// Where and how a window is made. X and Y are relative to the parent's client area (to the
// screen for a top-level window); W and H are the whole window, menu bar and scroll bars
// included. All four follow later moves and resizes.
struct TWindowAttr {
  DWORD Style = 0;
  int X = CW_USEDEFAULT;
  int Y = CW_USEDEFAULT;
  int W = CW_USEDEFAULT;
  int H = CW_USEDEFAULT;
  int Id = 0;
};

// A window class: how every window of the class looks.
// Erasing fills with the window colour (GetSysColor(COLOR_WINDOW)).
struct WNDCLASS {
  UINT style = 0;
  HICON hIcon = nullptr;  // the top-level window's icon
};

// What Paint receives. The context is clipped to rcPaint, in client coordinates; with a
// scroller the origin has already been moved by the scroll position, and rcPaint is in
// those moved coordinates.
struct PAINTSTRUCT {
  RECT rcPaint;
};

class TWindow : public TMessageTarget {
public:
  // A window with no parent is a top-level window with a title bar and a resizable frame; one
  // with a parent is a child in the parent's client area, shown once it is made, and is listed
  // among the parent's children, which the parent's SetupWindow creates.
  TWindow(TWindow* AParent, const char* ATitle);
  ~TWindow() override;  // destroys the platform window first, then the remaining children

  TWindowAttr Attr;
  HWND HWindow = nullptr;  // the platform window; null before Create and after Destroy
  TWindow* Parent;
  std::string Title;
  TScroller* Scroller = nullptr;  // owned; deleted with the window
  int Status = 0;                 // 0, or an EM_ code when making the window failed

  // Makes the platform window from Attr and the window class, then calls SetupWindow.
  // A child needs its parent's platform window. Returns false (and sets Status) on failure.
  bool Create();
  // Shows the platform window (SW_ codes).
  void Show(int cmdShow);

  // Runs once the platform window exists; the base version creates the children.
  virtual void SetupWindow();
  // Destroys the platform window, then the object.
  virtual void ShutDownWindow();
  // Destroys the platform window and those of the children (the child objects stay).
  // Destroying the application's main window ends the message loop.
  virtual void Destroy();
  virtual const char* GetClassName();
  // The default class: redraw on any size change, the standard application icon.
  virtual void GetWindowClass(WNDCLASS& AWndClass);
  // Draws the client area into the window's image. The base version draws nothing.
  virtual void Paint(HDC PaintDC, PAINTSTRUCT& PaintInfo);
  // The tooltip for the client point (x, y): shown while the pointer rests there; an empty
  // text shows none. The base version has none.
  virtual std::string ToolTipAt(int x, int y);
  // What assistive technology is told of the window (accessible.h). The base: a top-level
  // window is a Frame, a child a Pane; the name is the title, the description empty.
  virtual TAccessibleRole AccessibleRole();
  virtual std::string AccessibleName();
  virtual std::string AccessibleDescription();
  // A Table's contents as they stand. The base version leaves `table` empty.
  virtual void AccessibleContents(TAccessibleTable& table);
  // Assistive technology marks (or unmarks) row `row` of a Table. The base does nothing.
  virtual void AccessibleSelectRow(int row, bool selected);
  // Assistive technology presses a Button. The base does nothing.
  virtual void AccessiblePress();
  // The close path: ShutDownWindow.
  // Whether the window may close now (the user closes it, or CM_EXIT); the base says yes.
  // A window that asks the user first answers here.
  virtual bool CanClose();
  // The close path: ShutDownWindow, when CanClose agrees.
  void CloseWindow();
  // Gives the window the menu resource `menuId`; false when there is no such menu.
  bool AssignMenu(int menuId);

  const std::vector<TWindow*>& Children() const { return children; }

  // Handler binding. Called by a derived class W (usually in its constructor) with its own
  // member functions; a later binding of the same number replaces the earlier one.
  template <class W>
  void BindMessage(UINT message, void (W::*handler)(TMessage&)) {
    static_assert(std::is_base_of_v<TWindow, W>);
    W* self = static_cast<W*>(this);
    messageHandlers[message] = [self, handler](TMessage& msg) { (self->*handler)(msg); };
  }
  template <class W>
  void BindCommand(UINT commandId, void (W::*handler)(TMessage&)) {
    static_assert(std::is_base_of_v<TWindow, W>);
    W* self = static_cast<W*>(this);
    commandHandlers[commandId] = [self, handler](TMessage& msg) { (self->*handler)(msg); };
  }

  // The base handling of WM_SIZE: the scroller's page follows the new client size.
  // A handler bound to WM_SIZE calls it first.
  void WMSize(TMessage& msg);

  void ReceivePostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
  friend class TWindowImpl;
  friend TWindowImpl* WindowImpl(const TWindow* window);
  // Hands `msg` to its handler. WM_COMMAND goes to the handler bound to the command id in
  // WParam; a number nothing is bound to gets the default processing: WM_SIZE runs WMSize,
  // WM_DROPFILES releases the drop, the close of a top-level window closes it, CM_EXIT closes
  // the application's main window. The handler may destroy the window: touch nothing of it
  // afterwards.
  void Dispatch(TMessage& msg);
  void DefaultProcessing(TMessage& msg);
  // Whether a handler is bound to the message number.
  bool HandlesMessage(UINT message) const { return messageHandlers.count(message) != 0; }
  TWindowImpl* impl = nullptr;
  int menuId = 0;
  std::vector<TWindow*> children;
  std::map<UINT, std::function<void(TMessage&)>> messageHandlers;
  std::map<UINT, std::function<void(TMessage&)>> commandHandlers;
};

// A child control: a child window with an id, placed at (X, Y) with W by H pixels, visible
// and in the tab group of its parent.
class TControl : public TWindow {
public:
  TControl(TWindow* AParent, int AnId, const char* ATitle, int X, int Y, int W, int H);
};

// Status codes of windows and the application.
constexpr int EM_INVALIDCHILD = -1;
constexpr int EM_INVALIDMAINWINDOW = -3;

}  // namespace quorel
