// What the window says about the work: a play's position, the status line and the title's
// counts (repainted only when they read differently), Failed marked with the theme's error
// sign, the size a compression achieved, and what each column means. Real drops and passes,
// offscreen, with the media device scripted.
#include "quorel_fixture.h"

#include "cdropicon.h"
#include "cinfopanel.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "jobs/jobsettings.h"
#include "platform/drawing.h"
#include "platform/windowops.h"
#include "resources.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quorel {

namespace {
constexpr ulong Rate = 11025;

std::uint32_t PixelOf(COLORREF colour) {
  return 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

// Paints of the main window, counted by the paint observer.
int mainPaints = 0;
HWND observedWindow = nullptr;
void CountPaint(HWND window) {
  if (window == observedWindow) ++mainPaints;
}
}  // namespace

class ProgressTest : public ProgramTest {
protected:
  void TearDown() override {
    SetPaintObserver(nullptr);
    ProgramTest::TearDown();
  }
  void Drop(HWND target, const std::vector<std::string>& paths) {
    ASSERT_TRUE(SimulateFileDrop(target, 4, 4, paths));
    ProcessPendingEvents();
  }
  int RowTop(int r) const { return panel->FontHeight + 3 + r * panel->FontHeight; }
  bool AllEnded() {
    for (const CWorkItem* item : Items())
      if (!StatusEnded(item->Status)) return false;
    return true;
  }
};

// The Status cell of a play shows its position and length, and a bar that follows it.
TEST_F(ProgressTest, APlayShowsItsPositionAndLength) {
  WriteMonoWave(folder / "tune.wav", 7 * Rate + 500);
  script.QueuePositions({0, 0, 3 * Rate + 10});  // then repeated
  Drop(main->PlayIcon->HWindow, {folder / "tune.wav"});
  CWorkItem* item = Items()[0];
  auto bar = [&] {
    const TWindowImage image = PanelImage();
    int length = 0;
    for (int x = panel->ColumnX(2); x < panel->BandWidth(); ++x)
      if (image.At(x, RowTop(0) + 3) == PixelOf(GetSysColor(COLOR_HIGHLIGHT))) ++length;
    return length;
  };
  PassUntil([&] { return app->PlayWR && app->PlayWR->PlayPosition > 0; });
  EXPECT_EQ(panel->CellText(*item, 2), "0:03 / 0:07");
  std::this_thread::sleep_for(CInfoPanel::ProgressRepaintInterval);
  Pass();
  const int early = bar();
  EXPECT_GT(early, 0);
  EXPECT_EQ(panel->CellText(*item, 2), "0:03 / 0:07");
  script.QueuePositions({6 * Rate});
  PassUntil([&] { return app->PlayWR->PlayPosition >= 6 * Rate; });
  std::this_thread::sleep_for(CInfoPanel::ProgressRepaintInterval);
  Pass();
  EXPECT_EQ(panel->CellText(*item, 2), "0:06 / 0:07");
  EXPECT_GT(bar(), early);
  ASSERT_TRUE(script.PostPlayEnd());
  ProcessPendingEvents();
  PassUntil([&] { return item->Status == StatusFinished; });
  EXPECT_EQ(panel->CellText(*item, 2), "Finished");
  EXPECT_EQ(bar(), 0);
}

// The status line under the list and the title count the work; each is repainted only when
// it reads differently, never on a pass that changed nothing of it.
TEST_F(ProgressTest, TheStatusLineAndTheTitleCountTheWork) {
  EXPECT_EQ(main->StatusText(), "");
  EXPECT_EQ(WindowTitle(main->HWindow), "QuorelTest");
  WriteBytes(folder / "bad.wav", WaveFileBytes(2, 8, 11025, SoundSamples(3000)));
  WriteMonoWave(folder / "long.wav", 200000);
  WriteMonoWave(folder / "c.wav", 3000);
  Drop(panel->HWindow, {folder / "bad.wav", folder / "long.wav", folder / "c.wav"});
  EXPECT_EQ(main->StatusText(), "0 of 3 done");
  EXPECT_EQ(WindowTitle(main->HWindow), "QuorelTest \u2014 0 of 3 done");
  Pass();  // bad.wav fails at once
  EXPECT_EQ(main->StatusText(), "1 of 3 done, 1 failed");
  EXPECT_EQ(WindowTitle(main->HWindow), "QuorelTest \u2014 1 of 3 done, 1 failed");

  // The line shows the text, under the list.
  const RECT line = main->StatusLineRect();
  RECT client;
  GetClientRect(main->HWindow, &client);
  EXPECT_EQ(line.bottom, client.bottom);
  EXPECT_EQ(line.top, panel->Attr.H);
  TWindowImage image;
  UpdateWindow(main->HWindow);
  ASSERT_TRUE(GetWindowImage(main->HWindow, image));
  bool inked = false;
  for (int y = line.top; y < line.bottom; ++y)
    for (int x = 0; x < 100; ++x) inked = inked || image.At(x, y) == PixelOf(GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_TRUE(inked);

  // Passes of the long job repaint its bar, not the main window.
  observedWindow = main->HWindow;
  mainPaints = 0;
  SetPaintObserver(CountPaint);
  for (int i = 0; i < 50; ++i) Pass();
  ASSERT_NE(app->CompressWR, nullptr);
  EXPECT_EQ(mainPaints, 0);
  PassUntil([&] { return AllEnded(); });
  EXPECT_EQ(main->StatusText(), "3 of 3 done, 1 failed");
  EXPECT_GT(mainPaints, 0);
}

// A failed entry shows the theme's error sign before its word; a finished one does not.
TEST_F(ProgressTest, FailedIsMarkedWithTheErrorSign) {
  WriteBytes(folder / "bad.wav", WaveFileBytes(2, 8, 11025, SoundSamples(3000)));
  WriteMonoWave(folder / "good.wav", 3000);
  Drop(panel->HWindow, {folder / "bad.wav", folder / "good.wav"});
  PassUntil([&] { return AllEnded(); });
  const TWindowImage image = PanelImage();
  const int fh = panel->FontHeight, x = panel->ColumnX(2);
  auto colouredPixels = [&](int row) {
    int coloured = 0;
    for (int y = RowTop(row) + 1; y < RowTop(row) + fh - 1; ++y)
      for (int i = 0; i < fh - 2; ++i) {
        const std::uint32_t p = image.At(x + i, y);
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (std::max({r, g, b}) - std::min({r, g, b}) > 60) ++coloured;  // not black, white or grey
      }
    return coloured;
  };
  EXPECT_GT(colouredPixels(0), 10) << "the error sign";
  EXPECT_EQ(colouredPixels(1), 0);
  EXPECT_EQ(panel->CellText(*Items()[0], 2), "Failed");
}

// The Compress Info view shows a finished compression's size as a share of its input's, with
// its %, and a compressed file's stored figure with its %; a wave file not compressed here
// shows "n/a".
TEST_F(ProgressTest, CompressInfoShowsTheSizeACompressionAchieved) {
  WriteMonoWave(folder / "a.wav", 30000);
  WriteMonoWave(folder / "b.wav", 3000);
  Drop(panel->HWindow, {folder / "a.wav"});
  Drop(main->PlayIcon->HWindow, {folder / "b.wav"});
  panel->ChangeView(CompressInfoView);
  CWorkItem* a = Items()[0];
  CWorkItem* b = Items()[1];
  EXPECT_EQ(panel->CellText(*a, 3), "n/a");
  PassUntil([&] { return a->Status == StatusFinished; });
  const double share = double(std::filesystem::file_size(folder / "a.csf")) /
                       double(std::filesystem::file_size(folder / "a.wav"));
  char expected[32];
  std::snprintf(expected, sizeof expected, "%2.1f%%", share * 100.0);
  EXPECT_EQ(panel->CellText(*a, 3), expected);
  EXPECT_EQ(panel->CellText(*b, 3), "n/a");  // played, not compressed
}

// Resting the pointer on a column's header says what the column means, in every view.
TEST_F(ProgressTest, TheHeadersSayWhatTheyMean) {
  for (uchar v : {FileInfoView, CompressInfoView, JobStatusView}) {
    panel->ChangeView(v);
    std::vector<std::string> tips;
    for (int c = 0; c < View[v]->Fields; ++c) {
      const std::string tip = SimulateToolTip(panel->HWindow, panel->ColumnX(c) + 2, 3);
      EXPECT_FALSE(tip.empty()) << int(v) << "," << c;
      EXPECT_EQ(tip, CInfoPanel::HeaderToolTip(v, c));
      tips.push_back(tip);
    }
    EXPECT_NE(tips[1], tips[2]);
  }
  panel->ChangeView(FileInfoView);
  EXPECT_EQ(SimulateToolTip(panel->HWindow, panel->ColumnX(1) + 2, 3), "Sample rate, in samples per second");
}

}  // namespace quorel
