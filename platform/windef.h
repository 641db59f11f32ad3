// The framework's basic types: window handles, message parameters, and posting a message.
// Plain C++ only; no toolkit type appears here.
#pragma once

#include <cstdint>

typedef unsigned int UINT;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::uint16_t WPARAM;   // 16 bits, as the program's handlers expect
typedef std::uint32_t LPARAM;   // 32 bits: low word and high word
typedef long LRESULT;

// A handle names something that can receive posted messages: a window, or a bare
// message target. It stays valid until its owner is destroyed; messages posted to a
// handle whose owner is gone are dropped.
struct HWND__;
typedef HWND__* HWND;

inline WORD LOWORD(LPARAM l) { return static_cast<WORD>(l & 0xFFFF); }
inline WORD HIWORD(LPARAM l) { return static_cast<WORD>((l >> 16) & 0xFFFF); }
inline LPARAM MAKELONG(WORD low, WORD high) { return static_cast<LPARAM>(low) | (static_cast<LPARAM>(high) << 16); }

// Queues a message for the target behind `window`; it is delivered from the event loop,
// after the messages already waiting. Returns false when the handle is null or gone.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
