// The info panel: its geometry from the font, the texts of its three views, selection by
// clicks, scrolling by whole rows and the progress bars; checked on the window's image.
#include "quorel_fixture.h"

#include <QApplication>
#include <QPalette>

#include "cinfopanel.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "platform/drawing.h"
#include "jobs/jobsettings.h"
#include "platform/scroller.h"
#include "platform/windowops.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quorel {

namespace {
constexpr std::uint32_t White = 0xFFFFFFFF;  // the light palette's base

// A colour of the application's palette as the window's image holds it.
std::uint32_t PixelOf(COLORREF colour) {
  return 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}
std::uint32_t Palette(int index) { return PixelOf(GetSysColor(index)); }

using Texts = std::vector<std::string>;
}  // namespace

class InfoPanelTest : public ProgramTest {
protected:
  int RowTop(int r) const { return panel->FontHeight + 3 + r * panel->FontHeight; }
  // A point of row r's band where no text is drawn: the right end of the Status cell.
  int BlankX() const { return panel->ColumnX(2) + 7 * panel->FontWidth; }
  Texts Row(const CWorkItem* item) const {
    Texts texts;
    for (int c = 0; c < View[panel->CurrentView]->Fields; ++c) texts.push_back(panel->CellText(*item, c));
    return texts;
  }
  void AddWaves(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = folder / ("s" + std::to_string(10 + i) + ".wav");
      WriteMonoWave(name, 500);
      Add(name, JobCompress);
    }
  }
};

TEST_F(InfoPanelTest, TheFontGivesTheRowHeightAndTheColumnUnit) {
  HDC dc = GetDC(panel->HWindow);
  HFONT previous = SelectObject(dc, panel->CurrentFont);
  TEXTMETRIC metrics{};
  ASSERT_TRUE(GetTextMetrics(dc, &metrics));
  EXPECT_EQ(panel->FontHeight, metrics.tmHeight);
  // About the line height of the desktop font the table was laid out for.
  EXPECT_GE(panel->FontHeight, 14);
  EXPECT_LE(panel->FontHeight, 18);
  // Every printable ASCII character fits the unit, and the unit is one of them.
  int widest = 0;
  for (char c = ' '; c <= '~'; ++c) {
    SIZE extent;
    ASSERT_TRUE(GetTextExtentPoint(dc, &c, 1, &extent));
    EXPECT_LE(extent.cx, panel->FontWidth) << c;
    widest = std::max(widest, extent.cx);
  }
  EXPECT_EQ(panel->FontWidth, widest);
  SelectObject(dc, previous);
  ReleaseDC(panel->HWindow, dc);
  EXPECT_EQ(panel->Scroller->YUnit, panel->FontHeight);
  EXPECT_EQ(main->Attr.W, panel->MaxWidth + IconColumnWidth);
}

TEST_F(InfoPanelTest, ColumnsAndWidthOfEachViewFollowFromTheUnit) {
  panel->FontWidth = 16;
  const struct {
    uchar view;
    std::vector<int> columns;
    int maxWidth;
  } cases[] = {
      {JobStatusView, {7, 190, 357}, 510},
      {FileInfoView, {7, 190, 277, 316}, 405},
      {CompressInfoView, {7, 190, 261, 316}, 517},
  };
  for (const auto& c : cases) {
    panel->ChangeView(c.view);
    // The File name column takes what the panel has beyond the view's width.
    const int extra = std::max(0, panel->BandWidth() - (c.maxWidth - ScrollBarRoom));
    EXPECT_EQ(panel->ColumnWidth(0), 11 * 16 + extra);
    std::vector<int> columns, expected;
    for (int i = 0; i < View[c.view]->Fields; ++i) {
      columns.push_back(panel->ColumnX(i));
      expected.push_back(c.columns[i] + (i > 0 ? extra : 0));
    }
    EXPECT_EQ(columns, expected);
    EXPECT_EQ(panel->MaxWidth, c.maxWidth);
  }
}

// A view number past the table (a damaged setting, a stray menu id) changes nothing.
TEST_F(InfoPanelTest, AViewOutOfRangeLeavesTheViewAsItWas) {
  panel->ChangeView(CompressInfoView);
  const ushort width = panel->MaxWidth;
  for (int v : {int(ViewCount), 255}) {
    SCOPED_TRACE(v);
    panel->ChangeView(uchar(v));
    EXPECT_EQ(panel->CurrentView, CompressInfoView);
    EXPECT_EQ(panel->MaxWidth, width);
  }
}

TEST_F(InfoPanelTest, AnEmptyListShowsTheHeaderTheColumnLinesAndAHint) {
  for (uchar v : {FileInfoView, CompressInfoView, JobStatusView}) {
    SCOPED_TRACE(int(v));
    panel->ChangeView(v);
    const TWindowImage image = PanelImage();
    const int fh = panel->FontHeight;
    const std::uint32_t line = Palette(COLOR_BTNSHADOW), face = Palette(COLOR_BTNFACE);
    ASSERT_NE(line, face);
    EXPECT_EQ(image.At(1, fh + 1), line);  // the header line
    EXPECT_EQ(image.At(panel->BandWidth() - 1, fh + 1), line);
    EXPECT_EQ(image.At(1, fh + 2), face);  // the header's background
    for (int c = 1; c < View[v]->Fields; ++c) {
      EXPECT_EQ(image.At(panel->ColumnX(c) - 2, 2), line);  // the column lines, top to bottom
      EXPECT_EQ(image.At(panel->ColumnX(c) - 2, image.Height - 2), line);
      EXPECT_EQ(image.At(panel->ColumnX(c) - 1, image.Height - 2), White);
    }
    // No rows: the area under the header is blank but for the hint, in the palette's grey text
    // colour, one line in the middle.
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    const std::uint32_t greyPixel = PixelOf(grey);
    int hintTop = -1, hintBottom = -1;
    bool hintInGrey = false;
    for (int y = fh + 3; y < image.Height; ++y)
      for (int x = 0; x < panel->BandWidth(); ++x) {
        if (x == panel->ColumnX(1) - 2 || x == panel->ColumnX(2) - 2 ||
            (View[v]->Fields > 3 && x == panel->ColumnX(3) - 2))
          continue;  // the column lines
        if (image.At(x, y) == White) continue;
        if (hintTop < 0) hintTop = y;
        hintBottom = y;
        hintInGrey = hintInGrey || image.At(x, y) == greyPixel;
      }
    EXPECT_GE(hintTop, fh + 3);
    EXPECT_LT(hintBottom - hintTop, fh);
    EXPECT_TRUE(hintInGrey);
    // Header text is drawn at the top of the first column.
    bool inked = false;
    for (int y = 0; y < fh; ++y)
      for (int x = 7; x < panel->ColumnX(1) - 2; ++x) inked = inked || image.At(x, y) != face;
    EXPECT_TRUE(inked);
  }
}

TEST_F(InfoPanelTest, TheCellsOfEachView) {
  WriteMonoWave(folder / "ding.wav", 3000);
  const std::string csf = MakeCompressedFile(folder, "speech", 3000);
  Add(folder / "ding.wav", JobCompress);
  Add(csf, JobPlay);
  CWorkItem* wave = Items()[0];
  CWorkItem* compressed = Items()[1];
  compressed->Compression = 0.25f;

  panel->ChangeView(FileInfoView);
  EXPECT_EQ(Row(wave), (Texts{"ding.wav", "11025", "1", "8"}));
  panel->ChangeView(CompressInfoView);
  EXPECT_EQ(Row(wave), (Texts{"ding.wav", "wav", "----", "n/a"}));
  EXPECT_EQ(Row(compressed), (Texts{"speech.csf", "csf", std::to_string(compressed->CType), "25.0%"}));
  panel->ChangeView(JobStatusView);
  EXPECT_EQ(Row(wave), (Texts{"ding.wav", "Compress", "Waiting"}));
  EXPECT_EQ(Row(compressed), (Texts{"speech.csf", "Play", "Waiting"}));
}

TEST_F(InfoPanelTest, AClickOnARowMarksItAndHighlightsItsBandAtOnceCtrlClickUnmarksIt) {
  AddWaves(3);
  main->RepaintPanel();
  const std::vector<CWorkItem*> items = Items();
  const int y = RowTop(1) + 1;
  ASSERT_EQ(PanelImage().At(BlankX(), y), White);

  ASSERT_TRUE(SimulateClick(panel->HWindow, 30, y));
  TWindowImage image;
  ASSERT_TRUE(GetWindowImage(panel->HWindow, image));  // no paint in between
  EXPECT_EQ(items[1]->Selected, 1);
  EXPECT_EQ(items[0]->Selected, 0);
  const std::uint32_t highlight = Palette(COLOR_HIGHLIGHT);
  EXPECT_EQ(image.At(BlankX(), y), highlight);
  EXPECT_EQ(image.At(BlankX(), RowTop(1) + panel->FontHeight - 1), highlight);
  EXPECT_EQ(image.At(BlankX(), RowTop(1) + panel->FontHeight), White);  // the next row
  EXPECT_EQ(image.At(BlankX(), RowTop(1) - 1), White);
  // A repaint draws the band from the mark: the same picture.
  const TWindowImage clicked = image;
  main->RepaintPanel();
  EXPECT_EQ(PanelImage().Pixels, clicked.Pixels);

  ASSERT_TRUE(SimulateClickWithKeys(panel->HWindow, 200, y + 3, MK_CONTROL));
  EXPECT_EQ(items[1]->Selected, 0);
  EXPECT_EQ(PanelImage().At(BlankX(), y), White);
}

TEST_F(InfoPanelTest, AClickOnTheHeaderOrBelowTheLastRowDoesNothing) {
  AddWaves(2);
  main->RepaintPanel();
  const TWindowImage before = PanelImage();
  for (int y : {1, panel->FontHeight + 2, RowTop(2), RowTop(2) + 5}) {
    ASSERT_TRUE(SimulateClick(panel->HWindow, 40, y));
    EXPECT_EQ(PanelImage().Pixels, before.Pixels) << y;
  }
  for (const CWorkItem* item : Items()) EXPECT_EQ(item->Selected, 0);
}

TEST_F(InfoPanelTest, TheRowsScrollByWholeRowsUnderAFixedHeaderAndNotPastTheLastRow) {
  AddWaves(30);
  main->RepaintPanel();
  const std::vector<CWorkItem*> items = Items();
  items[5]->Selected = 1;
  TScroller* scroller = panel->Scroller;
  EXPECT_EQ(scroller->YUnit, panel->FontHeight);
  const int rows = panel->VisibleRows();
  ASSERT_LT(rows, 30);
  EXPECT_EQ(scroller->YRange, 30 - rows);  // the range follows the list, set on every paint
  const int fh = panel->FontHeight;
  auto header = [&](const TWindowImage& image) {
    std::vector<std::uint32_t> pixels(image.Pixels.begin(), image.Pixels.begin() + (fh + 3) * image.Width);
    return pixels;
  };
  const std::vector<std::uint32_t> top = header(PanelImage());

  scroller->ScrollTo(0, 3);
  TWindowImage image = PanelImage();
  EXPECT_EQ(header(image), top);  // the header stays where it is
  const int band = RowTop(5) - 3 * fh;
  EXPECT_EQ(image.At(BlankX(), band + 1), Palette(COLOR_HIGHLIGHT));
  EXPECT_EQ(image.At(BlankX(), band - 1), White);
  EXPECT_EQ(image.At(BlankX(), band + fh), White);

  // A click hits the row under it, scroll position included; a click on the header none.
  ASSERT_TRUE(SimulateClick(panel->HWindow, 30, band - fh + 2));
  EXPECT_EQ(items[4]->Selected, 1);
  ASSERT_TRUE(SimulateClick(panel->HWindow, 30, fh / 2));
  for (int i : {0, 1, 2, 3}) EXPECT_EQ(items[i]->Selected, 0) << i;

  // Scrolled as far as it goes, the last row is the lowest one shown.
  items[29]->Selected = 1;
  scroller->ScrollTo(0, 1000);
  EXPECT_EQ(scroller->YPos, 30 - rows);
  image = PanelImage();
  EXPECT_EQ(header(image), top);
  const int last = RowTop(29) - int(scroller->YPos) * fh;
  EXPECT_LE(last + fh, image.Height);
  EXPECT_GT(last + 2 * fh, image.Height);
  EXPECT_EQ(image.At(BlankX(), last + fh / 2), Palette(COLOR_HIGHLIGHT));
}

TEST_F(InfoPanelTest, TheStatusCellOfARunningJobShowsABarInThePalettesHighlightWithItsPercentage) {
  WriteMonoWave(folder / "long.wav", 400000);
  Add(folder / "long.wav", JobCompress);
  const CWorkItem* item = Items()[0];
  auto barLength = [&] {
    const TWindowImage image = PanelImage();
    int length = 0;
    for (int x = panel->ColumnX(2) - 1; x < panel->BandWidth(); ++x)
      if (image.At(x, RowTop(0) + 2) == PixelOf(GetSysColor(COLOR_HIGHLIGHT))) ++length;
    return length;
  };
  Pass();
  ASSERT_NE(app->CompressWR, nullptr);
  EXPECT_EQ(barLength(), 0);

  // Repainted at most every 100 ms: a pixel set in the cell survives quick passes.
  std::this_thread::sleep_for(CInfoPanel::ProgressRepaintInterval);
  while (app->CompressWR->PercentDone < 20.0f) Pass();
  const int early = barLength();
  EXPECT_GT(early, 0);
  HDC dc = GetDC(panel->HWindow);
  SetPixel(dc, panel->ColumnX(2) + 1, RowTop(0) + 2, RGB(250, 10, 10));
  ReleaseDC(panel->HWindow, dc);
  // However slow the passes, the last repaint stands as if it were a moment ago: the bar
  // grows by a tenth and no pass repaints it.
  const float target = app->CompressWR->PercentDone + 10.0f;
  while (app->CompressWR->PercentDone < target) {
    panel->LastProgressPaint = std::chrono::steady_clock::now();
    Pass();
  }
  EXPECT_EQ(PanelImage().At(panel->ColumnX(2) + 1, RowTop(0) + 2), 0xFFFA0A0Au);

  std::this_thread::sleep_for(CInfoPanel::ProgressRepaintInterval);
  while (app->CompressWR->PercentDone < 60.0f) Pass();
  std::this_thread::sleep_for(CInfoPanel::ProgressRepaintInterval);
  Pass();
  const int later = barLength();
  EXPECT_GT(later, early);
  EXPECT_LE(later, 8 * panel->FontWidth + 6);
  // The percentage done, in the middle of the bar.
  EXPECT_EQ(panel->CellText(*item, 2), std::to_string(int(app->CompressWR->PercentDone)) + "%");

  // In another view there is no bar.
  panel->ChangeView(FileInfoView);
  EXPECT_EQ(barLength(), 0);
}

TEST_F(InfoPanelTest, ALongNameIsShortenedToItsColumnAndItsTooltipShowsTheWholePath) {
  const std::string longName =
      folder / ("this_is_a_rather_long_recording_of_the_panel_" + std::string(60, 'x') + "_0001.wav");
  WriteMonoWave(longName, 500);
  WriteMonoWave(folder / "a.wav", 500);
  Add(longName, JobCompress);
  Add(folder / "a.wav", JobCompress);
  ASSERT_EQ(Items().size(), 2u);
  main->RepaintPanel();
  const TWindowImage image = PanelImage();
  const int fh = panel->FontHeight;
  // The Task and Status cells of the long name's row look as those of the short one's (the
  // edges of the band left out: the focus row's frame runs there).
  for (int y = 1; y < fh - 1; ++y)
    for (int x = panel->ColumnX(1) - 2; x < panel->BandWidth() - 1; ++x)
      ASSERT_EQ(image.At(x, RowTop(0) + y), image.At(x, RowTop(1) + y)) << x << "," << y;
  // The shortened name fills its column up to the line.
  bool inkNearLine = false;
  for (int y = 1; y < fh - 1; ++y)
    for (int x = panel->ColumnX(1) - 20; x < panel->ColumnX(1) - 2; ++x)
      inkNearLine = inkNearLine || image.At(x, RowTop(0) + y) != White;
  EXPECT_TRUE(inkNearLine);

  const struct {
    int x, row;
    std::string tip;
  } cases[] = {
      {panel->ColumnX(0) + 5, 0, longName},
      {panel->ColumnX(0) + 5, 1, folder / "a.wav"},
      {panel->ColumnX(1) + 5, 0, ""},  // a cell shown whole has none
      {panel->ColumnX(2) + 5, 1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SimulateToolTip(panel->HWindow, c.x, RowTop(c.row) + 3), c.tip) << c.x << "," << c.row;
  EXPECT_EQ(
      SimulateToolTip(panel->HWindow, panel->ColumnX(0) + 5, 3),  // the header says what the column means
      CInfoPanel::HeaderToolTip(JobStatusView, 0));
  EXPECT_EQ(SimulateToolTip(panel->HWindow, panel->ColumnX(0) + 5, RowTop(2) + 3), "");  // below the rows
}

TEST_F(InfoPanelTest, TheKeyboardMovesAFocusRowMarksAndRemoves) {
  AddWaves(12);
  ASSERT_TRUE(SimulateResize(main->HWindow, main->Attr.W, 200));
  const std::vector<CWorkItem*> items = Items();
  auto marks = [&] {
    std::string m;
    for (const CWorkItem* item : Items()) m += item->Selected ? 'x' : '.';
    return m;
  };
  EXPECT_EQ(panel->FocusedItem(), items[0]);

  // Typed into the window (made active as by the user), the keys reach the list at once.
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_DOWN));
  ASSERT_EQ(GetFocus(), panel->HWindow);
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_DOWN));
  EXPECT_EQ(panel->FocusedItem(), items[2]);
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_SPACE));
  EXPECT_EQ(marks(), "..x.........");
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_SPACE));
  EXPECT_EQ(marks(), "............");
  // Shift sets the marks of the range from where it started; it clears none.
  items[3]->Selected = 1;
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_DOWN, MK_SHIFT));
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_DOWN, MK_SHIFT));
  EXPECT_EQ(marks(), "..xxx.......");
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_UP, MK_SHIFT));
  EXPECT_EQ(marks(), "..xxx.......");
  EXPECT_EQ(panel->FocusedItem(), items[3]);

  // The dotted frame of the focus row: every other pixel of its band's top line inverted.
  TWindowImage image = PanelImage();
  const int y = RowTop(3) - int(panel->Scroller->YPos) * panel->FontHeight;
  const int x = BlankX() + (BlankX() + y) % 2;
  const std::uint32_t highlight = Palette(COLOR_HIGHLIGHT);
  EXPECT_EQ(image.At(x, y), 0xFF000000u | ~highlight);  // a marked row, framed
  EXPECT_EQ(image.At(x + 1, y), highlight);

  // End scrolls the last row into view; Home goes back; Shift+click selects the range from
  // there alone.
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_END));
  EXPECT_EQ(panel->FocusedItem(), items[11]);
  const int rows = panel->VisibleRows();
  EXPECT_EQ(panel->Scroller->YPos, 12 - rows);
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_HOME));
  EXPECT_EQ(panel->FocusedItem(), items[0]);
  EXPECT_EQ(panel->Scroller->YPos, 0);
  ASSERT_TRUE(SimulateClickWithKeys(panel->HWindow, 30, RowTop(1) + 2, MK_SHIFT));
  EXPECT_EQ(marks(), "xx..........");
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_NEXT));
  EXPECT_EQ(panel->FocusRow(), 1 + std::max(1, rows - 1));

  // Delete removes the marked entries, as Edit > Remove selected does.
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_DELETE));
  EXPECT_EQ(Items().size(), 10u);
  EXPECT_EQ(Items()[0], items[2]);
  EXPECT_LT(panel->FocusRow(), 10);
}

// Perceived lightness, 0 to 255.
int Lightness(std::uint32_t argb) {
  return (299 * ((argb >> 16) & 0xFF) + 587 * ((argb >> 8) & 0xFF) + 114 * (argb & 0xFF)) / 1000;
}

TEST_F(InfoPanelTest, UnderADarkPaletteTheListIsDarkWithLightText) {
  AddWaves(2);
  Items()[1]->Selected = 1;
  const QPalette light = QApplication::palette();
  QPalette dark = light;
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(50, 50, 50));
  dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
  dark.setColor(QPalette::Mid, QColor(90, 90, 90));
  dark.setColor(QPalette::Highlight, QColor(20, 80, 160));
  dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  QApplication::setPalette(dark);
  ProcessPendingEvents();  // the change reaches the windows, which draw themselves again
  const TWindowImage image = PanelImage();
  QApplication::setPalette(light);
  ProcessPendingEvents();

  // The first row: a dark background, and its text (the lightest pixels of its name) light.
  const int fh = panel->FontHeight;
  int lightest = 0;
  for (int y = RowTop(0); y < RowTop(0) + fh; ++y)
    for (int x = panel->ColumnX(0); x < panel->ColumnX(1) - 3; ++x)
      lightest = std::max(lightest, Lightness(image.At(x, y)));
  EXPECT_LT(Lightness(image.At(BlankX(), RowTop(0) + fh / 2)), 60);
  EXPECT_GT(lightest, 180);
  // Below the rows, the background; the marked row in the highlight; the header in the buttons'.
  EXPECT_EQ(image.At(BlankX(), image.Height - 3), 0xFF1E1E1Eu);
  EXPECT_EQ(image.At(BlankX(), RowTop(1) + fh / 2), 0xFF1450A0u);
  EXPECT_EQ(image.At(1, fh + 2), 0xFF323232u);
  EXPECT_EQ(image.At(1, fh + 1), 0xFF5A5A5Au);
}

}  // namespace quorel
