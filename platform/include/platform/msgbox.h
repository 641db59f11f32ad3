// Modal message boxes. Plain C++ only.
#pragma once

#include "platform/windef.h"

#include <string>
#include <vector>

// Buttons (the low four bits of the type).
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
// Icons.
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x0000;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON3 = 0x0200;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a modal box over `owner` (may be null) and waits for the answer. While it is up,
// posted messages and window events are still handled, but the application's idle hook
// is not called. Texts are UTF-8. Returns the ID of the button pressed; Escape and closing
// the box count as Cancel where there is one, else as No where there is one, else as the
// only button (so a question is never answered Yes by Escape).
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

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
