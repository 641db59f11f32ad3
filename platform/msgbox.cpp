// Message boxes: a modal QMessageBox, or the recorder of a test.
#include "platform/msgbox.h"

#include "modal_p.h"
#include "windowimpl_p.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

TMessageBoxRecorder* recorder = nullptr;

constexpr UINT ButtonMask = 0x000F;
constexpr UINT IconMask = 0x00F0;
constexpr UINT DefaultButtonMask = 0x0F00;

struct ButtonChoice {
  QMessageBox::StandardButton button;
  int id;
};

std::vector<ButtonChoice> ButtonsFor(UINT type) {
  switch (type & ButtonMask) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconFor(UINT type) {
  switch (type & IconMask) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

int Recorded(TMessageBoxRecorder& active, HWND owner, const char* text, const char* caption, UINT type) {
  active.Records.push_back({owner, text ? text : "", caption ? caption : "", type});
  const TMessageBoxRecord record = active.Records.back();
  const int answer = active.Answer;
  const int holdMs = active.HoldMs;
  auto whileShown = active.WhileShown;
  ModalScope modal;
  if (whileShown)
    whileShown(record);
  if (holdMs > 0) {
    QEventLoop loop;
    QTimer::singleShot(holdMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return answer;
}

}  // namespace

TMessageBoxRecorder::TMessageBoxRecorder(int answer) : Answer(answer), previous(recorder) { recorder = this; }

TMessageBoxRecorder::~TMessageBoxRecorder() {
  if (recorder == this)
    recorder = previous;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (recorder)
    return Recorded(*recorder, owner, text, caption, type);

  TWindowImpl* ownerImpl = ImplFromHandle(owner);
  QWidget* parent = ownerImpl && ownerImpl->frame ? ownerImpl->frame->window() : nullptr;
  QMessageBox box(IconFor(type), QString::fromUtf8(caption ? caption : ""), QString::fromUtf8(text ? text : ""),
                  QMessageBox::NoButton, parent);
  const std::vector<ButtonChoice> choices = ButtonsFor(type);
  for (const ButtonChoice& choice : choices)
    box.addButton(choice.button);
  const size_t defaultIndex = (type & DefaultButtonMask) >> 8;
  box.setDefaultButton(choices[defaultIndex < choices.size() ? defaultIndex : 0].button);
  // Closing the box: Cancel where there is one, else the first button.
  QMessageBox::StandardButton escape = choices.front().button;
  for (const ButtonChoice& choice : choices)
    if (choice.id == IDCANCEL)
      escape = choice.button;
  box.setEscapeButton(escape);
  int result;
  {
    ModalScope modal;
    result = box.exec();
  }
  for (const ButtonChoice& choice : choices)
    if (choice.button == result)
      return choice.id;
  for (const ButtonChoice& choice : choices)
    if (choice.button == escape)
      return choice.id;
  return choices.front().id;
}
