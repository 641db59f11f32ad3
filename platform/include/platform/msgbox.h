// Modal message boxes. Plain C++ only.
#pragma once

#include "platform/postmessage.h"

#include <functional>
#include <string>
#include <vector>

namespace quorel {

// The box with one OK button; with an icon added: a warning (exclamation mark) or a question.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;

// Answers: the OK button, or a dialog given up.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Shows a modal box over `owner` (may be null) with an OK button and waits until it is
// pressed, or the box is closed or given up with Escape; returns IDOK. While it is up, posted
// messages and window events are still handled, but the application's idle hook is not called.
// Texts are UTF-8.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
// The same box, whose words may change while it is up: until it returns, `retell` (which it
// sets) replaces the box's text and caption, e.g. from a message handled meanwhile; then it
// is empty again.
using TMessageBoxRetell = std::function<void(const std::string& text, const std::string& caption)>;
int MessageBox(HWND owner, const char* text, const char* caption, UINT type, TMessageBoxRetell& retell);

// A box with buttons of its own words and, optionally, a check box under the text.
struct TMessageBoxButton {
  std::string Text;  // "&" marks the mnemonic
  int Id = 0;        // what the box answers when it is pressed
};
struct TMessageBoxQuestion {
  std::string Text;
  std::string Caption;
  UINT Icon = 0;                           // one of the MB_ICON values, or 0
  std::vector<TMessageBoxButton> Buttons;  // at least one, left to right
  int DefaultId = 0;                       // the button Enter presses (the first when none matches)
  int EscapeId = 0;                        // the answer to Escape and to closing the box (required)
  std::string CheckBox;                    // its text; empty for no check box
};
struct TMessageBoxAnswer {
  int Id = 0;            // the button pressed, or EscapeId
  bool Checked = false;  // the check box was ticked
};
// Shows the box as MessageBox does and waits for the answer.
TMessageBoxAnswer MessageBox(HWND owner, const TMessageBoxQuestion& question);

}  // namespace quorel
