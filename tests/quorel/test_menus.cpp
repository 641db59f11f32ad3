// The menus: commands that cannot act are greyed out, the views are a radio group with
// Ctrl+1/2/3, Stop answers Escape, dialog commands end in "…", Quit (Ctrl+Q) asks while work
// is not done, Help explains; and what is kept between runs. Real keys, menus and boxes.
#include "quorel_fixture.h"

#include "cdropicon.h"
#include "cinfopanel.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "jobs/jobsettings.h"
#include "platform/filedialog.h"
#include "platform/windowops.h"
#include "resources.h"
#include "seams/filedialoganswerer.h"
#include "sound/compress_header.h"

#include <string>
#include <vector>

namespace quorel {

class MenuTest : public ProgramTest {
protected:
  void TearDown() override {
    SetFileDialogAnswerer(nullptr);
    SetSmallestFiles(false);
    ProgramTest::TearDown();
  }
  void Drop(HWND target, const std::vector<std::string>& paths) {
    ASSERT_TRUE(SimulateFileDrop(target, 4, 4, paths));
    ProcessPendingEvents();
  }
  bool Enabled(unsigned command) const { return MenuItemState(main->HWindow, command).Enabled; }
};

TEST_F(MenuTest, TheMenusReadAsOnTheDesktop) {
  const struct {
    unsigned command;
    const char* text;
    const char* shortcut;
    bool radio;
  } items[] = {
      {CM_COMPRESS, "(De)&Compress\u2026", "Ctrl+O", false},
      {CM_PLAY, "&Play\u2026", "Ctrl+P", false},
      {CM_SMALLEST, "&Smallest files", "", false},
      {CM_EXIT, "&Quit", "Ctrl+Q", false},
      {CM_STOP, "S&top", "Esc", false},
      {CM_RETRY, "Re&try", "Ctrl+R", false},
      {CM_JOBINFO, "&Job Status", "Ctrl+1", true},
      {CM_FILEINFO, "&File Info", "Ctrl+2", true},
      {CM_COMPINFO, "&Compress Info", "Ctrl+3", true},
      {CM_HOWTO, "&How to Use", "F1", false},
      {CM_ABOUT, "&About", "", false},
  };
  for (const auto& item : items) {
    const TMenuItemState state = MenuItemState(main->HWindow, item.command);
    ASSERT_TRUE(state.Exists) << item.text;
    EXPECT_EQ(state.Text, item.text);
    EXPECT_EQ(state.Shortcut, item.shortcut) << item.text;
    EXPECT_EQ(state.Radio, item.radio) << item.text;
  }
}

// What cannot act on the list as it is, is greyed out (and its shortcut does nothing).
TEST_F(MenuTest, CommandsThatCannotActAreGreyedOut) {
  const unsigned listCommands[] = {CM_SELECTALL,      CM_DESELECTALL, CM_SELECTFINISHED,
                                   CM_REMOVESELECTED, CM_STOP,        CM_RETRY};
  for (unsigned command : listCommands) EXPECT_FALSE(Enabled(command)) << command;
  for (unsigned command : {CM_COMPRESS, CM_PLAY, CM_EXIT, CM_JOBINFO, CM_HOWTO, CM_ABOUT})
    EXPECT_TRUE(Enabled(command)) << command;

  WriteMonoWave(folder / "long.wav", 300000);
  WriteMonoWave(folder / "b.wav", 2000);
  Drop(panel->HWindow, {folder / "long.wav", folder / "b.wav"});
  EXPECT_TRUE(Enabled(CM_SELECTALL));
  EXPECT_FALSE(Enabled(CM_DESELECTALL));
  EXPECT_FALSE(Enabled(CM_SELECTFINISHED));
  Pass();
  ASSERT_NE(app->CompressWR, nullptr);
  // The focus row (none marked) runs: Stop can act, Retry cannot.
  EXPECT_TRUE(Enabled(CM_STOP));
  EXPECT_FALSE(Enabled(CM_RETRY));
  ASSERT_TRUE(SimulateKey(panel->HWindow, 'A', MK_CONTROL));
  EXPECT_TRUE(Enabled(CM_DESELECTALL));
  EXPECT_TRUE(Enabled(CM_REMOVESELECTED));  // the waiting one
  PassUntil([&] { return app->CompressWR == nullptr && StatusEnded(Items()[1]->Status); });
  EXPECT_TRUE(Enabled(CM_SELECTFINISHED));
  EXPECT_TRUE(Enabled(CM_RETRY));
  EXPECT_FALSE(Enabled(CM_STOP));
}

// The views are a radio group with Ctrl+1, 2 and 3.
TEST_F(MenuTest, TheViewsAreARadioGroupWithShortcuts) {
  const struct {
    WPARAM key;
    unsigned command;
    uchar view;
  } cases[] = {{'2', CM_FILEINFO, FileInfoView},
               {'3', CM_COMPINFO, CompressInfoView},
               {'1', CM_JOBINFO, JobStatusView}};
  for (const auto& c : cases) {
    ASSERT_TRUE(SimulateKey(panel->HWindow, c.key, MK_CONTROL));
    EXPECT_EQ(panel->CurrentView, c.view);
    for (const auto& other : cases)
      EXPECT_EQ(MenuItemState(main->HWindow, other.command).Checked, other.command == c.command);
  }
}

// Escape stops the focus row's job after asking; for a play the question does not speak of
// removing anything, since a play writes nothing.
TEST_F(MenuTest, EscapeStopsAndThePlaysQuestionSaysWhatHappens) {
  WriteMonoWave(folder / "tune.wav", 20000);
  Drop(main->PlayIcon->HWindow, {folder / "tune.wav"});
  PassUntil([&] { return app->PlayWR != nullptr; });
  boxes->Answers = {AnswerStop};
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_ESCAPE));
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].Text, "Stop the running job of tune.wav?");
  Pass();
  EXPECT_EQ(Items()[0]->Status, StatusStopped);
}

// Quit (Ctrl+Q) and the title bar's close button ask while entries wait or run, and say what
// becomes of them; Cancel keeps the program running. With all done, it quits at once.
TEST_F(MenuTest, QuitAsksWhileWorkIsNotDone) {
  WriteMonoWave(folder / "long.wav", 300000);
  WriteMonoWave(folder / "b.wav", 2000);
  WriteMonoWave(folder / "c.wav", 2000);
  Drop(panel->HWindow, {folder / "long.wav", folder / "b.wav", folder / "c.wav"});
  Pass();
  boxes->Answers = {AnswerKeepRunning};
  ASSERT_TRUE(SimulateKey(panel->HWindow, 'Q', MK_CONTROL));
  ProcessPendingEvents();
  ASSERT_EQ(boxes->Records.size(), 1u);
  const TMessageBoxRecord& asked = boxes->Records[0];
  EXPECT_EQ(asked.Text.substr(0, asked.Text.find('\n')), "3 files are not done. Quit anyway?");
  EXPECT_NE(asked.Text.find("what it has written so far is removed"), std::string::npos);
  EXPECT_EQ(asked.Buttons, (std::vector<std::string>{"&Quit", "&Cancel"}));
  EXPECT_EQ(asked.EscapeId, AnswerKeepRunning);
  ASSERT_NE(app->MainWindow, nullptr);
  EXPECT_NE(app->CompressWR, nullptr);

  boxes->Answers = {AnswerKeepRunning};
  ASSERT_TRUE(SimulateClose(main->HWindow));
  ProcessPendingEvents();
  EXPECT_EQ(boxes->Records.size(), 2u);
  ASSERT_NE(app->MainWindow, nullptr);

  boxes->Answers = {AnswerQuit};
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_EXIT));
  ProcessPendingEvents();
  EXPECT_EQ(app->MainWindow, nullptr);
  main = nullptr;
  panel = nullptr;
}

TEST_F(MenuTest, QuitWithEverythingDoneAsksNothing) {
  WriteMonoWave(folder / "b.wav", 2000);
  Drop(panel->HWindow, {folder / "b.wav"});
  PassUntil([&] { return StatusEnded(Items()[0]->Status); });
  ASSERT_TRUE(SimulateKey(panel->HWindow, 'Q', MK_CONTROL));
  ProcessPendingEvents();
  EXPECT_TRUE(boxes->Records.empty());
  EXPECT_EQ(app->MainWindow, nullptr);
  main = nullptr;
  panel = nullptr;
}

TEST_F(MenuTest, HelpSaysHowToUseTheProgram) {
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_HOWTO));
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].Caption, "How to use Quorel");
  for (const char* word : {"Drop", ".wav", ".csf", "double click", "Retry", "Stop"})
    EXPECT_NE(boxes->Records[0].Text.find(word), std::string::npos) << word;
}

// The window's place and size, the view and the dialog's folder are kept in the user's
// configuration folder for the next run.
TEST_F(MenuTest, TheWindowTheViewAndTheDialogsFolderAreKeptBetweenRuns) {
  const std::string file = ConfigFolder() + "/quorel/quorel.conf";
  EXPECT_FALSE(FileExists(file)) << "nothing before the first run ends";
  {
    // The first time, the window manager places the window.
    const CMainWin unplaced(nullptr, "unplaced");
    EXPECT_EQ(unplaced.Attr.X, CW_USEDEFAULT);
    EXPECT_EQ(unplaced.Attr.Y, CW_USEDEFAULT);
  }
  const int width = main->Attr.W + 60;
  ASSERT_TRUE(MoveWindow(main->HWindow, 130, 90, width, 280, true));
  ProcessPendingEvents();
  ASSERT_TRUE(SimulateKey(panel->HWindow, '3', MK_CONTROL));
  WriteMonoWave(folder / "a.wav", 2000);
  SetFileDialogAnswerer([&](TFileDialog& dialog) {
    dialog.FilePaths = {folder / "a.wav"};
    return true;
  });
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_COMPRESS));
  PassUntil([&] { return StatusEnded(Items()[0]->Status); });
  const int x = main->Attr.X, y = main->Attr.Y, height = main->Attr.H;
  EndProgram();
  EXPECT_TRUE(FileExists(file));

  StartProgram();
  EXPECT_EQ(main->Attr.X, x);
  EXPECT_EQ(main->Attr.Y, y);
  EXPECT_EQ(main->Attr.W, width);
  EXPECT_EQ(main->Attr.H, height);
  EXPECT_EQ(panel->CurrentView, CompressInfoView);
  EXPECT_TRUE(MenuItemState(main->HWindow, CM_COMPINFO).Checked);
  std::string asked;
  SetFileDialogAnswerer([&](TFileDialog& dialog) {
    asked = dialog.FilePath;
    return false;
  });
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_PLAY));
  EXPECT_EQ(asked, folder.Path() + "/");
  EXPECT_TRUE(Items().empty()) << "the list itself is not kept";
}

// "Smallest files": off at first, so a sound too quiet for the default coding fails; on, the
// same sound is compressed (type 0); the mark is kept between runs, on and off.
TEST_F(MenuTest, SmallestFilesCodesQuietSoundsAndIsKeptBetweenRuns) {
  std::vector<byte> quiet(3000);
  for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = byte(128 + (i / 7) % 2);
  WriteBytes(folder / "quiet.wav", WaveFileBytes(1, 8, 8000, quiet));
  const auto compress = [&] {
    SetFileDialogAnswerer([&](TFileDialog& dialog) {
      dialog.FilePaths = {folder / "quiet.wav"};
      return true;
    });
    ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_COMPRESS));
    PassUntil([&] { return !Items().empty() && StatusEnded(Items().back()->Status); });
  };
  EXPECT_FALSE(MenuItemState(main->HWindow, CM_SMALLEST).Checked);
  compress();
  EXPECT_EQ(Items().back()->Status, StatusFailed);
  EXPECT_FALSE(FileExists(folder / "quiet.csf"));

  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_SMALLEST));
  EXPECT_TRUE(MenuItemState(main->HWindow, CM_SMALLEST).Checked);
  compress();  // the ended entry runs again
  EXPECT_EQ(Items().back()->Status, StatusFinished);
  const std::vector<byte> compressed = ReadBytes(folder / "quiet.csf");
  ASSERT_GT(compressed.size(), 4u);
  EXPECT_EQ(compressed[4], DigitType);

  EndProgram();
  StartProgram();
  EXPECT_TRUE(MenuItemState(main->HWindow, CM_SMALLEST).Checked);
  EXPECT_TRUE(SmallestFiles());
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_SMALLEST));
  EXPECT_FALSE(MenuItemState(main->HWindow, CM_SMALLEST).Checked);
  EndProgram();
  StartProgram();
  EXPECT_FALSE(MenuItemState(main->HWindow, CM_SMALLEST).Checked);
  EXPECT_FALSE(SmallestFiles());
}

}  // namespace quorel
