// The application object: start-up hooks, the idle hook (at once while work is pending,
// not at all when there is none, never inside a modal box), message boxes, a second copy.
#include "window_fixture.h"
#include "seams/msgboxrecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <functional>

namespace quorel {

namespace {

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// An application whose main window is a RecordingWindow and whose idle hook runs `idle`.
class TestApplication : public TApplication {
public:
  explicit TestApplication(const char* name) : TApplication(name) {}
  void InitApplication() override { ++initApplications; }
  void InitMainWindow() override {
    if (makeWindow) MainWindow = new RecordingWindow(nullptr, "Main");
  }
  bool IdleAction() override {
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    const bool more = idle ? idle() : false;
    --depth;
    return more;
  }
  void Error(int code) override { errors.push_back(code); }
  RecordingWindow* Main() { return static_cast<RecordingWindow*>(MainWindow); }

  std::function<bool()> idle;
  bool makeWindow = true;
  int initApplications = 0;
  int depth = 0;
  int maxDepth = 0;
  std::vector<int> errors;
};

// Runs `app` until `ms` milliseconds have passed, then closes its main window.
void RunFor(TestApplication& app, int ms) {
  QTimer::singleShot(ms, [&app] {
    if (app.MainWindow) app.MainWindow->CloseWindow();
  });
  app.Run();
}

class ApplicationTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(runtime.isValid());
    setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
  }
  QTemporaryDir runtime;
};

}  // namespace

TEST_F(ApplicationTest, RunMakesAndShowsTheMainWindowAndEndsWithIt) {
  TestApplication app("PlatformRunTest");
  RunFor(app, 50);
  EXPECT_EQ(app.initApplications, 1);
  EXPECT_EQ(app.Status, 0);
  EXPECT_EQ(app.MainWindow, nullptr);
  EXPECT_TRUE(app.errors.empty());
}

TEST_F(ApplicationTest, AFailedStartSkipsTheLoopAndIsReported) {
  TestApplication app("PlatformFailTest");
  app.makeWindow = false;
  app.Run();  // would not return if the loop ran: nothing ends it
  EXPECT_EQ(app.Status, EM_INVALIDMAINWINDOW);
  EXPECT_EQ(app.errors, std::vector<int>{EM_INVALIDMAINWINDOW});
}

TEST_F(ApplicationTest, ASecondRunningCopyIsToldFromTheFirst) {
  auto first = std::make_unique<TestApplication>("PlatformCopies");
  EXPECT_EQ(first->hPrevInstance, nullptr);
  {
    TestApplication second("PlatformCopies");
    EXPECT_NE(second.hPrevInstance, nullptr);
    TestApplication other("PlatformOtherProgram");
    EXPECT_EQ(other.hPrevInstance, nullptr);
    second.makeWindow = false;
    second.Run();
    EXPECT_EQ(second.initApplications, 0) << "only the first copy initialises the application";
  }
  first.reset();
  TestApplication third("PlatformCopies");
  EXPECT_EQ(third.hPrevInstance, nullptr) << "the first copy has ended";
}

// Against a zero-timeout timer of the test's own as the measure of how often the loop turns,
// so that a slow or busy machine changes nothing: with work pending, the hook runs as often.
TEST_F(ApplicationTest, PendingWorkKeepsTheIdleHookRunning) {
  TestApplication app("PlatformBusyTest");
  app.idle = [] { return true; };
  QTimer turns;
  int turned = 0;
  QObject::connect(&turns, &QTimer::timeout, [&] {
    if (++turned == 2000 && app.MainWindow) app.MainWindow->CloseWindow();
  });
  turns.start(0);
  app.Run();
  EXPECT_GE(turned, 2000);
  EXPECT_GT(app.IdleCalls(), 1000u) << "called again at once, over and over";
  EXPECT_EQ(app.maxDepth, 1);
}

TEST_F(ApplicationTest, WithoutWorkTheProcessSleepsUntilAMessageArrives) {
  TestApplication app("PlatformSleepTest");
  int passes = 0;
  double cpuWhileIdle = -1;
  unsigned long callsWhileIdle = 0, callsAfterMessage = 0;
  double start = 0;
  unsigned long atStart = 0;
  bool messagePosted = false;
  // Some work, then none: the quiet time is measured from the last piece of work on,
  // however long the work took.
  app.idle = [&] {
    if (messagePosted) {
      ++callsAfterMessage;  // the message woke the hook: done
      app.MainWindow->CloseWindow();
      return false;
    }
    if (++passes < 50) return true;
    if (passes == 50) {
      QTimer::singleShot(0, [&] {
        start = ProcessCpuSeconds();
        atStart = app.IdleCalls();
      });
      QTimer::singleShot(1500, [&] {
        cpuWhileIdle = ProcessCpuSeconds() - start;
        callsWhileIdle = app.IdleCalls() - atStart;
        messagePosted = true;
        PostMessage(app.MainWindow->HWindow, WM_USER + 5, 0, 0);  // a message wakes the hook
      });
    }
    return false;
  };
  QTimer::singleShot(60000, [&] {  // only if the message never woke the hook
    if (app.MainWindow) app.MainWindow->CloseWindow();
  });
  app.Run();
  EXPECT_GE(passes, 50);
  EXPECT_LE(callsWhileIdle, 5u) << "not called while there is nothing to do";
  EXPECT_GE(cpuWhileIdle, 0);
  EXPECT_LT(cpuWhileIdle, 0.3) << "1.5 s without work must not burn a core";
  EXPECT_GE(callsAfterMessage, 1u);
}

TEST_F(ApplicationTest, IdleAgainAfterPollsSlowlyWithoutBurningACore) {
  TestApplication app("PlatformPollTest");
  app.idle = [&app] {
    app.IdleAgainAfter(20);
    return false;
  };
  double start = 0, cpu = -1;
  unsigned long atStart = 0, calls = 0;
  QElapsedTimer clock;
  qint64 elapsedMs = 0;
  QTimer::singleShot(100, [&] {
    start = ProcessCpuSeconds();
    atStart = app.IdleCalls();
    clock.start();
  });
  QTimer::singleShot(1100, [&] {
    cpu = ProcessCpuSeconds() - start;
    calls = app.IdleCalls() - atStart;
    elapsedMs = clock.elapsed();
    app.MainWindow->CloseWindow();
  });
  app.Run();
  // About 50 in a second; a busy machine makes it fewer, never more.
  EXPECT_GE(calls, 3u) << "it keeps polling";
  EXPECT_LE(calls, static_cast<unsigned long>(elapsedMs / 20 + 3));
  EXPECT_LT(cpu, 0.3);
}

TEST_F(ApplicationTest, AMessageBoxRecordsItsTextsAndKeepsTheIdleHookOutWhileUp) {
  TestApplication app("PlatformRecorderTest");
  TMessageBoxRecorder recorder(IDCANCEL);
  recorder.HoldMs = 300;
  unsigned long callsBeforeBox = 0, callsAfterBox = 0;
  size_t postedSeenWhileUp = 0;
  int answer = 0;
  bool boxShown = false;
  app.idle = [&] {
    if (boxShown || app.IdleCalls() < 20) return !boxShown;
    // Like the scheduler's error check: a box from inside the idle hook.
    boxShown = true;
    callsBeforeBox = app.IdleCalls();
    recorder.WhileShown = [&](const TMessageBoxRecord&) {
      PostMessage(app.MainWindow->HWindow, WM_USER + 5, 7, 8);
    };
    answer = MessageBox(app.MainWindow->HWindow, "Cannot process file x.wav", "Invalid file type!",
                        MB_OK | MB_ICONEXCLAMATION);
    callsAfterBox = app.IdleCalls();
    postedSeenWhileUp = app.Main()->Seen(WM_USER + 5).size();
    return false;
  };
  RunFor(app, 700);
  ASSERT_TRUE(boxShown);
  ASSERT_EQ(recorder.Records.size(), 1u);
  EXPECT_EQ(recorder.Records[0].Text, "Cannot process file x.wav");
  EXPECT_EQ(recorder.Records[0].Caption, "Invalid file type!");
  EXPECT_EQ(recorder.Records[0].Type, MB_ICONEXCLAMATION);
  EXPECT_NE(recorder.Records[0].Owner, nullptr);
  EXPECT_EQ(answer, IDCANCEL) << "the recorder's answer";
  EXPECT_EQ(callsAfterBox, callsBeforeBox) << "not called while the box was up";
  EXPECT_EQ(postedSeenWhileUp, 1u) << "messages are still dispatched";
  EXPECT_EQ(app.maxDepth, 1);
}

TEST_F(ApplicationTest, ARealMessageBoxIsModalAndAnswersWithTheButtonPressed) {
  TestApplication app("PlatformBoxTest");
  // Work pending all the time; the boxes come once the hook has run a few times, however
  // slowly the program starts.
  std::function<void()> showBoxes;
  app.idle = [&] {
    if (app.IdleCalls() == 10) QTimer::singleShot(0, [&] { showBoxes(); });
    return true;
  };
  struct Box {
    unsigned long before = 0, atPress = 0, after = 0;
    int answer = 0;
  } boxes[2];
  size_t postedWhileUp = 0;
  auto show = [&](Box& box, QMessageBox::StandardButton press, HWND owner, const char* text, UINT type) {
    QTimer::singleShot(150, [&, press] {
      auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!shown) {
        ADD_FAILURE() << "no message box up";
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        return;
      }
      EXPECT_EQ(shown->text().toStdString(), text);
      box.atPress = app.IdleCalls();
      postedWhileUp = app.Main()->Seen(WM_USER + 5).size();
      shown->button(press)->click();
    });
    box.before = app.IdleCalls();
    box.answer = MessageBox(owner, text, "Caption", type);
    box.after = app.IdleCalls();
  };
  showBoxes = [&] {
    PostMessage(app.MainWindow->HWindow, WM_USER + 5, 0, 0);
    show(boxes[0], QMessageBox::Ok, app.MainWindow->HWindow, "Text", MB_OK);
    show(boxes[1], QMessageBox::Ok, nullptr, "Really?", MB_OK | MB_ICONQUESTION);
    app.MainWindow->CloseWindow();
  };
  app.Run();
  EXPECT_EQ(boxes[0].answer, IDOK);
  EXPECT_EQ(boxes[1].answer, IDOK);
  for (const Box& box : boxes) {
    EXPECT_GT(box.before, 0u);
    EXPECT_EQ(box.atPress, box.before) << "no idle call while the box is up";
    EXPECT_EQ(box.after, box.before);
  }
  EXPECT_EQ(postedWhileUp, 1u) << "messages are dispatched while the box is up";
}

}  // namespace quorel
