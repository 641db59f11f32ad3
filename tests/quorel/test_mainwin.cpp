// The main window: drops on every part of it, the file dialog, the Edit, View and Help
// commands, the size limits and the layout, the error hooks; real Qt events, offscreen.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "quorel_fixture.h"

#include "cdropicon.h"
#include "general/cerror.h"
#include "cinfopanel.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "platform/filedialog.h"
#include "jobs/jobsettings.h"
#include "resources.h"
#include "platform/scroller.h"
#include "platform/windowops.h"
#include "wave_bytes.h"
#include "seams/filedialoganswerer.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorel {

namespace {
// Drives the main window through simulated drops, menu commands, keys and resizes, then checks the
// job list, the recorded message boxes and the window's geometry. The fixture writes two wave
// files and a compressed one, and the tests share them through one vector whose order the expected
// job lists follow. Drops are followed by a run of the pending events before the results are read,
// while a pass of the program is what starts jobs and moves them on. Tests that close the window
// or delete the program clear the fixture's pointers themselves, since what these pointed to is
// gone.
std::vector<uchar> JobsOf(const std::vector<CWorkItem*>& items) {
  std::vector<uchar> jobs;
  for (const CWorkItem* item : items) jobs.push_back(item->Job);
  return jobs;
}

// The defaulted comparison covers all four fields, so one EXPECT_EQ checks a whole place.
struct TWindowPlace {
  int X, Y, W, H;
  bool operator==(const TWindowPlace&) const = default;
};
// Reads the place the window object keeps in Attr; for a child window X and Y count from the
// parent's client area.
TWindowPlace PlaceOf(const TWindow* window) {
  return {window->Attr.X, window->Attr.Y, window->Attr.W, window->Attr.H};
}
}  // namespace

class MainWindowTest : public ProgramTest {
protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteMonoWave(folder / "one.wav", 3000);
    // The capitals in the extension let tests that use all three files cover a name that is not in
    // lower case.
    WriteMonoWave(folder / "two.WAV", 3000);
    compressed = MakeCompressedFile(folder, "three", 3000);
    // The order matters: tests take [0] and [1] as files to compress and [2] as the one to
    // decompress.
    files = {folder / "one.wav", folder / "two.WAV", compressed};
  }
  // An answerer may hold references to locals of a test that has already returned, so it is
  // dropped before the base class takes the program down.
  void TearDown() override {
    SetFileDialogAnswerer(nullptr);
    ProgramTest::TearDown();
  }
  // Asked anew at each call, so the result follows a resize. Left and top are 0, which makes right
  // and bottom the width and height.
  RECT Client() const {
    RECT client;
    GetClientRect(main->HWindow, &client);
    return client;
  }
  std::string compressed;
  std::vector<std::string> files;
};

TEST_F(MainWindowTest, FilesDroppedOnThePanelTheBareColumnOrTheCompressIconAreCompressedOrDecompressed) {
  const RECT client = Client();
  struct Target {
    const char* where;
    HWND window;
    // Relative to the target window's own client area, not to the main window's.
    int x, y;
  } targets[] = {
      {"panel", panel->HWindow, 40, 60},
      {"bare column", main->HWindow, client.right - IconColumnWidth / 2, client.bottom - 5},
      {"compress icon", main->CompDecompIcon->HWindow, 10, 10},
  };
  for (const Target& target : targets) {
    SCOPED_TRACE(target.where);
    // The two icons are stacked at the top of the column, so the bare spot has to lie below both.
    // In a client area 300 high with 32-pixel icons the drop is at y = 295, well under 64.
    ASSERT_GT(client.bottom - 5, 2 * IconColumnWidth);
    ASSERT_TRUE(SimulateFileDrop(target.window, target.x, target.y, files));
    ProcessPendingEvents();
    // The file decides between compressing and decompressing, not the place it was dropped on: all
    // three targets must give this same list.
    EXPECT_EQ(JobsOf(Items()), (std::vector<uchar>{JobCompress, JobCompress, JobDecompress}));
    EXPECT_EQ(Items()[1]->Item, files[1]);
    // Dropped again: the same files and jobs are not listed twice.
    ASSERT_TRUE(SimulateFileDrop(target.window, target.x, target.y, files));
    ProcessPendingEvents();
    EXPECT_EQ(Items().size(), 3u);
    // Each target has to start from an empty list, or its files would count as already listed and
    // the first check would prove nothing.
    for (CWorkItem* item : Items()) app->RemoveItem(item);
    ASSERT_TRUE(Items().empty());
  }
  // Duplicates are passed over silently, without a box.
  EXPECT_TRUE(boxes->Records.empty());
}

TEST_F(MainWindowTest, FilesDroppedOnThePlayIconArePlayed) {
  // The same file is dropped for playing below. A file is a duplicate only together with its job,
  // so it ends up listed twice: once to compress, once to play.
  Add(files[0], JobCompress);
  ASSERT_TRUE(SimulateFileDrop(main->PlayIcon->HWindow, 5, 5, files));
  ProcessPendingEvents();
  EXPECT_EQ(JobsOf(Items()), (std::vector<uchar>{JobCompress, JobPlay, JobPlay, JobPlay}));
}

TEST_F(MainWindowTest, AFileThatIsNoSoundIsReportedAndTheOthersAreStillAdded) {
  WriteBytes(folder / "notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  // The bad file stands between two good ones, so the test sees that the drop goes on after a
  // refusal.
  ASSERT_TRUE(SimulateFileDrop(panel->HWindow, 30, 30, {files[0], folder / "notes.txt", files[2]}));
  ProcessPendingEvents();
  // An ASSERT, because the lines below index the first record and must not run without it.
  ASSERT_EQ(boxes->Records.size(), 1u);
  // Named in the text too: window managers shorten or hide captions.
  EXPECT_EQ(boxes->Records[0].Text,
            folder / "notes.txt" + "\nnot a sound file (neither a WAVE file nor a compressed sound file)");
  EXPECT_EQ(boxes->Records[0].Caption, "Cannot open file!");
  EXPECT_EQ(boxes->Records[0].Owner, main->HWindow);
  EXPECT_EQ(ErrorNumber, -1);
  ASSERT_EQ(Items().size(), 2u);
  EXPECT_EQ(Items()[0]->Item, files[0]);
  EXPECT_EQ(Items()[1]->Item, files[2]);
}

// A named pipe (whose ordinary open would block the only thread for ever), a device and a
// WAVE file too large for its 32-bit sizes are each refused at once with a box; the other
// files are added.
TEST_F(MainWindowTest, SpecialAndTooLargeFilesAreRefusedWithoutBlocking) {
  // All three names end like sound files, so the refusal has to come from what the files are and
  // not from their extensions.
  const std::string pipe = folder / "pipe.wav", device = folder / "zero.csf", huge = folder / "huge.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The message expected below speaks of a device, so the link has to be followed to its target.
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  std::vector<byte> header = testkit::WaveHeader(testkit::WaveFormatPcm, 1, 8000, 8, 0xFFFFFFFFu);
  WriteBytes(huge, header);
  // Lengthens the file without writing data. 5000000044 is more than 4294967295, the largest value
  // 32 bits can hold.
  ASSERT_EQ(::truncate(huge.c_str(), off_t(5000000044ll)), 0);
  ASSERT_TRUE(SimulateFileDrop(panel->HWindow, 30, 30, {pipe, files[0], device, huge}));
  ProcessPendingEvents();
  // One box for the drop, each file with its reason.
  ASSERT_EQ(boxes->Records.size(), 1u);
  const std::string& text = boxes->Records[0].Text;
  // Three of the four dropped files are refused. The heading is 25 characters long, counting its
  // two line breaks.
  EXPECT_EQ(text.substr(0, 25), "3 files were not added:\n\n");
  EXPECT_EQ(boxes->Records[0].Caption, "Cannot open files!");
  // Each file must begin a line of its own, but the order of the lines is left open.
  for (const std::string& line :
       {pipe + ": cannot open: not a regular file (a named pipe)",
        device + ": cannot open: not a regular file (a device)", huge + ": too large"})
    EXPECT_NE(text.find("\n" + line), std::string::npos) << text;
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Items()[0]->Item, files[0]);
}

TEST_F(MainWindowTest, ADroppedFileWhoseJobRunsIsNotAddedAndIsNamed) {
  WriteMonoWave(folder / "long.wav", 40000);
  Add(folder / "long.wav", JobCompress);
  // One pass starts the compression without ending it. The file must still be in work during the
  // drops below, hence the long wave.
  Pass();
  ASSERT_NE(app->CompressWR, nullptr);
  // The busy file is refused for playing as well as for compressing. The first drop adds only the
  // play of one.wav, the second only its compression.
  for (HWND target : {main->PlayIcon->HWindow, main->CompDecompIcon->HWindow}) {
    ASSERT_TRUE(SimulateFileDrop(target, 5, 5, {folder / "long.wav", files[0]}));
    ProcessPendingEvents();
  }
  EXPECT_EQ(Items().size(), 3u);  // long.wav once; one.wav to play and to compress
  EXPECT_EQ(JobsOf(Items()), (std::vector<uchar>{JobCompress, JobPlay, JobCompress}));
  // One box for each drop, naming the busy file and only that one.
  ASSERT_EQ(boxes->Records.size(), 2u);
  for (const auto& box : boxes->Records) {
    EXPECT_EQ(box.Caption, "File in use");
    EXPECT_NE(box.Text.find(folder / "long.wav"), std::string::npos) << box.Text;
    EXPECT_EQ(box.Text.find(files[0]), std::string::npos) << box.Text;
    EXPECT_EQ(box.Owner, main->HWindow);
  }

  // Drops while such a box is up join it, and a file it names already is named once.
  boxes->WhileShown = [&](const TMessageBoxRecord&) {
    // Acts only while the third box is up. Were a drop in here to open a box of its own, the count
    // would be 4: the hook would return at once and the check below would fail.
    if (boxes->Records.size() != 3) return;
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(SimulateFileDrop(main->CompDecompIcon->HWindow, 5, 5, {folder / "long.wav"}));
      ProcessPendingEvents();
    }
  };
  ASSERT_TRUE(SimulateFileDrop(main->CompDecompIcon->HWindow, 5, 5, {folder / "long.wav"}));
  ProcessPendingEvents();
  ASSERT_EQ(boxes->Records.size(), 3u) << "no box inside the box";
  // Comparing the whole text shows that the four drops of the same file left its name there once.
  EXPECT_EQ(boxes->Records[2].Text,
            "This file is being worked on now and was not added again:\n\n" + folder / "long.wav");
}

TEST_F(MainWindowTest, TheFileMenuTakesSeveralSoundFilesStartingInTheFolderUsedLast) {
  std::vector<std::string> asked;
  std::vector<std::vector<std::string>> filters;
  const std::vector<std::vector<std::string>> answers{{files[0], files[1]}, {files[2]}};
  SetFileDialogAnswerer([&](TFileDialog& dialog) {
    EXPECT_TRUE(dialog.AllowMultiple);
    asked.push_back(dialog.FilePath);
    filters.push_back(dialog.Filters);
    // The push above has already counted this opening, so the first one takes answer 0 and the
    // second answer 1. There is no answer for a third.
    dialog.FilePaths = answers[asked.size() - 1];
    return true;
  });
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_COMPRESS));
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_PLAY));
  // The working folder first, then the folder of the last choice.
  EXPECT_EQ(asked, (std::vector<std::string>{"*.*", folder.Path() + "/"}));
  for (const auto& f : filters)
    EXPECT_EQ(f, (std::vector<std::string>{"Sound files (*.wav *.csf)", "All files (*)"}));
  EXPECT_EQ(JobsOf(Items()), (std::vector<uchar>{JobCompress, JobCompress, JobPlay}));
  EXPECT_EQ(Items()[1]->Item, files[1]);

  // Cancelled: nothing happens.
  SetFileDialogAnswerer([](TFileDialog& dialog) {
    // Paths are filled in although the dialog is refused, so the return value alone must decide
    // that nothing is added.
    dialog.FilePaths = {"/nowhere"};
    return false;
  });
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_COMPRESS));
  EXPECT_EQ(Items().size(), 3u);
  EXPECT_TRUE(boxes->Records.empty());
}

TEST_F(MainWindowTest, TheEditCommandsMarkAndRemoveEntriesButNeverAnActiveOne) {
  WriteMonoWave(folder / "long.wav", 40000);
  Add(files[0], JobCompress);
  PassUntil([&] { return Items()[0]->Status == StatusFinished; });
  Add(folder / "long.wav", JobCompress);
  Pass();
  // No pass follows, so this entry stays waiting and the list holds all three states at once.
  Add(files[1], JobPlay);
  script.SetResult(MCI_OPEN, MCIERR_NO_AUDIO_OUTPUT);
  const std::vector<CWorkItem*> items = Items();  // finished, active, waiting (the play is not started)
  ASSERT_EQ(items[1]->Status, StatusActive);
  ASSERT_EQ(items[2]->Status, StatusWaiting);

  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_SELECTALL));
  for (const CWorkItem* item : items) EXPECT_EQ(item->Selected, 1);
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_DESELECTALL));
  for (const CWorkItem* item : items) EXPECT_EQ(item->Selected, 0);
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_SELECTFINISHED));
  EXPECT_EQ(items[0]->Selected, 1);
  EXPECT_EQ(items[1]->Selected, 0);
  EXPECT_EQ(items[2]->Selected, 0);
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_REMOVESELECTED));
  // The removed entry is compared by address only. After a removal its pointer must not be
  // followed.
  EXPECT_EQ(Items(), (std::vector<CWorkItem*>{items[1], items[2]}));

  // This marks the active entry too, so it is the remove command that spares it, not the marking.
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_SELECTALL));
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_REMOVESELECTED));
  EXPECT_EQ(Items(), (std::vector<CWorkItem*>{items[1]}));  // the waiting one goes, the active one stays
  EXPECT_TRUE(boxes->Records.empty());
}

TEST_F(MainWindowTest, TheMenuShortcutsWork) {
  Add(files[0], JobCompress);
  QWidget* window = nullptr;
  // The title is compared whole, so a window showing work counts after its name would not be
  // found.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->windowTitle() == QLatin1String("QuorelTest")) window = widget;
  ASSERT_NE(window, nullptr);
  // Qt gives shortcuts to the active window only, so the keys below would do nothing without this.
  window->activateWindow();
  QApplication::setActiveWindow(window);
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
  ProcessPendingEvents();
  EXPECT_EQ(Items()[0]->Selected, 1);
  QTest::keyClick(window, Qt::Key_Delete);
  ProcessPendingEvents();
  EXPECT_TRUE(Items().empty());
  // The list is empty by now, so there is no unfinished work to ask about and the window closes at
  // once.
  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  ProcessPendingEvents();
  EXPECT_EQ(app->MainWindow, nullptr);
  main = nullptr;
  panel = nullptr;
}

TEST_F(MainWindowTest, TheViewCommandsSwitchThePanelAndTheMenuMarksTheView) {
  EXPECT_EQ(panel->CurrentView, JobStatusView);
  const struct {
    unsigned command;
    uchar view;
  } cases[] = {{CM_FILEINFO, FileInfoView}, {CM_COMPINFO, CompressInfoView}, {CM_JOBINFO, JobStatusView}};
  EXPECT_TRUE(IsMenuItemChecked(main->HWindow, CM_JOBINFO));
  // The cases start away from the current view and end on it, so every command really changes the
  // view. After each, exactly one of the three items may be marked.
  for (const auto& c : cases) {
    ASSERT_TRUE(SimulateMenuCommand(main->HWindow, c.command));
    EXPECT_EQ(panel->CurrentView, c.view);
    for (const auto& other : cases)
      EXPECT_EQ(IsMenuItemChecked(main->HWindow, other.command), other.command == c.command);
    // A view wider than the window widens it at once.
    ProcessPendingEvents();
    EXPECT_GE(main->Attr.W, panel->MaxWidth + IconColumnWidth);
  }
}

TEST_F(MainWindowTest, TheWindowWidensPastTheViewsWidthAndTheFileNameColumnTakesTheRest) {
  const int width = panel->MaxWidth + IconColumnWidth;
  EXPECT_EQ(main->Attr.W, width);
  const int nameWidth = panel->ColumnWidth(0), taskWidth = panel->ColumnWidth(1), statusX = panel->ColumnX(2);
  // A height of 40 is below the minimum and is raised to it. The 200 extra pixels of width all go
  // to column 0, so the columns after it keep their widths and move right by 200.
  ASSERT_TRUE(SimulateResize(main->HWindow, width + 200, 40));
  EXPECT_EQ(main->Attr.W, width + 200);
  EXPECT_EQ(main->Attr.H, MinWindowHeight);
  EXPECT_EQ(panel->ColumnWidth(0), nameWidth + 200);
  EXPECT_EQ(panel->ColumnWidth(1), taskWidth);
  EXPECT_EQ(panel->ColumnX(2), statusX + 200);
  // Never narrower than the view needs.
  ASSERT_TRUE(SimulateResize(main->HWindow, width - 100, 500));
  EXPECT_EQ(main->Attr.W, width);
  EXPECT_EQ(main->Attr.H, 500);
  EXPECT_EQ(panel->ColumnWidth(0), nameWidth);
  const RECT client = Client();
  const int statusLine = panel->FontHeight + 4;
  EXPECT_EQ(PlaceOf(panel), (TWindowPlace{0, 0, client.right - IconColumnWidth, client.bottom - statusLine}));
}

TEST_F(MainWindowTest, TheLayoutOfAClientAreaOf400By300) {
  // Sending the message directly runs the layout for 400 by 300 whatever size the window really
  // has. The low word carries the width, the high word the height.
  SendMessage(main->HWindow, WM_SIZE, SIZE_RESTORED, MAKELONG(400, 300));
  // The status line takes the bottom, under the list.
  const int statusLine = panel->FontHeight + 4;
  // 368 is 400 less the 32-pixel icon column.
  EXPECT_EQ(PlaceOf(panel), (TWindowPlace{0, 0, 368, 300 - statusLine}));
  EXPECT_EQ(PlaceOf(main->CompDecompIcon), (TWindowPlace{368, 0, 32, 32}));
  EXPECT_EQ(PlaceOf(main->PlayIcon), (TWindowPlace{368, 32, 32, 32}));
  // Whole rows only: with a font height of 16 the status line takes 20, and 280 / 16 gives 17
  // rows, the half row being dropped.
  EXPECT_EQ(panel->Scroller->YPage, (300 - statusLine) / panel->FontHeight);
}

TEST_F(MainWindowTest, TheDropIconsSayWhatTheyDo) {
  const std::string compress = SimulateToolTip(main->CompDecompIcon->HWindow, 10, 10);
  const std::string play = SimulateToolTip(main->PlayIcon->HWindow, 10, 10);
  EXPECT_NE(compress.find("compress"), std::string::npos) << compress;
  EXPECT_NE(play.find("play"), std::string::npos) << play;
}

TEST_F(MainWindowTest, TheAboutBoxNamesTheProductItsVersionAndLicence) {
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_ABOUT));
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].Caption, "About Quorel");
  const std::string& text = boxes->Records[0].Text;
  ASSERT_EQ(text.rfind("Quorel ", 0), 0u) << text;
  // The 7 skips "Quorel ". In "Quorel 1.2.3" the line break is at 12, and 12 - 7 = 5 characters
  // give "1.2.3". Only digits and exactly two dots may be in it.
  const std::string version = text.substr(7, text.find('\n') - 7);  // the first line: "Quorel 1.2.3"
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << text;
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << text;
  EXPECT_NE(text.find("MIT licence"), std::string::npos);
  EXPECT_EQ(boxes->Records[0].Owner, main->HWindow);
}

TEST_F(MainWindowTest, TheProgramObjectCanBeDeletedWithItsWindowStillUp) {
  // As a measurement ends its program: the window is not closed first. Its children go while the
  // keyboard focus is on one of them, and the focus does not wander to the next one meanwhile
  // (whose handlers would run inside the main window's destructor).
  WriteMonoWave(folder / "a.wav", 500);
  Add(folder / "a.wav", JobCompress);
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_DOWN));
  // The case depends on the panel having the focus when it is destroyed, so this is checked first.
  ASSERT_EQ(GetFocus(), panel->HWindow);
  delete app;
  app = nullptr;
  main = nullptr;
  panel = nullptr;
  // The globals are cleared along with the fixture's pointers, since they would otherwise still
  // point to the deleted program.
  Quorel = nullptr;
  CApplication = nullptr;
  // Events still queued from before the deletion get their turn here, with the windows already
  // gone.
  ProcessPendingEvents();
}

TEST_F(MainWindowTest, TheDesktopShellMatchesTheWindowWithTheDesktopEntry) {
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral(QUOREL_APP_ID));  // data/quorel.desktop
  // The window's icon, drawn from SVG at the sizes a desktop asks for.
  bool sharpAtEverySize = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Hidden windows and those without an icon are passed over. If none is left, the flag stays
    // false and the test fails.
    if (!widget->isVisible() || widget->windowIcon().isNull()) continue;
    const QList<QSize> sizes = widget->windowIcon().availableSizes();
    sharpAtEverySize =
        sizes.contains(QSize(16, 16)) && sizes.contains(QSize(48, 48)) && sizes.contains(QSize(256, 256));
  }
  EXPECT_TRUE(sharpAtEverySize);
}

TEST_F(MainWindowTest, AFatalErrorIsShownAndClosesTheWindowAtTheNextPass) {
  // The box is shown before this call returns, but the window outlives it; closing is left to the
  // pass below.
  error(0, "GetMemory");
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].Text, "Memory error\nOccured in: GetMemory");
  EXPECT_EQ(boxes->Records[0].Caption, "Error!");
  EXPECT_EQ(boxes->Records[0].Owner, main->HWindow);
  EXPECT_NE(app->MainWindow, nullptr);  // not from inside the code that reported it
  Pass();
  EXPECT_EQ(app->MainWindow, nullptr);
  main = nullptr;
  panel = nullptr;
}

}  // namespace quorel
