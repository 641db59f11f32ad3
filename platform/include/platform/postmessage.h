// The framework's basic types: window handles, message parameters, and posting a message.
// Plain C++ only; no toolkit type appears here.
#pragma once

#include "media/handles.h"

namespace quorel {

inline WORD LOWORD(LPARAM l) { return static_cast<WORD>(l & 0xFFFF); }
inline WORD HIWORD(LPARAM l) { return static_cast<WORD>((l >> 16) & 0xFFFF); }
inline LPARAM MAKELONG(WORD low, WORD high) {
  return static_cast<LPARAM>(low) | (static_cast<LPARAM>(high) << 16);
}

// Queues a message for the target behind `window`; it is delivered from the event loop,
// after the messages already waiting. Returns false when the handle is null or gone.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace quorel
