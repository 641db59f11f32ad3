// Message boxes: a modal QMessageBox, or the stand-in of a test.
#include "platform/msgbox.h"

#include "modal_p.h"
#include "seamhooks_p.h"
#include "windowimpl_p.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace quorel {

namespace {

// The bits of a type that name the icon. IconFor masks the rest off first, so 0x0011 gives 0x0010,
// MB_ICONSTOP, whatever the low bits say; a value without a case shows no icon.
constexpr UINT IconMask = 0x00F0;

QMessageBox::Icon IconFor(UINT type) {
  switch (type & IconMask) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    default: return QMessageBox::NoIcon;
  }
}

// The box is parented to the top-level window around the owner's frame. An owner without a frame
// gives null, and the box then stands alone.
QWidget* ParentFor(HWND owner) {
  TWindowImpl* ownerImpl = ImplFromHandle(owner);
  return ownerImpl && ownerImpl->frame ? ownerImpl->frame->window() : nullptr;
}

}  // namespace

// Each hook covers one form of MessageBox and is read at each call, so both must be set to keep
// all boxes off the screen.
TMessageBoxStandIn MessageBoxStandIn = nullptr;
TQuestionStandIn QuestionStandIn = nullptr;

TMessageBoxAnswer MessageBox(HWND owner, const TMessageBoxQuestion& question) {
  if (QuestionStandIn) return QuestionStandIn(owner, question);

  QMessageBox box(IconFor(question.Icon), QString::fromUtf8(question.Caption.c_str()),
                  QString::fromUtf8(question.Text.c_str()), QMessageBox::NoButton, ParentFor(owner));
  // Pairs each button with its caller's id, since the box itself knows only the button that was
  // clicked.
  std::vector<std::pair<QAbstractButton*, int>> buttons;
  QAbstractButton* escape = nullptr;
  QPushButton* preferred = nullptr;
  for (const TMessageBoxButton& choice : question.Buttons) {
    QPushButton* button = box.addButton(QString::fromUtf8(choice.Text.c_str()), QMessageBox::ActionRole);
    buttons.emplace_back(button, choice.Id);
    // When ids repeat, the first button with the id is taken, here and for the default.
    if (choice.Id == question.EscapeId && !escape) escape = button;
    if (choice.Id == question.DefaultId && !preferred) preferred = button;
  }
  // With no button for DefaultId, Enter goes to the first one. An empty list leaves this null and
  // sets no default.
  if (!preferred && !buttons.empty()) preferred = static_cast<QPushButton*>(buttons.front().first);
  if (preferred) box.setDefaultButton(preferred);
  // Set even when no button answers EscapeId: Escape and closing then press nothing, and the
  // answer below is EscapeId all the same.
  box.setEscapeButton(escape);
  QCheckBox* check = nullptr;
  if (!question.CheckBox.empty()) {
    check = new QCheckBox(QString::fromUtf8(question.CheckBox.c_str()));
    box.setCheckBox(check);  // the box owns it
  }
  {
    ModalScope modal;
    box.exec();
  }
  // Starts as EscapeId and changes only if a listed button was clicked: with ids 6 and 7 and
  // EscapeId 2, the second button gives 7 and no click gives 2.
  TMessageBoxAnswer answer{question.EscapeId, check && check->isChecked()};
  for (const auto& [button, id] : buttons)
    if (button == box.clickedButton()) answer.Id = id;
  return answer;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  TMessageBoxRetell unused;
  return MessageBox(owner, text, caption, type, unused);
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type, TMessageBoxRetell& retell) {
  if (MessageBoxStandIn) return MessageBoxStandIn(owner, text, caption, type, &retell);

  QMessageBox box(IconFor(type), QString::fromUtf8(caption ? caption : ""),
                  QString::fromUtf8(text ? text : ""), QMessageBox::NoButton, ParentFor(owner));
  box.addButton(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  // The function refers to the local box, so the caller may use it only while exec runs, from code
  // the modal loop dispatches.
  retell = [&box](const std::string& newText, const std::string& newCaption) {
    box.setText(QString::fromUtf8(newText.c_str()));
    box.setWindowTitle(QString::fromUtf8(newCaption.c_str()));
  };
  {
    ModalScope modal;
    box.exec();
  }
  // Cleared before the box goes out of scope, so the caller is not left with a function that
  // refers to a dead box.
  retell = nullptr;
  // OK is the only button and also the escape button, so the result does not depend on how the box
  // was closed.
  return IDOK;
}

}  // namespace quorel
