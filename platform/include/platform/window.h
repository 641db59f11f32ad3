// Window objects: TWindow and its child controls TControl. Each framework window has a
// platform window (HWindow) from Create to Destroy, shown by a toolkit widget that the
// layer keeps to itself; the window keeps its own image of its client area, into which
// painting, GetDC drawing and erasing all go. Plain C++ only.
//
// Events of the platform window become numbered messages (message.h) handed to the
// handler bound to their number (BindMessage), menu commands are handed to the handler
// bound to their id (BindCommand); a number nothing is bound to gets the default
// processing (DefWndProc, DefCommandProc). Messages posted to HWindow arrive the same way.
#pragma once

#include "platform/gdi.h"
#include "platform/message.h"
#include "platform/msgtarget.h"
#include "platform/resource.h"
#include "platform/windef.h"

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

class TScroller;
class TWindowImpl;

// Window styles (TWindowAttr::Style).
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;  // a scroller made while this is set has a vertical bar
constexpr DWORD WS_HSCROLL = 0x00100000;  // likewise, horizontal
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Class styles (WNDCLASS::style): repaint the whole window when its width or height changes.
// Without them only the area a resize uncovers is repainted.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow and TWindow::Show.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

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
struct WNDCLASS {
  UINT style = 0;
  HICON hIcon = nullptr;  // the top-level window's icon
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;  // what erasing fills with
  const char* lpszClassName = nullptr;
};

// What Paint receives. The context is clipped to rcPaint, in client coordinates; with a
// scroller the origin has already been moved by the scroll position, and rcPaint is in
// those moved coordinates.
struct PAINTSTRUCT {
  HDC hdc = nullptr;
  bool fErase = false;  // the area was erased before Paint
  RECT rcPaint;
};

class TWindow : public TMessageTarget {
public:
  // A window with no parent is a top-level window (style WS_OVERLAPPEDWINDOW); one with a
  // parent is a child in the parent's client area (WS_CHILD | WS_VISIBLE) and is listed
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
  // Shows or hides the platform window (SW_ codes).
  void Show(int cmdShow);

  // Runs once the platform window exists; the base version creates the children.
  virtual void SetupWindow();
  // Destroys the platform window, then the object.
  virtual void ShutDownWindow();
  // Destroys the platform window and those of the children (the child objects stay).
  // Destroying the application's main window ends the message loop.
  virtual void Destroy();
  virtual const char* GetClassName();
  // The default class: redraw on any size change, the arrow cursor, the window colour
  // (white) as background, the standard application icon.
  virtual void GetWindowClass(WNDCLASS& AWndClass);
  // Draws the client area into the window's image. The base version draws nothing.
  virtual void Paint(HDC PaintDC, PAINTSTRUCT& PaintInfo);
  // The tooltip for the client point (x, y): shown while the pointer rests there; an empty
  // text shows none. The base version has none.
  virtual std::string ToolTipAt(int x, int y);
  // Whether the window may close now. The base version asks every child.
  virtual bool CanClose();
  // The close path: if CanClose, ShutDownWindow.
  void CloseWindow();
  // Gives the window the menu resource `menuId`; false when there is no such menu.
  bool AssignMenu(int menuId);
  void SetCaption(const char* title);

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

  // Hands `msg` to its handler. WM_COMMAND goes to the handler bound to the command id in
  // WParam. The handler may destroy the window: touch nothing of it afterwards.
  void Dispatch(TMessage& msg);
  // Default processing: WM_SIZE runs WMSize; WM_DROPFILES releases the drop; WM_CLOSE
  // closes the window; everything else is ignored.
  virtual void DefWndProc(TMessage& msg);
  // CM_EXIT closes the application's main window; other commands are ignored.
  virtual void DefCommandProc(TMessage& msg);
  // The base handling of WM_SIZE: the scroller's page follows the new client size.
  // A handler bound to WM_SIZE calls it first.
  void WMSize(TMessage& msg);

  void ReceivePostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Whether a handler is bound to the message number.
  bool HandlesMessage(UINT message) const { return messageHandlers.count(message) != 0; }

  // The layer's own state of the platform window; null while there is none.
  TWindowImpl* Impl() const { return impl; }

private:
  friend class TWindowImpl;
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
constexpr int EM_INVALIDCLIENT = -2;
constexpr int EM_INVALIDMAINWINDOW = -3;
constexpr int EM_INVALIDWINDOW = -5;
