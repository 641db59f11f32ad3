// Operations on windows by handle. A handle that names no framework window is refused
// (false, 0 or null, and nothing happens). Plain C++ only.
#pragma once

#include "platform/geometry.h"
#include "platform/postmessage.h"

#include <string>
#include <vector>

namespace quorel {

// Marks `rect` (the whole client area when null) for repainting; with `erase`, it is
// filled with the class background before Paint. The paint happens when the event loop
// next runs, or at once with UpdateWindow.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
// Paints what is marked for repainting now, before returning.
bool UpdateWindow(HWND window);
// Moves and sizes a window (client coordinates of the parent for a child window; the whole
// window, menu bar included, for a top-level one). WM_SIZE follows when the client size
// changed; with `repaint` the whole window is repainted.
bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint);
bool GetClientRect(HWND window, RECT* rect);  // left and top are 0
// Gives the keyboard focus to the window (one with a WM_KEYDOWN handler); the previous holder
// hears WM_KILLFOCUS, this one WM_SETFOCUS, once its top-level window is active.
bool SetFocus(HWND window);
// The window that holds the keyboard focus, or null.
HWND GetFocus();
// Shows or clears the check mark of the menu item with this command in the window's menu
// bar; false when there is no such item.
bool CheckMenuItem(HWND window, UINT commandId, bool checked);
// Whether that item shows a check mark.
bool IsMenuItemChecked(HWND window, UINT commandId);
// Makes the item (and its shortcut) able to act, or greys it out; false when there is no such item.
bool EnableMenuItem(HWND window, UINT commandId, bool enabled);
bool IsMenuItemEnabled(HWND window, UINT commandId);
// A menu that opens at the client point (x, y) of the window (at the pointer for (-1, -1)),
// with these items (Command 0 is a separator); the one the user chooses is sent to the window
// as WM_COMMAND. Returns at once; the menu closes when an item is chosen or the user looks away.
struct TPopupMenuItem {
  std::string Text;  // "&" marks the access key
  UINT Command = 0;
  bool Enabled = true;
};
bool TrackPopupMenu(HWND window, const std::vector<TPopupMenuItem>& items, int x, int y);
// The title of a top-level window.
bool SetWindowText(HWND window, const char* text);
// The pointer's shape over the window's client area.
enum class TCursor { Arrow, SizeWE };
bool SetWindowCursor(HWND window, TCursor cursor);
// Opens the folder in the desktop's file manager; false when nothing could open it.
bool OpenFolder(const std::string& path);
// Hands a message to the window's handler at once.
void SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Ends the application's message loop with `exitCode` as its status.
void PostQuitMessage(int exitCode);
// Brings a top-level window to the front: shown again when minimised or hidden, raised and
// given the focus (as far as the desktop lets a program take it).
bool SetForegroundWindow(HWND window);

}  // namespace quorel
