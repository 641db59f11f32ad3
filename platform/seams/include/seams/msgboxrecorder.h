// A recorder that takes the place of the message boxes in tests. Plain C++ only.
#pragma once

#include "platform/msgbox.h"

#include <functional>
#include <string>
#include <vector>

namespace quorel {

// One box as the recorder saw it (a box whose words changed while it was up: as it last read).
struct TMessageBoxRecord {
  HWND Owner = nullptr;
  std::string Text;
  std::string Caption;
  UINT Type = 0;                     // a question's icon
  std::vector<std::string> Buttons;  // a question's buttons, as given
  int EscapeId = 0;                  // a question's answer to Escape
  std::string CheckBox;              // a question's check box, "" for none
  int DefaultId = 0;                 // a question's answer to Enter
};

// While one exists, MessageBox shows nothing: it records the box and answers with Answer
// (a question: with the first of Answers, which it takes off, else Answer, and with Checked; an
// answer that is none of its buttons counts as Escape). The
// box still counts as modal while it is "up": WhileShown runs then, and for HoldMs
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
  std::vector<int> Answers;  // a question's answers in turn (each taken off when used), before Answer
  bool Checked = false;
  int HoldMs = 0;
  std::function<void(const TMessageBoxRecord&)> WhileShown;

private:
  TMessageBoxRecorder* previous;
};

}  // namespace quorel
