// Drop handles: small numbers, each naming the list of files of one drop until DragFinish.
#include "platform/drop.h"

#include "windowimpl_p.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "drop_p.h"

namespace quorel {

namespace {

// Stores each list of dropped paths under a small number, so that a window message can carry the
// number in place of the list. MakeDrop stores, DragQueryFile reads and DragFinish erases. Until
// DragFinish is called, the list stays and its number is taken.
constexpr UINT MaxDropHandle = 0xFFFF;

std::unordered_map<HDROP, std::vector<std::string>>& Drops() {
  static std::unordered_map<HDROP, std::vector<std::string>> drops;
  return drops;
}

HDROP lastHandle = 0;

}  // namespace

HDROP MakeDrop(std::vector<std::string> paths) {
  if (Drops().size() >= MaxDropHandle) return 0;
  // Counts from 1 to 65535 and then starts at 1 again, so 0 stays free to mean failure. The size
  // check above guarantees a free number, without which this loop would not end.
  do lastHandle = static_cast<HDROP>(lastHandle % MaxDropHandle + 1);
  while (Drops().count(lastHandle));
  Drops().emplace(lastHandle, std::move(paths));
  return lastHandle;
}

bool PostDrop(HWND window, UINT message, std::vector<std::string> paths, LPARAM lParam) {
  const HDROP drop = MakeDrop(std::move(paths));
  if (drop == 0) return false;
  if (PostMessage(window, message, drop, lParam)) return true;
  // No message went out, so no receiver will free the list.
  DragFinish(drop);
  return false;
}

void DragAcceptFiles(HWND window, bool accept) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (impl && impl->canvas) impl->canvas->setAcceptDrops(accept);
}

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
  auto found = Drops().find(drop);
  if (found == Drops().end()) return 0;
  const std::vector<std::string>& names = found->second;
  if (index >= DRAG_QUERY_COUNT) return static_cast<UINT>(names.size());
  if (index >= names.size()) return 0;
  const std::string& name = names[index];
  if (!buffer) return static_cast<UINT>(name.size());
  if (size == 0) return 0;
  const size_t copied = std::min<size_t>(name.size(), size - 1);
  std::memcpy(buffer, name.data(), copied);
  buffer[copied] = '\0';
  return static_cast<UINT>(copied);
}

void DragFinish(HDROP drop) { Drops().erase(drop); }

}  // namespace quorel
