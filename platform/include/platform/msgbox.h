// Modal message boxes, and a recorder that takes their place in tests. Plain C++ only.
#pragma once

#include "platform/windef.h"

#include <functional>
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
// is not called. Texts are UTF-8. Returns the ID of the button pressed; closing the box
// counts as Cancel where there is one, else as its only or first button.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

// One box as the recorder saw it.
struct TMessageBoxRecord {
  HWND Owner = nullptr;
  std::string Text;
  std::string Caption;
  UINT Type = 0;
};

// While one exists, MessageBox shows nothing: it records the box and answers with Answer.
// The box still counts as modal while it is "up": WhileShown runs then, and for HoldMs
// milliseconds afterwards the event loop runs as under a real box (messages dispatched,
// idle hook not called). Recorders nest; the newest one answers.
class TMessageBoxRecorder {
public:
  explicit TMessageBoxRecorder(int answer = IDOK);
  ~TMessageBoxRecorder();
  TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
  TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;

  std::vector<TMessageBoxRecord> Records;
  int Answer;
  int HoldMs = 0;
  std::function<void(const TMessageBoxRecord&)> WhileShown;

private:
  TMessageBoxRecorder* previous;
  friend int MessageBox(HWND, const char*, const char*, UINT);
};
