// Private to the platform layer: making drop handles.
#pragma once

#include "platform/drop.h"

#include <string>
#include <vector>

namespace quorel {

// A new handle for the dropped files, or 0 when every handle is in use.
HDROP MakeDrop(std::vector<std::string> paths);

}  // namespace quorel
