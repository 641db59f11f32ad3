// Whether the toolkit will find a display to open windows on. Asked before the application
// object is made, because the toolkit ends the process when it has none. Plain C++ only.
#pragma once

#include <string>

namespace quorel {

// True when the windowing platform the toolkit will use (QT_QPA_PLATFORM, else an X display
// or a Wayland compositor) can be reached; otherwise false with `reason` set to one line.
bool DisplayAvailable(std::string& reason);

}  // namespace quorel
