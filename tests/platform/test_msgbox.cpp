// Real message boxes answered through real key presses and clicks: what Escape, closing the
// box and each button answer, the check box, and the recorder that answers in their place.
#include "box_up.h"
#include "platform/msgbox.h"
#include "seams/msgboxrecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorel {

namespace {

// The ids run from 11 to 14, so IDOK matches none of them; the recorder test relies on that.
enum : int { Replace = 11, ReplaceAll, Skip, SkipAll };

// Builds the four-button question the tests share. Without the argument the CheckBox label stays
// unset and the box gets no check box.
TMessageBoxQuestion ReplaceQuestion(bool withCheckBox = false) {
  TMessageBoxQuestion question;
  question.Text = "song.wav already exists. Replace it?";
  question.Caption = "Replace file?";
  question.Icon = MB_ICONQUESTION;
  question.Buttons = {
      {"&Replace", Replace}, {"Replace &All", ReplaceAll}, {"&Skip", Skip}, {"S&kip All", SkipAll}};
  // The safe answer is the third button, so a box that wrongly fell back to its first one would
  // answer 11 instead of 13 and be noticed.
  question.DefaultId = question.EscapeId = Skip;
  if (withCheckBox) question.CheckBox = "Don't ask again";
  return question;
}

// The text must match with its ampersand, as in "S&kip All". ADD_FAILURE does not end the test, so
// a caller has to check for null before clicking.
QAbstractButton* ButtonNamed(QMessageBox& box, const std::string& text) {
  for (QAbstractButton* button : box.buttons())
    if (button->text().toStdString() == text) return button;
  ADD_FAILURE() << "no button " << text;
  return nullptr;
}

// Escape and closing go through EscapeId, Enter through DefaultId; in this question both are Skip.
TEST(MessageBoxTest, EscapeAndClosingAQuestionGiveItsSafeAnswerNeverTheFirstButton) {
  const std::vector<std::pair<std::string, std::function<void(QMessageBox&)>>> ways = {
      {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
      {"closing", [](QMessageBox& box) { box.close(); }},
      {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
  };
  for (const auto& [way, act] : ways) {
    SCOPED_TRACE(way);
    std::string shownText, firstButton;
    // Has to be set up before MessageBox, which returns only once the box is answered. The act =
    // act copy is needed because C++17 lambdas cannot capture a structured binding directly.
    WhenABoxIsUp([&, act = act](QMessageBox& box) {
      // Copied out while the box exists, to be compared after MessageBox has returned.
      shownText = box.text().toStdString();
      firstButton = box.buttons().isEmpty() ? "" : box.buttons().front()->text().toStdString();
      EXPECT_EQ(box.checkBox(), nullptr);
      act(box);
    });
    const TMessageBoxAnswer answer = MessageBox(nullptr, ReplaceQuestion());
    EXPECT_EQ(shownText, "song.wav already exists. Replace it?");
    EXPECT_EQ(answer.Id, Skip);
    EXPECT_FALSE(answer.Checked);
  }
}

TEST(MessageBoxTest, EachButtonAnswersItsIdAndTheCheckBoxIsReported) {
  // Skip is left out because the test above already gets it as an answer.
  const std::vector<std::pair<std::string, int>> presses = {
      {"&Replace", Replace}, {"Replace &All", ReplaceAll}, {"S&kip All", SkipAll}};
  for (const auto& [text, id] : presses) {
    SCOPED_TRACE(text);
    // Only the ReplaceAll round ticks the box, so Checked is seen both true and false.
    const bool tick = id == ReplaceAll;
    WhenABoxIsUp([&, text = text](QMessageBox& box) {
      ASSERT_NE(box.checkBox(), nullptr);
      EXPECT_EQ(box.checkBox()->text().toStdString(), "Don't ask again");
      // The tick comes first, since clicking a button ends the box.
      if (tick) QTest::mouseClick(box.checkBox(), Qt::LeftButton);
      if (QAbstractButton* button = ButtonNamed(box, text)) QTest::mouseClick(button, Qt::LeftButton);
    });
    const TMessageBoxAnswer answer = MessageBox(nullptr, ReplaceQuestion(true));
    EXPECT_EQ(answer.Id, id);
    EXPECT_EQ(answer.Checked, tick);
  }
}

// A plain box has its one OK button, which Escape presses too; the icon follows the type.
TEST(MessageBoxTest, APlainBoxHasOneOkButtonThatEscapePresses) {
  // Both start at values the checks below reject, so a callback that never ran fails the test.
  size_t buttons = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  WhenABoxIsUp([&](QMessageBox& box) {
    buttons = box.buttons().size();
    icon = box.icon();
    QTest::keyClick(&box, Qt::Key_Escape);
  });
  EXPECT_EQ(MessageBox(nullptr, "Cannot open it", "Warning", MB_OK | MB_ICONEXCLAMATION), IDOK);
  EXPECT_EQ(buttons, 1u);
  EXPECT_EQ(icon, QMessageBox::Warning);
}

// While a plain box is up, its words can change (a later report joining it); once it is
// closed, changing them is no longer offered.
TEST(MessageBoxTest, APlainBoxUpTakesNewWords) {
  // Empty until MessageBox fills it for the time the box is up, and emptied again by the time the
  // call returns.
  TMessageBoxRetell retell;
  std::string text, caption;
  bool offered = false;
  WhenABoxIsUp([&](QMessageBox& box) {
    offered = bool(retell);
    if (retell) retell("2 files were not added", "Cannot open files!");
    // Read back from the live box after the retelling, so the new words must have replaced both "1
    // file was not added" and "a.wav".
    text = box.text().toStdString();
    caption = box.windowTitle().toStdString();
    QTest::keyClick(&box, Qt::Key_Escape);
  });
  EXPECT_EQ(MessageBox(nullptr, "1 file was not added", "a.wav", MB_OK, retell), IDOK);
  EXPECT_TRUE(offered);
  EXPECT_EQ(text, "2 files were not added");
  EXPECT_EQ(caption, "Cannot open files!");
  EXPECT_FALSE(retell);
}

// While the recorder exists, MessageBox returns without a box to press, so no WhenABoxIsUp is
// needed. The first two calls use up Answers; the third falls back to IDOK, which the question
// lacks, and so becomes its EscapeId, 13.
TEST(MessageBoxTest, TheRecorderAnswersQuestionsInTurnAndUnknownAnswersAsEscape) {
  TMessageBoxRecorder recorder(IDOK);
  recorder.Answers = {ReplaceAll, Replace};
  // Stays set for all three calls, yet the third must report unticked because its question has no
  // check box.
  recorder.Checked = true;
  EXPECT_EQ(MessageBox(nullptr, ReplaceQuestion(true)).Id, ReplaceAll);
  EXPECT_EQ(MessageBox(nullptr, ReplaceQuestion()).Id, Replace);
  const TMessageBoxAnswer third = MessageBox(nullptr, ReplaceQuestion());  // IDOK is none of its buttons
  EXPECT_EQ(third.Id, Skip);
  EXPECT_FALSE(third.Checked) << "a box without a check box is never ticked";
  ASSERT_EQ(recorder.Records.size(), 3u);
  EXPECT_EQ(recorder.Records[0].Caption, "Replace file?");
  EXPECT_EQ(recorder.Records[0].Buttons,
            (std::vector<std::string>{"&Replace", "Replace &All", "&Skip", "S&kip All"}));
  EXPECT_EQ(recorder.Records[0].EscapeId, Skip);
  EXPECT_EQ(recorder.Records[0].CheckBox, "Don't ask again");
  // The second question was built without a check box, so its record must not carry over the label
  // of the first.
  EXPECT_EQ(recorder.Records[1].CheckBox, "");
}

}  // namespace

}  // namespace quorel
