// Seams for tests: a window's image, and real toolkit events delivered to a window as the
// user or a file manager would cause them. Plain C++ only.
#pragma once

#include "platform/postmessage.h"
#include "platform/windowops.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorel {

// A window's client-area image as it stands (call UpdateWindow first for pending paints).
struct TWindowImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;  // 0xAARRGGBB, row by row from the top

  std::uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};
// In logical pixels: one pixel (the top-left one) of each that the screen's scale makes.
bool GetWindowImage(HWND window, TWindowImage& image);
// Every pixel as the screen shows it, and the device pixel ratio (2 on a screen scaled by 2).
bool GetWindowDeviceImage(HWND window, TWindowImage& image, double& ratio);

// The user resizes a top-level window to `width` by `height` (the whole window, menu bar
// included), or the program resizes a child window. Returns once the resize has been
// handled; the window's size limits apply as they would to a user's drag.
bool SimulateResize(HWND window, int width, int height);
// A click (press and release) of the left or right button at (x, y) of the client area of
// `window`, given to the top-level window, which hands it to whatever lies there.
bool SimulateClick(HWND window, int x, int y, bool rightButton = false);
// A file manager drags the local files `paths` over (x, y) of the client area of `window`
// and drops them there: drag-enter, drag-move and drop events with the files' URLs, given
// to the top-level window. Returns whether the drop was accepted.
bool SimulateFileDrop(HWND window, int x, int y, const std::vector<std::string>& paths);
// The same drag, held over (x, y) without a drop; true when it would be accepted there.
bool SimulateFileDragOver(HWND window, int x, int y, const std::vector<std::string>& paths);
// The drag held over `window`'s top-level window leaves it.
bool SimulateDragLeave(HWND window);
// The user, with `window`'s top-level window active, presses and releases a key: `key` a VK_
// code, `keys` MK_SHIFT, MK_CONTROL when held (a digit or letter: its character, '1', 'Q'). It goes where
// typing goes: a menu shortcut first, else the window with the keyboard focus.
bool SimulateKey(HWND window, WPARAM key, WPARAM keys = 0);
// A click as SimulateClick with Shift or Ctrl held (MK_SHIFT, MK_CONTROL in `keys`).
bool SimulateClickWithKeys(HWND window, int x, int y, WPARAM keys);
// A double click of the left button at (x, y), as the toolkit reports one.
bool SimulateDoubleClick(HWND window, int x, int y);
// The left button pressed at (x0, y0), moved with it held to (x1, y1) and released there.
bool SimulateDrag(HWND window, int x0, int y0, int x1, int y1);
// The items of the menu TrackPopupMenu shows (Command 0: a separator); empty when none shows.
std::vector<TPopupMenuItem> ShownPopupMenuItems();
// The user chooses the item with this command in that menu; false when none shows, there is
// no such item or it is greyed out.
bool ChoosePopupMenuItem(unsigned commandId);
// Opens folders in place of the desktop's file manager (null: the desktop's again).
void SetFolderOpener(bool (*opener)(const std::string& path));
// The pointer rests at (x, y) of the client area of `window`: the text of the tooltip that
// shows then, or "" for none.
std::string SimulateToolTip(HWND window, int x, int y);
// The user chooses the menu item with this command id in the window's menu bar.
bool SimulateMenuCommand(HWND window, unsigned commandId);
// The texts of the window's menu bar as shown (the menus' titles and their items, in order,
// access-key marks included), for checking what language the window speaks.
std::vector<std::string> GetMenuTexts(HWND window);
// A command of the window's menu bar as the user sees it.
struct TMenuItemState {
  bool Exists = false;
  std::string Text;      // with its "&"
  std::string Shortcut;  // "Ctrl+Q", "" for none
  bool Enabled = false;
  bool Checked = false;
  bool Radio = false;  // one of a radio group
};
TMenuItemState MenuItemState(HWND window, unsigned commandId);
// The title bar's text of a top-level window.
std::string WindowTitle(HWND window);
// The user closes the top-level window (its title bar's close button).
bool SimulateClose(HWND window);
// Runs the event loop until nothing waits: posted messages, paints, deferred deletions.
void ProcessPendingEvents();

// Called with the window each time the toolkit has drawn the window's image into what it
// shows on the screen (a paint event of the window); null (the default) for none. For
// measurements such as the time from start-up to the first paint.
using TPaintObserver = void (*)(HWND window);
void SetPaintObserver(TPaintObserver observer);

}  // namespace quorel
