// The window handle and the integer types of message parameters: what code below the window
// framework needs to name a notice's target. Header-only; plain C++.
#pragma once

#include <cstdint>

namespace quorel {

typedef unsigned int UINT;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::uint16_t WPARAM;  // 16 bits, as the program's handlers expect
typedef std::uint32_t LPARAM;  // 32 bits: low word and high word

// A handle names something that can receive posted messages: a window, or a bare
// message target. It stays valid until its owner is destroyed; messages posted to a
// handle whose owner is gone are dropped.
struct HWND__;
typedef HWND__* HWND;

}  // namespace quorel
