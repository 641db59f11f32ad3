// Window messages: their numbers, the record a handler receives, and the small geometry
// records that travel with them. Plain C++ only.
#pragma once

#include "platform/windef.h"

struct POINT {
  int x = 0;
  int y = 0;
};

struct SIZE {
  int cx = 0;
  int cy = 0;
};

// A rectangle from (left, top) up to but not including (right, bottom).
struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Message numbers that the framework produces or understands.
constexpr UINT WM_SIZE = 0x0005;           // WParam: SIZE_ code; LParam: client width (low), height (high)
constexpr UINT WM_SETFOCUS = 0x0007;       // the window got the keyboard focus
constexpr UINT WM_KILLFOCUS = 0x0008;      // the window lost the keyboard focus
constexpr UINT WM_CLOSE = 0x0010;          // the user asks to close a top-level window
constexpr UINT WM_GETMINMAXINFO = 0x0024;  // Record: a MINMAXINFO filled with the defaults
constexpr UINT WM_KEYDOWN = 0x0100;        // WParam: the VK_ code; LParam: MK_SHIFT and MK_CONTROL held
constexpr UINT WM_COMMAND = 0x0111;        // WParam: the menu command id (handlers bound by id get it)
constexpr UINT WM_LBUTTONDOWN = 0x0201;    // WParam: MK_ keys; LParam: x (low), y (high) in the client area
constexpr UINT WM_LBUTTONUP = 0x0202;      // as WM_LBUTTONDOWN
constexpr UINT WM_RBUTTONDOWN = 0x0204;    // as WM_LBUTTONDOWN
constexpr UINT WM_DROPFILES = 0x0233;      // WParam: the drop handle (HDROP); LParam: 0
constexpr UINT WM_USER = 0x0400;           // the first private message number

// WM_SIZE's WParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// Mouse messages' WParam: the buttons and keys held down.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// Virtual key codes of WM_KEYDOWN. Only a window with a handler bound to WM_KEYDOWN takes the
// keyboard focus (by a click or Tab) and hears keys; a key that is a menu shortcut goes to the
// menu instead.
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;  // Page Up
constexpr WPARAM VK_NEXT = 0x22;   // Page Down
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_DELETE = 0x2E;

// The size limits of a top-level window, in pixels of the whole window (menu bar included).
// WM_GETMINMAXINFO hands it out filled with the defaults; a handler changes what it needs.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;       // size when maximised
  POINT ptMaxPosition;   // position when maximised
  POINT ptMinTrackSize;  // smallest size the user can give it
  POINT ptMaxTrackSize;  // largest size the user can give it
};

// What a message handler receives. Result is what SendMessage returns (0 unless set).
struct TMessage {
  HWND Receiver = nullptr;
  UINT Message = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  long Result = 0;
  // For a message whose parameter is a record (WM_GETMINMAXINFO: a MINMAXINFO), the
  // record's address, which does not fit the 32 bits of LParam; null otherwise.
  void* Record = nullptr;
};
