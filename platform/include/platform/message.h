// Window messages: their numbers and the record a handler receives. Plain C++ only.
#pragma once

#include "platform/geometry.h"
#include "platform/postmessage.h"

namespace quorel {

// Message numbers that the framework produces or understands.
constexpr UINT WM_SIZE = 0x0005;           // WParam: SIZE_RESTORED, or another value when minimised;
                                           // LParam: client width (low), height (high)
constexpr UINT WM_SETFOCUS = 0x0007;       // the window got the keyboard focus
constexpr UINT WM_KILLFOCUS = 0x0008;      // the window lost the keyboard focus
constexpr UINT WM_GETMINMAXINFO = 0x0024;  // Record: a MINMAXINFO filled with the defaults
constexpr UINT WM_KEYDOWN = 0x0100;        // WParam: the VK_ code; LParam: MK_SHIFT when held
constexpr UINT WM_COMMAND = 0x0111;        // WParam: the menu command id (handlers bound by id get it)
constexpr UINT WM_LBUTTONDOWN =
    0x0201;  // WParam: MK_SHIFT when held; LParam: x (low), y (high) in the client area
constexpr UINT WM_LBUTTONUP = 0x0202;      // as WM_LBUTTONDOWN
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;  // the second press of a double click, for a class with
                                           // CS_DBLCLKS (else it is a WM_LBUTTONDOWN); as WM_LBUTTONDOWN
constexpr UINT WM_MOUSEMOVE = 0x0200;  // while the left button is held; WParam MK_LBUTTON; as WM_LBUTTONDOWN
constexpr UINT WM_CONTEXTMENU = 0x007B;  // the right button or the menu key; LParam: x (low), y (high)
                                         // in the client area (-1, -1 from the keyboard)
constexpr UINT WM_INITMENU = 0x0116;     // a menu of the window's menu bar is about to open
constexpr UINT WM_DROPFILES = 0x0233;    // WParam: the drop handle (HDROP); LParam: 0
constexpr UINT WM_DROPHOVER = 0x0234;    // WParam: 1 when files that the window takes are dragged
                                         // over it, 0 when they leave or are dropped
constexpr UINT WM_USER = 0x0400;         // the first private message number

// WM_SIZE's WParam of a window that is not minimised.
constexpr WPARAM SIZE_RESTORED = 0;

// The Shift key held, in WM_LBUTTONDOWN's WParam and WM_KEYDOWN's LParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;  // the Ctrl key held, as MK_SHIFT

// Virtual key codes of WM_KEYDOWN. Only a window with a handler bound to WM_KEYDOWN takes the
// keyboard focus (by a click or Tab) and hears keys; a key that is a menu shortcut goes to the
// menu instead. Other keys have no code: the window does not hear them.
constexpr WPARAM VK_RETURN = 0x0D;  // Return or Enter
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;  // Page Up
constexpr WPARAM VK_NEXT = 0x22;   // Page Down
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_DELETE = 0x2E;

// The size limit of a top-level window, in pixels of the whole window (menu bar included).
// WM_GETMINMAXINFO hands it out filled with the default; a handler changes it.
struct MINMAXINFO {
  POINT ptMinTrackSize;  // smallest size the user can give it
};

// What a message handler receives.
struct TMessage {
  UINT Message = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  // For a message whose parameter is a record (WM_GETMINMAXINFO: a MINMAXINFO), the
  // record's address, which does not fit the 32 bits of LParam; null otherwise.
  void* Record = nullptr;
};

}  // namespace quorel
