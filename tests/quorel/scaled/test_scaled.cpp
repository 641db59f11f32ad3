// The window on a screen scaled by 2 (QT_SCALE_FACTOR=2, set by ctest for this suite): the
// panel's image holds twice the pixels each way, its text is drawn at the scaled size (not
// doubled pixels), and the drop icons' pictures are drawn at the scaled size too.
#include "quorel_fixture.h"

#include "cdropicon.h"
#include "cinfopanel.h"
#include "cmainwin.h"
#include "jobs/jobsettings.h"
#include "platform/drawing.h"
#include "platform/windowops.h"

#include <set>

namespace quorel {

namespace {
std::uint32_t Palette(int index) {
  const COLORREF colour = GetSysColor(index);
  return 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

// Of the 2 by 2 blocks of the device image inside the rectangle (logical pixels), how many
// are inked (not all of the background's colour) and how many of those are not one colour:
// an image drawn at the logical size and doubled has none of the second kind.
struct Blocks {
  int inked = 0;
  int mixed = 0;
};
Blocks CountBlocks(const TWindowImage& device, int left, int top, int right, int bottom,
                   std::uint32_t background = 0xFFFFFFFF) {
  Blocks blocks;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const std::uint32_t a = device.At(2 * x, 2 * y), b = device.At(2 * x + 1, 2 * y);
      const std::uint32_t c = device.At(2 * x, 2 * y + 1), d = device.At(2 * x + 1, 2 * y + 1);
      if (a == background && b == a && c == a && d == a) continue;
      ++blocks.inked;
      if (a != b || a != c || a != d) ++blocks.mixed;
    }
  return blocks;
}
}  // namespace

class ScaledWindowTest : public ProgramTest {};

TEST_F(ScaledWindowTest, ThePanelsTextIsDrawnAtTheScreensScale) {
  WriteMonoWave(folder / "a_rather_long_recording_of_the_wind_0001.wav", 500);
  Add(folder / "a_rather_long_recording_of_the_wind_0001.wav", JobCompress);
  main->RepaintPanel();
  const TWindowImage logical = PanelImage();
  TWindowImage device;
  double ratio = 0;
  ASSERT_TRUE(GetWindowDeviceImage(panel->HWindow, device, ratio));
  ASSERT_EQ(ratio, 2.0) << "QT_SCALE_FACTOR=2 is not in force";
  EXPECT_EQ(device.Width, 2 * logical.Width);
  EXPECT_EQ(device.Height, 2 * logical.Height);

  // The header and the first row: glyph edges fall inside the blocks.
  const int fh = panel->FontHeight;
  const Blocks text = CountBlocks(device, 0, 0, panel->BandWidth() - 1, fh, Palette(COLOR_BTNFACE));
  const Blocks row = CountBlocks(device, 1, fh + 4, panel->ColumnX(1) - 3, 2 * fh + 2);
  EXPECT_GT(text.inked, 50);
  EXPECT_GT(row.inked, 50);
  EXPECT_GT(text.mixed * 4, text.inked) << text.mixed << " of " << text.inked;
  EXPECT_GT(row.mixed * 4, row.inked) << row.mixed << " of " << row.inked;
  // The lines stay one logical pixel wide: both device pixels of the header line are drawn.
  EXPECT_EQ(device.At(20, 2 * (fh + 1)), Palette(COLOR_BTNSHADOW));
  EXPECT_EQ(device.At(20, 2 * (fh + 1) + 1), Palette(COLOR_BTNSHADOW));
  EXPECT_EQ(device.At(20, 2 * (fh + 2)), Palette(COLOR_BTNFACE));
}

TEST_F(ScaledWindowTest, TheIconsAreDrawnAtTheScreensScale) {
  for (CDropIcon* icon : {main->CompDecompIcon, main->PlayIcon}) {
    InvalidateRect(icon->HWindow, nullptr, true);
    UpdateWindow(icon->HWindow);
    TWindowImage device;
    double ratio = 0;
    ASSERT_TRUE(GetWindowDeviceImage(icon->HWindow, device, ratio));
    ASSERT_EQ(ratio, 2.0);
    ASSERT_EQ(device.Width, 64);
    // Drawn from its SVG at the screen's scale: edges fall inside the 2 by 2 blocks.
    std::set<std::uint32_t> colours(device.Pixels.begin(), device.Pixels.end());
    EXPECT_GT(colours.size(), 16u);
    EXPECT_GT(CountBlocks(device, 0, 0, 32, 32).mixed, 20);
  }
}

}  // namespace quorel
