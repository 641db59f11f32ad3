// Windows: Qt events become numbered messages with the right parameters, unbound ones get
// the default processing, size limits hold, drops find the window that accepts them.
#include "window_fixture.h"
#include "windowimpl_p.h"

#include <algorithm>
#include <memory>

namespace quorel {

namespace {

class LimitedWindow : public RecordingWindow {
public:
  LimitedWindow() : RecordingWindow(nullptr, "Limited") {
    BindMessage(WM_GETMINMAXINFO, &LimitedWindow::WMGetMinMaxInfo);
    BindCommand(TestCommand, &LimitedWindow::CMChangeWidth);
  }
  // As a command that switches to a view of another width.
  void CMChangeWidth(TMessage&) { fixedWidth = nextWidth; }
  void WMGetMinMaxInfo(TMessage& msg) {
    auto* info = static_cast<MINMAXINFO*>(msg.Record);
    info->ptMinTrackSize = POINT{fixedWidth, 111};
  }
  int fixedWidth = 250;
  int nextWidth = 250;
};

std::unique_ptr<RecordingWindow> ShownMain(int w = 300, int h = 200, bool menu = true) {
  auto window = std::make_unique<RecordingWindow>(nullptr, "Main");
  window->Attr.X = 0;
  window->Attr.Y = 0;
  window->Attr.W = w;
  window->Attr.H = h;
  if (menu) {
    EXPECT_TRUE(window->AssignMenu(TestMenuId));
  }
  return window;
}

}  // namespace

TEST_F(WindowTest, EventsReachTheHandlersBoundToTheirNumbersWithTheirParameters) {
  auto main = ShownMain();
  auto* child = new RecordingWindow(main.get(), "child");
  child->Attr.X = 10;
  child->Attr.Y = 20;
  child->Attr.W = 50;
  child->Attr.H = 40;
  ASSERT_TRUE(main->Create());
  main->Show(SW_SHOW);
  ProcessPendingEvents();

  // Resize: WM_SIZE carries the new client size; W and H follow the whole window.
  main->seen.clear();
  ASSERT_TRUE(SimulateResize(main->HWindow, 360, 250));
  RECT client;
  ASSERT_TRUE(GetClientRect(main->HWindow, &client));
  auto sizes = main->Seen(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].WParam, SIZE_RESTORED);
  EXPECT_EQ(LOWORD(sizes[0].LParam), 360);
  EXPECT_EQ(HIWORD(sizes[0].LParam), client.bottom);
  EXPECT_LT(client.bottom, 250);  // the menu bar takes its share
  EXPECT_EQ(main->Attr.W, 360);
  EXPECT_EQ(main->Attr.H, 250);

  // Clicks go to the window under the pointer, in its own client coordinates.
  ASSERT_TRUE(SimulateClick(main->HWindow, 13, 24));  // inside the child
  ASSERT_TRUE(SimulateClick(main->HWindow, 200, 100));
  ASSERT_TRUE(SimulateClick(main->HWindow, 201, 102, true));  // the right button: not heard
  ASSERT_TRUE(SimulateClickWithKeys(main->HWindow, 202, 103, MK_SHIFT));
  auto childClicks = child->Seen(WM_LBUTTONDOWN);
  ASSERT_EQ(childClicks.size(), 1u);
  EXPECT_EQ(childClicks[0].WParam, 0);
  EXPECT_EQ(LOWORD(childClicks[0].LParam), 3);
  EXPECT_EQ(HIWORD(childClicks[0].LParam), 4);
  auto mainClicks = main->Seen(WM_LBUTTONDOWN);
  ASSERT_EQ(mainClicks.size(), 2u);
  EXPECT_EQ(mainClicks[0].LParam, MAKELONG(200, 100));
  EXPECT_EQ(mainClicks[1].WParam, MK_SHIFT);
  EXPECT_EQ(mainClicks[1].LParam, MAKELONG(202, 103));

  // A drop: a handle in WParam naming the files, LParam 0.
  DragAcceptFiles(main->HWindow, true);
  const std::vector<std::string> files = {"/tmp/with space.wav", "/tmp/caf\xc3\xa9/b.csf", "/tmp/100%.wav"};
  ASSERT_TRUE(SimulateFileDrop(main->HWindow, 150, 60, files));
  auto drops = main->Seen(WM_DROPFILES);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_NE(drops[0].WParam, 0);
  EXPECT_EQ(drops[0].LParam, 0u);
  EXPECT_EQ(main->dropped, files);
  // A short buffer takes the start of the name, ended by a zero, and not a byte beyond.
  EXPECT_EQ(main->shortQueryResult, 4u);
  EXPECT_EQ(main->shortQuery, std::string("/tmp\0#######", 12));
  EXPECT_EQ(DragQueryFile(drops[0].WParam, DRAG_QUERY_COUNT, nullptr, 0), 0u) << "finished by the handler";

  // A menu command: WM_COMMAND with the id in WParam.
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, TestCommand));
  auto commands = main->Seen(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].WParam, TestCommand);

  // Posted messages, private ones and the media device's notice, in posting order.
  main->seen.clear();
  ASSERT_TRUE(PostMessage(main->HWindow, WM_USER + 5, 0xBEEF, MAKELONG(4, 0x1234)));
  ASSERT_TRUE(PostMessage(main->HWindow, 0x03B9, 1, 77));
  EXPECT_TRUE(main->seen.empty()) << "posted, not sent";
  ProcessPendingEvents();
  ASSERT_EQ(main->seen.size(), 2u);
  EXPECT_EQ(main->seen[0].Message, WM_USER + 5);
  EXPECT_EQ(main->seen[0].WParam, 0xBEEF);
  EXPECT_EQ(main->seen[0].LParam, MAKELONG(4, 0x1234));
  EXPECT_EQ(main->seen[1].Message, 0x03B9u);
  EXPECT_EQ(main->seen[1].WParam, 1);
  EXPECT_EQ(main->seen[1].LParam, 77u);
}

TEST_F(WindowTest, UnboundNumbersGetTheDefaultProcessing) {
  TWindow main(nullptr, "Defaults");
  main.Attr.W = 200;
  main.Attr.H = 150;
  main.Attr.Style |= WS_VSCROLL;
  ASSERT_TRUE(main.AssignMenu(TestMenuId));
  ASSERT_TRUE(main.Create());
  new TScroller(&main, 1, 10, 0, 50);
  main.Show(SW_SHOW);
  ProcessPendingEvents();

  // WM_SIZE by default: the scroller's page follows the client height.
  ASSERT_TRUE(SimulateResize(main.HWindow, 200, 220));
  RECT client;
  GetClientRect(main.HWindow, &client);
  EXPECT_EQ(main.Scroller->YPage, client.bottom / 10);

  // A drop nobody handles is released: no drop handle is left that names a file.
  DragAcceptFiles(main.HWindow, true);
  ASSERT_TRUE(SimulateFileDrop(main.HWindow, 20, 20, {"/tmp/a.wav"}));
  int alive = 0;
  for (UINT handle = 1; handle <= 0xFFFF; ++handle)
    alive += DragQueryFile(static_cast<HDROP>(handle), DRAG_QUERY_COUNT, nullptr, 0) != 0;
  EXPECT_EQ(alive, 0);

  // An unbound command and an unbound private message change nothing.
  ASSERT_TRUE(SimulateMenuCommand(main.HWindow, UnboundCommand));
  PostMessage(main.HWindow, WM_USER + 9, 1, 2);
  ProcessPendingEvents();
  EXPECT_TRUE(IsWindow(main.HWindow));
}

TEST_F(WindowTest, ExitCommandClosesTheMainWindowAndEndsTheLoop) {
  TApplication application("PlatformExitTest");
  auto* main = new RecordingWindow(nullptr, "Main");
  ASSERT_TRUE(main->AssignMenu(TestMenuId));
  application.MainWindow = main;
  ASSERT_TRUE(main->Create());
  main->Show(SW_SHOW);
  const HWND handle = main->HWindow;
  ASSERT_TRUE(SimulateMenuCommand(handle, CM_EXIT));
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(application.MainWindow, nullptr) << "the window object is gone too";
  EXPECT_EQ(application.MessageLoop(), 0) << "the quit that the destruction asked for";
}

TEST_F(WindowTest, TheTitleBarsCloseButtonClosesTheWindowAndDeletesIt) {
  TApplication application("PlatformCloseTest");
  auto* main = new TWindow(nullptr, "Main");
  application.MainWindow = main;
  ASSERT_TRUE(main->Create());
  main->Show(SW_SHOW);
  const HWND handle = main->HWindow;
  ASSERT_TRUE(SimulateClose(handle));
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(application.MainWindow, nullptr);
}

TEST_F(WindowTest, SizeLimitsFromTheMinMaxHandlerHoldWhenResized) {
  LimitedWindow window;
  window.Attr.W = 200;
  window.Attr.H = 300;
  ASSERT_TRUE(window.AssignMenu(TestMenuId));
  ASSERT_TRUE(window.Create());
  window.Show(SW_SHOW);
  ProcessPendingEvents();
  EXPECT_EQ(window.Attr.W, 250) << "the limits hold from the start";

  struct Case {
    int w, h, expectW, expectH;
  } cases[] = {{500, 50, 500, 111}, {100, 400, 250, 400}, {250, 111, 250, 111}, {600, 2000, 600, 2000}};
  for (const Case& c : cases) {
    SimulateResize(window.HWindow, c.w, c.h);
    EXPECT_EQ(window.Attr.W, c.expectW) << c.w << "x" << c.h;
    EXPECT_EQ(window.Attr.H, c.expectH) << c.w << "x" << c.h;
    RECT client;
    GetClientRect(window.HWindow, &client);
    ASSERT_FALSE(window.Seen(WM_SIZE).empty());
    EXPECT_EQ(window.Seen(WM_SIZE).back().LParam, MAKELONG(client.right, client.bottom));
    EXPECT_EQ(client.right, c.expectW);
  }

  // New limits apply from the next change of size on.
  window.fixedWidth = 320;
  SimulateResize(window.HWindow, 200, 300);
  EXPECT_EQ(window.Attr.W, 320);
}

TEST_F(WindowTest, LimitsChangedByAHandlerHoldForASidewaysDragAtOnce) {
  LimitedWindow window;
  window.Attr.W = 250;
  window.Attr.H = 300;
  ASSERT_TRUE(window.AssignMenu(TestMenuId));
  ASSERT_TRUE(window.Create());
  window.Show(SW_SHOW);
  ProcessPendingEvents();
  ASSERT_EQ(window.Attr.W, 250);

  // A drag that changes only the width, right after the command: the height stays, so the
  // window's own resize is not what brings the new limits.
  struct Case {
    int newWidth, dragWidth;
  } cases[] = {{320, 260}, {200, 150}, {300, 250}};
  for (const Case& c : cases) {
    window.nextWidth = c.newWidth;
    ASSERT_TRUE(SimulateMenuCommand(window.HWindow, TestCommand));
    ProcessPendingEvents();
    const int height = window.Attr.H;
    SimulateResize(window.HWindow, c.dragWidth, height);
    EXPECT_EQ(window.Attr.W, c.newWidth) << "limit " << c.newWidth << ", dragged to " << c.dragWidth;
    EXPECT_EQ(window.Attr.H, height);
    RECT client;
    GetClientRect(window.HWindow, &client);
    EXPECT_EQ(client.right, c.newWidth);
  }
}

TEST_F(WindowTest, DropsGoToTheNearestWindowThatAcceptsFiles) {
  auto main = ShownMain(300, 200, false);
  auto* refusing = new RecordingWindow(main.get(), "refusing");
  refusing->Attr.W = refusing->Attr.H = 40;
  ASSERT_TRUE(main->Create());
  main->Show(SW_SHOW);
  ProcessPendingEvents();

  EXPECT_FALSE(SimulateFileDrop(refusing->HWindow, 5, 5, {"/tmp/a.wav"})) << "nobody accepts files";
  DragAcceptFiles(main->HWindow, true);
  EXPECT_TRUE(SimulateFileDrop(refusing->HWindow, 5, 5, {"/tmp/a.wav"}));
  EXPECT_TRUE(refusing->Seen(WM_DROPFILES).empty());
  EXPECT_EQ(main->Seen(WM_DROPFILES).size(), 1u);
  DragAcceptFiles(refusing->HWindow, true);
  EXPECT_TRUE(SimulateFileDrop(refusing->HWindow, 5, 5, {"/tmp/b.wav"}));
  EXPECT_EQ(refusing->dropped, std::vector<std::string>{"/tmp/b.wav"});
  EXPECT_EQ(main->Seen(WM_DROPFILES).size(), 1u);
  DragAcceptFiles(main->HWindow, false);
  DragAcceptFiles(refusing->HWindow, false);
  EXPECT_FALSE(SimulateFileDrop(refusing->HWindow, 5, 5, {"/tmp/c.wav"}));
}

TEST_F(WindowTest, ChildWindowsMoveAndHearOfTheirNewSize) {
  auto main = ShownMain(300, 200, false);
  auto* child = new RecordingWindow(main.get(), "child");
  ASSERT_TRUE(main->Create());
  ASSERT_TRUE(MoveWindow(child->HWindow, 30, 40, 64, 32, true));
  auto sizes = child->Seen(WM_SIZE);
  ASSERT_FALSE(sizes.empty()) << "heard at once, even before the parent is shown";
  EXPECT_EQ(sizes.back().LParam, MAKELONG(64, 32));
  EXPECT_EQ(child->Attr.X, 30);
  EXPECT_EQ(child->Attr.Y, 40);
  EXPECT_EQ(child->Attr.W, 64);
  main->Show(SW_SHOW);
  ProcessPendingEvents();
  EXPECT_EQ(child->Seen(WM_SIZE).size(), sizes.size()) << "showing does not repeat an unchanged size";
  SimulateClick(main->HWindow, 31, 41);
  ASSERT_EQ(child->Seen(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(child->Seen(WM_LBUTTONDOWN)[0].LParam, MAKELONG(1, 1));
}

TEST_F(WindowTest, HandlesOfDestroyedWindowsNameNothing) {
  auto* window = new RecordingWindow(nullptr, "Gone");
  ASSERT_TRUE(window->Create());
  const HWND handle = window->HWindow;
  window->ShutDownWindow();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(PostMessage(handle, WM_USER, 0, 0));
  EXPECT_FALSE(InvalidateRect(handle, nullptr, true));
  EXPECT_FALSE(MoveWindow(handle, 0, 0, 10, 10, true));
  EXPECT_EQ(GetDC(handle), nullptr);
  SendMessage(handle, WM_USER, 0, 0);  // reaches nothing, and does not crash
  TWindowImage image;
  EXPECT_FALSE(GetWindowImage(handle, image));
}

namespace {
std::vector<HWND> shownPaints;
void RecordShownPaint(HWND window) { shownPaints.push_back(window); }
}  // namespace

TEST_F(WindowTest, ThePaintObserverHearsOfEachPaintTheToolkitShows) {
  auto main = ShownMain(300, 200, false);
  auto* child = new RecordingWindow(main.get(), "child");
  child->Attr.W = child->Attr.H = 40;
  ASSERT_TRUE(main->Create());
  shownPaints.clear();
  SetPaintObserver(RecordShownPaint);
  main->Show(SW_SHOW);
  ProcessPendingEvents();
  EXPECT_NE(std::find(shownPaints.begin(), shownPaints.end(), main->HWindow), shownPaints.end());
  EXPECT_NE(std::find(shownPaints.begin(), shownPaints.end(), child->HWindow), shownPaints.end());

  // A paint into the image alone is not shown yet; the toolkit's paint that follows is.
  shownPaints.clear();
  ASSERT_TRUE(InvalidateRect(child->HWindow, nullptr, true));
  ASSERT_TRUE(UpdateWindow(child->HWindow));
  EXPECT_TRUE(shownPaints.empty());
  ProcessPendingEvents();
  EXPECT_EQ(std::count(shownPaints.begin(), shownPaints.end(), child->HWindow), 1);

  SetPaintObserver(nullptr);
  shownPaints.clear();
  ASSERT_TRUE(InvalidateRect(child->HWindow, nullptr, true));
  ProcessPendingEvents();
  EXPECT_TRUE(shownPaints.empty());
}

}  // namespace quorel
