// The message box recorder: boxes recorded and answered at once, still modal while "up".
#include "seams/msgboxrecorder.h"

#include "modal_p.h"
#include "seamhooks_p.h"

#include <QEventLoop>
#include <QTimer>

namespace quorel {

namespace {

// The newest recorder, or null. Older ones are reached through each recorder's previous pointer.
TMessageBoxRecorder* recorder = nullptr;

// The box's stand-in while the recorder has it up.
void HoldRecorded(const TMessageBoxRecord& record,
                  const std::function<void(const TMessageBoxRecord&)>& whileShown, int holdMs) {
  // Held through both the callback and the timed loop, so code run by either finds the modal state
  // on.
  ModalScope modal;
  if (whileShown) whileShown(record);
  if (holdMs > 0) {
    QEventLoop loop;
    QTimer::singleShot(holdMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

int RecordedBox(HWND owner, const char* text, const char* caption, UINT type, TMessageBoxRetell* retell) {
  // Bound once: a recorder installed while this box is up answers later boxes, not this one.
  TMessageBoxRecorder& active = *recorder;
  active.Records.push_back({owner, text ? text : "", caption ? caption : "", type, {}, 0, {}});
  // An index rather than a pointer, because a box opened during the hold adds a record and may
  // move the vector's storage.
  const size_t index = active.Records.size() - 1;
  const TMessageBoxRecord record = active.Records.back();
  // Answer and hold time are read before the callback runs, so changes it makes to them count from
  // the next box on.
  const int answer = active.Answer;
  const int holdMs = active.HoldMs;
  auto whileShown = active.WhileShown;
  // What the box would show now is what its record says.
  if (retell)
    *retell = [&active, index](const std::string& newText, const std::string& newCaption) {
      active.Records[index].Text = newText;
      active.Records[index].Caption = newCaption;
    };
  HoldRecorded(record, whileShown, holdMs);
  if (retell) *retell = nullptr;
  return answer;
}

TMessageBoxAnswer RecordedQuestion(HWND owner, const TMessageBoxQuestion& question) {
  TMessageBoxRecorder* active = recorder;
  TMessageBoxRecord record{owner, question.Text,     question.Caption,  question.Icon,
                           {},    question.EscapeId, question.CheckBox, question.DefaultId};
  for (const TMessageBoxButton& button : question.Buttons) record.Buttons.push_back(button.Text);
  active->Records.push_back(record);
  int id = active->Answer;
  if (!active->Answers.empty()) {
    // Taken off before the hold, so a question opened by WhileShown gets the next answer. With
    // Answers {7} and Answer 6, the first question is offered 7 and the second 6.
    id = active->Answers.front();
    active->Answers.erase(active->Answers.begin());
  }
  bool known = false;
  for (const TMessageBoxButton& button : question.Buttons) known = known || button.Id == id;
  // An id that no button has becomes EscapeId, and Checked counts only if the question has a check
  // box.
  const TMessageBoxAnswer answer{known ? id : question.EscapeId,
                                 !question.CheckBox.empty() && active->Checked};
  HoldRecorded(record, active->WhileShown, active->HoldMs);
  return answer;
}

void Install(TMessageBoxRecorder* active) {
  recorder = active;
  MessageBoxStandIn = active ? RecordedBox : nullptr;
  QuestionStandIn = active ? RecordedQuestion : nullptr;
}

}  // namespace

// The previous recorder is read in the initializer, before Install replaces it.
TMessageBoxRecorder::TMessageBoxRecorder(int answer) : Answer(answer), previous(recorder) { Install(this); }

// Recorders must end newest first, since a newer one keeps a plain pointer to the one before it.
TMessageBoxRecorder::~TMessageBoxRecorder() {
  if (recorder == this) Install(previous);
}

}  // namespace quorel
