// Files dragged from the file manager. A window that accepts files gets WM_DROPFILES with
// a drop handle in WParam; the handle holds the local paths of the dropped files (UTF-8)
// until DragFinish releases it. Plain C++ only.
#pragma once

#include "platform/postmessage.h"

#include <string>
#include <vector>

namespace quorel {

typedef WPARAM HDROP;  // 16 bits, so that it travels in WParam; 0 is never a handle

// Turns acceptance of dropped files on or off for `window`. A drop on a window that does
// not accept files goes to the nearest enclosing window that does, as with any file manager.
void DragAcceptFiles(HWND window, bool accept);

// With `index` 0xFFFF (or above): the number of files. Otherwise, with a null `buffer`:
// the length in bytes of name `index`, without the terminator; with a buffer of `size`
// bytes: copies as much of the name as fits with a terminator, and returns the bytes
// copied. 0 for a handle or index that does not exist.
constexpr UINT DRAG_QUERY_COUNT = 0xFFFF;
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);

// Releases the handle; it names nothing afterwards.
void DragFinish(HDROP drop);

// Hands `paths` to `window` as a drop from the file manager would reach it: posts `message`
// with a new drop handle of them in WParam and `lParam`. The receiver ends it with DragFinish.
// False when nothing was posted (no handle free, or the window is gone).
bool PostDrop(HWND window, UINT message, std::vector<std::string> paths, LPARAM lParam);

}  // namespace quorel
