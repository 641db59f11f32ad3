// Drawing into a window's image: what Paint and GetDC draw can be checked pixel by pixel;
// inversion is exact; bitmaps copy unscaled; fonts give metrics; dead handles are refused.
#include "window_fixture.h"

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace quorel {

namespace {

// Pixels read from a window's image are 0xAARRGGBB with full alpha, so a fill with RGB(0, 0, 255)
// has to come back as 0xFF0000FF.
constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Black = 0xFF000000;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Blue = 0xFF0000FF;

// Hands each Paint to a function the test supplies. The function can run whenever the window is
// painted, so whatever it captures by reference has to be declared before the window and outlive
// it.
class PaintWindow : public TWindow {
public:
  explicit PaintWindow(std::function<void(HDC, PAINTSTRUCT&)> painter)
      : TWindow(nullptr, "Paint"), painter(std::move(painter)) {
    Attr.X = Attr.Y = 0;
    Attr.W = 120;
    Attr.H = 80;
  }
  void Paint(HDC dc, PAINTSTRUCT& ps) override {
    ++paints;
    painter(dc, ps);
  }
  std::function<void(HDC, PAINTSTRUCT&)> painter;
  int paints = 0;
};

// Updates the window first, so that any pending painting is already in the image. Once nothing is
// invalid, a further call only reads, which lets a test draw through GetDC and look at the result
// without Paint covering it. The check is an EXPECT because ASSERT cannot be used in a function
// that returns a value.
TWindowImage Snapshot(HWND window) {
  UpdateWindow(window);
  TWindowImage image;
  EXPECT_TRUE(GetWindowImage(window, image));
  return image;
}

// Running the pending events after Show lets the first painting happen before the test goes on.
// The caller owns the window, which goes when the test ends.
std::unique_ptr<PaintWindow> Shown(std::function<void(HDC, PAINTSTRUCT&)> painter) {
  auto window = std::make_unique<PaintWindow>(std::move(painter));
  EXPECT_TRUE(window->Create());
  window->Show(SW_SHOW);
  ProcessPendingEvents();
  return window;
}

}  // namespace

TEST_F(WindowTest, PaintDrawsIntoTheImageLinesStoppingShortOfTheirEnd) {
  auto window = Shown([](HDC dc, PAINTSTRUCT&) {
    MoveTo(dc, 2, 3);
    LineTo(dc, 10, 3);  // x 2..9
    // Starts at (10, 3), the point the first line left out, so the corner is black through this
    // line; its own end (10, 8) stays white.
    LineTo(dc, 10, 8);  // y 3..7 at x 10
    // MoveTo returns the old position with x in the low word and y in the high one: (10, 8) is 8 *
    // 65536 + 10 = 524298.
    EXPECT_EQ(MoveTo(dc, 20, 20), MAKELONG(10, 8)) << "the previous position";
    LineTo(dc, 24, 24);  // the diagonal, without (24, 24)
    // The right and bottom edges are outside a rectangle: this one fills x 30..39 and y 30..34, so
    // (39, 34) is the last blue pixel while (40, 34) and (39, 35) stay white.
    RECT band{30, 30, 40, 35};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &band, blue);
    DeleteObject(blue);
  });
  const TWindowImage image = Snapshot(window->HWindow);
  ASSERT_EQ(image.Width, 120);
  // A lower bound only, since how often a window is painted while it is being shown is not fixed.
  EXPECT_GE(window->paints, 1);
  for (int x = 2; x <= 9; ++x) EXPECT_EQ(image.At(x, 3), Black) << x;
  EXPECT_EQ(image.At(1, 3), White);
  for (int y = 3; y <= 7; ++y) EXPECT_EQ(image.At(10, y), Black) << y;
  EXPECT_EQ(image.At(10, 8), White);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image.At(20 + i, 20 + i), Black) << i;
  EXPECT_EQ(image.At(24, 24), White);
  EXPECT_EQ(image.At(30, 30), Blue);
  EXPECT_EQ(image.At(39, 34), Blue);
  EXPECT_EQ(image.At(40, 34), White);
  EXPECT_EQ(image.At(39, 35), White);
  EXPECT_EQ(image.At(119, 60), White) << "erased with the window colour";
}

TEST_F(WindowTest, InvertingTwiceThroughGetDcRestoresEveryPixel) {
  auto window = Shown([](HDC dc, PAINTSTRUCT&) {
    for (int x = 0; x < 120; ++x) {
      // Gives neighbouring columns different values in all three channels, so a swapped channel or
      // a shift by one pixel shows up. Column 10, for example, is RGB(20, 245, 114), as 370 & 0xFF
      // is 114.
      HBRUSH brush = CreateSolidBrush(RGB(x * 2, 255 - x, (x * 37) & 0xFF));
      const RECT column{x, 0, x + 1, 40};
      FillRect(dc, &column, brush);
      DeleteObject(brush);
    }
    SetBkMode(dc, TRANSPARENT);
    // The text starts at y 45 and the inverted rectangle ends at y 54, so glyph pixels are put
    // through the inversion as well as plain fills.
    TextOut(dc, 5, 45, "Quorel", 6);
  });
  // Besides giving the reference, this leaves nothing to paint; a Paint after the inversion would
  // draw over it.
  const TWindowImage before = Snapshot(window->HWindow);
  HDC dc = GetDC(window->HWindow);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(PatBlt(dc, 10, 5, 70, 50, DSTINVERT));
  // Taken while dc is still held: what is drawn through GetDC must be in the image before the
  // context is released.
  const TWindowImage inverted = Snapshot(window->HWindow);
  for (int y = 0; y < before.Height; ++y)
    for (int x = 0; x < before.Width; ++x) {
      const bool inside = x >= 10 && x < 80 && y >= 5 && y < 55;
      // Inverts the colour channels and sets alpha back to full: 0xFF14F572 becomes 0xFFEB0A8D.
      // Outside x 10..79 and y 5..54 the pixel must not change.
      const std::uint32_t expected = inside ? (0xFF000000 | ~before.At(x, y)) : before.At(x, y);
      // ASSERT stops at the first wrong pixel instead of reporting up to 9600 of them.
      ASSERT_EQ(inverted.At(x, y), expected) << x << "," << y;
    }
  // The two refused calls must also draw nothing, or the comparison with the first image at the
  // end would fail.
  EXPECT_FALSE(BitBlt(dc, 10, 5, 70, 50, dc, 0, 0, DSTINVERT)) << "a copy only";
  EXPECT_FALSE(PatBlt(dc, 10, 5, 70, 50, SRCCOPY)) << "inversion only";
  // Negative sizes reach back from (80, 55) by 70 and 50, which covers x 10..79 and y 5..54 again
  // and so undoes the first inversion.
  ASSERT_TRUE(PatBlt(dc, 80, 55, -70, -50, DSTINVERT)) << "the same rectangle, given from its other corner";
  EXPECT_EQ(ReleaseDC(window->HWindow, dc), 1);
  EXPECT_EQ(Snapshot(window->HWindow).Pixels, before.Pixels);
}

TEST_F(WindowTest, BitmapsCopyUnscaledFromAMemoryContext) {
  HBITMAP bitmap = LoadBitmap(GetModuleInstance(), TestBitmapId);
  ASSERT_NE(bitmap, nullptr);
  BITMAP description{};
  // GetObject returns the number of bytes it filled in, here the whole structure.
  ASSERT_EQ(GetObject(bitmap, sizeof description, &description), static_cast<int>(sizeof description));
  EXPECT_EQ(description.bmWidth, 4);
  EXPECT_EQ(description.bmHeight, 4);
  EXPECT_EQ(description.bmBitsPixel, 4);

  auto window = Shown([bitmap](HDC dc, PAINTSTRUCT&) {
    HDC memory = CreateCompatibleDC(dc);
    // The bitmap can be read only while it is selected into a memory context. The previous one is
    // kept so that it can be put back before the context is deleted, which leaves the bitmap free
    // for the DeleteObject at the end.
    HBITMAP previous = SelectObject(memory, bitmap);
    ASSERT_NE(previous, nullptr);
    BitBlt(dc, 5, 6, 4, 4, memory, 0, 0, SRCCOPY);
    // Starting at (2, 2) in a 4 by 4 bitmap leaves 2 by 2 pixels to copy, so only x 50..51 and y
    // 6..7 are drawn and x 52 keeps the window colour.
    BitBlt(dc, 50, 6, 8, 8, memory, 2, 2, SRCCOPY);  // runs off the bitmap: only what exists
    SelectObject(memory, previous);
    DeleteDC(memory);
  });
  const TWindowImage image = Snapshot(window->HWindow);
  const std::uint32_t palette[3] = {Black, Red, Blue};
  // Each digit is an index into the palette above: rows[1][0] is '1', so the pixel at (5, 7) must
  // be red.
  const char* const rows[4] = {"0120", "1201", "2012", "0000"};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.At(5 + x, 6 + y), palette[rows[y][x] - '0']) << x << "," << y;
  EXPECT_EQ(image.At(9, 6), White);
  // The copy began at source (2, 2), whose digit is '1': red.
  EXPECT_EQ(image.At(50, 6), palette[rows[2][2] - '0']);
  EXPECT_EQ(image.At(52, 6), White) << "nothing beyond the source";
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(LoadBitmap(GetModuleInstance(), TestBitmapId + 1), nullptr);
  EXPECT_EQ(LoadBitmap(nullptr, TestBitmapId), nullptr) << "the layer has no bitmap of that number";
}

TEST_F(WindowTest, BrokenPicturesDoNotLoad) {
  // The function in the resource table captures nothing, so all that it reads has to be static.
  static constexpr COLORREF palette[2] = {RGB(0, 0, 0), RGB(255, 255, 255)};
  static const char* const shortRow[2] = {"01", "0"};
  static const char* const badIndex[2] = {"01", "02"};
  static const char* const notHex[2] = {"01", "0g"};
  // One defect after another: a row shorter than the width, the index 2 in a palette of two
  // colours, a digit that is not hexadecimal, a width of zero, and 17 colours, one more than a
  // single hexadecimal digit can address.
  static const TPictureResource pictures[] = {{2, 2, palette, 2, shortRow},
                                              {2, 2, palette, 2, badIndex},
                                              {2, 2, palette, 2, notHex},
                                              {0, 2, palette, 2, shortRow},
                                              {2, 2, palette, 17, badIndex}};
  static int chosen = 0;
  // The function gives the chosen picture whatever number is asked for, so each LoadBitmap below
  // meets the next defect.
  SetResourceTable(
      TResourceTable{nullptr, nullptr, [](int) -> const TPictureResource* { return &pictures[chosen]; }});
  for (chosen = 0; chosen < 5; ++chosen) EXPECT_EQ(LoadBitmap(GetModuleInstance(), 1), nullptr) << chosen;
}

TEST_F(WindowTest, TextIsDrawnInBlackInItsCellWithAWhiteOrTransparentBackground) {
  // Filled in by the painter and read after the snapshot. They stay 0 if it never ran, and the two
  // ASSERT_GT checks catch that before the loops below could pass without looking at a pixel.
  int cellWidth = 0, cellHeight = 0;
  auto window = Shown([&](HDC dc, PAINTSTRUCT&) {
    // A red ground tells a background painted white from one left alone; on the window's own white
    // the two would look the same.
    RECT all{0, 0, 120, 80};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    SIZE extent;
    // Blanks have no ink, so their cell shows the background alone.
    GetTextExtentPoint(dc, "  ", 2, &extent);
    cellWidth = extent.cx;
    cellHeight = extent.cy;
    TextOut(dc, 10, 10, "  ", 2);  // opaque by default: the cell turns white
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 10, 40, "  ", 2);  // transparent: nothing changes
    TextOut(dc, 60, 40, "WWW", 3);
  });
  const TWindowImage image = Snapshot(window->HWindow);
  ASSERT_GT(cellWidth, 0);
  ASSERT_GT(cellHeight, 0);
  for (int y = 10; y < 10 + cellHeight; ++y)
    for (int x = 10; x < 10 + cellWidth; ++x) ASSERT_EQ(image.At(x, y), White) << x << "," << y;
  EXPECT_EQ(image.At(10 + cellWidth, 10), Red);
  EXPECT_EQ(image.At(10, 10 + cellHeight), Red);
  for (int y = 40; y < 40 + cellHeight; ++y)
    for (int x = 10; x < 10 + cellWidth; ++x) ASSERT_EQ(image.At(x, y), Red) << x << "," << y;
  int dark = 0, red = 0;
  for (int y = 40; y < 40 + cellHeight; ++y)
    for (int x = 60; x < 100; ++x) {
      // The red channel is 0xFF on the ground and sinks as black covers it, so a value below 0x80
      // also counts smoothed edge pixels that are at least half covered.
      dark += ((image.At(x, y) >> 16) & 0xFF) < 0x80;  // red taken away by the black glyphs
      red += image.At(x, y) == Red;
    }
  EXPECT_GT(dark, 10) << "the glyphs are drawn";
  EXPECT_GT(red, 10) << "and the background shows between them";
}

TEST_F(WindowTest, FontsAreMadeFromTheirDescriptionAndMeasured) {
  HDC screen = GetDC(nullptr);  // no window yet: measured on a scratch context
  ASSERT_NE(screen, nullptr);
  TEXTMETRIC standard{};
  ASSERT_TRUE(GetTextMetrics(screen, &standard));
  EXPECT_GT(standard.tmHeight, 10);

  // Selects the font, measures it and puts the previous one back before deleting it, as a font
  // still selected into a context cannot be deleted.
  auto measure = [screen](int height, const char* face) {
    LOGFONT description{};
    description.lfHeight = height;
    // The structure starts out zeroed and at most LF_FACESIZE - 1 characters are copied, so the
    // name always ends in a zero.
    std::strncpy(description.lfFaceName, face, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirect(&description);
    HFONT previous = SelectObject(screen, font);
    TEXTMETRIC metrics{};
    GetTextMetrics(screen, &metrics);
    SIZE wide, narrow;
    GetTextExtentPoint(screen, "WWWW", 4, &wide);
    GetTextExtentPoint(screen, "iiii", 4, &narrow);
    EXPECT_GT(wide.cx, narrow.cx);
    EXPECT_EQ(wide.cy, metrics.tmHeight) << "a text's extent is one cell high";
    SelectObject(screen, previous);
    EXPECT_TRUE(DeleteObject(font));
    return std::make_pair(metrics, wide.cx);
  };
  // An empty face name must give a usable font as well.
  for (const char* face : {"System", "DejaVu Sans", ""}) {
    const auto [small, smallWidth] = measure(14, face);
    const auto [large, largeWidth] = measure(30, face);
    // The cell may come out somewhat lower than asked but not higher: 11 to 14 for a height of 14,
    // and 26 to 30 for 30.
    EXPECT_LE(small.tmHeight, 14) << face << ": a positive height is the cell height";
    EXPECT_GE(small.tmHeight, 11) << face;
    EXPECT_LE(large.tmHeight, 30) << face;
    EXPECT_GE(large.tmHeight, 26) << face;
    EXPECT_GT(largeWidth, smallWidth) << face;
  }
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(WindowTest, DeadAndBusyHandlesAreRefused) {
  HDC screen = GetDC(nullptr);
  LOGFONT description{};
  description.lfHeight = 16;
  HFONT font = CreateFontIndirect(&description);
  HFONT standard = SelectObject(screen, font);
  ASSERT_NE(standard, nullptr);
  EXPECT_FALSE(DeleteObject(font)) << "selected into a live context";
  EXPECT_FALSE(DeleteObject(standard)) << "a stock object";
  // Putting the standard font back returns the one it replaces. From here the font is free, so the
  // first DeleteObject succeeds, and the second finds a dead handle.
  EXPECT_EQ(SelectObject(screen, standard), font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_EQ(SelectObject(screen, font), nullptr);

  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  HDC first = CreateCompatibleDC(screen);
  HDC second = CreateCompatibleDC(screen);
  ASSERT_NE(SelectObject(first, bitmap), nullptr);
  EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "one memory context at a time";
  EXPECT_EQ(SelectObject(screen, bitmap), nullptr) << "not into a window's context";
  // The bitmap is still selected at this point: deleting the context is enough to release it.
  EXPECT_TRUE(DeleteDC(first));
  EXPECT_TRUE(DeleteObject(bitmap)) << "free once its context is gone";
  EXPECT_TRUE(DeleteDC(second));
  // A dead context is refused by a return value, for deleting as for drawing, and does not bring
  // the program down.
  EXPECT_FALSE(DeleteDC(second));
  EXPECT_FALSE(TextOut(second, 0, 0, "x", 1));

  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_FALSE(TextOut(screen, 0, 0, "x", 1));
  EXPECT_FALSE(LineTo(screen, 1, 1));
  // A second release of the same context returns 0, where the first returned 1.
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
}

TEST_F(WindowTest, AnInvalidatedAreaIsErasedAndPaintedAgainWithinItsBounds) {
  int calls = 0;
  RECT lastArea{};
  auto window = Shown([&](HDC dc, PAINTSTRUCT& ps) {
    ++calls;
    lastArea = ps.rcPaint;
    RECT all{0, 0, 120, 80};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &all, black);  // clipped to rcPaint
    DeleteObject(black);
  });
  HDC dc = GetDC(window->HWindow);
  RECT all{0, 0, 120, 80};
  // Whitens the whole window without going through Paint, so any black found later can only come
  // from the repainting of the invalid part.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(window->HWindow, dc);
  const int before = calls;
  RECT part{10, 20, 30, 25};
  ASSERT_TRUE(InvalidateRect(window->HWindow, &part, true));
  ASSERT_TRUE(UpdateWindow(window->HWindow));
  // UpdateWindow paints at once, within the call, so the count must have gone up by exactly one on
  // return.
  EXPECT_EQ(calls, before + 1);
  EXPECT_EQ(lastArea.left, 10);
  EXPECT_EQ(lastArea.top, 20);
  EXPECT_EQ(lastArea.right, 30);
  EXPECT_EQ(lastArea.bottom, 25);
  const TWindowImage image = Snapshot(window->HWindow);
  // The part covers x 10..29 and y 20..24. The painter fills the whole window, so the white at
  // (30, 24) and (9, 20) shows that its drawing was clipped.
  EXPECT_EQ(image.At(10, 20), Black);
  EXPECT_EQ(image.At(29, 24), Black);
  EXPECT_EQ(image.At(30, 24), White);
  EXPECT_EQ(image.At(9, 20), White);
  UpdateWindow(window->HWindow);
  EXPECT_EQ(calls, before + 1) << "nothing left to paint";
}

TEST_F(WindowTest, PaintingAScrolledWindowMovesTheOrigin) {
  class Rows : public TWindow {
  public:
    Rows() : TWindow(nullptr, "Rows") {
      Attr.X = Attr.Y = 0;
      Attr.W = 100;
      Attr.H = 100;
      // Set in the constructor, because the style has to be there when Create makes the window.
      Attr.Style |= WS_VSCROLL;
    }
    void SetupWindow() override {
      TWindow::SetupWindow();
      // One unit is 1 pixel across and 10 down, and the vertical range is 0 to 20. The scroller is
      // not kept here; the window has it in Scroller afterwards, as the test checks.
      new TScroller(this, 1, 10, 0, 20);
    }
    void Paint(HDC dc, PAINTSTRUCT&) override {
      // Row r is a black line at content y = 10 r.
      for (int r = 0; r < 30; ++r) {
        MoveTo(dc, 0, r * 10);
        // The length names the row: row r covers x 0..4 + r, so row 3 ends at x 7 and row 4 at x
        // 8. Paint uses content coordinates throughout and does no scrolling arithmetic of its
        // own.
        LineTo(dc, 5 + r, r * 10);
      }
    }
  } window;
  ASSERT_TRUE(window.Create());
  window.Show(SW_SHOW);
  ProcessPendingEvents();
  ASSERT_NE(window.Scroller, nullptr);
  RECT client;
  GetClientRect(window.HWindow, &client);
  EXPECT_LT(client.right, 100) << "the scroll bar takes its share";

  window.Scroller->ScrollTo(0, 3);  // three rows down
  const TWindowImage image = Snapshot(window.HWindow);
  EXPECT_EQ(window.Scroller->YPos, 3);
  EXPECT_EQ(image.At(5 + 3 - 1, 0), Black) << "row 3 at the top";
  EXPECT_EQ(image.At(5 + 3, 0), White);
  EXPECT_EQ(image.At(5 + 4 - 1, 10), Black);

  window.Scroller->ScrollTo(0, 500);
  EXPECT_EQ(window.Scroller->YPos, 20) << "limited to the range";
  // Narrowing the range also pulls the current position in, from 20 to 5.
  window.Scroller->SetRange(0, 5);
  EXPECT_EQ(window.Scroller->YPos, 5);
}

TEST_F(WindowTest, ALongTextIsShortenedInItsMiddleToTheWidthAsked) {
  HDC dc = GetDC(nullptr);
  auto width = [&](const std::string& text) {
    SIZE extent;
    EXPECT_TRUE(GetTextExtentPoint(dc, text.c_str(), int(text.size()), &extent));
    return extent.cx;
  };
  const std::string name = "a_rather_long_recording_made_on_a_windy_afternoon_0001.wav";
  const std::string accented = "\xc3\xa9t\xc3\xa9_" + name;  // "été_" first: no character is split
  for (const std::string& text : {name, accented}) {
    // Half of the full width, so the text cannot fit and has to be shortened.
    const int room = width(text) / 2;
    const std::string shown = ElideTextMiddle(dc, text.c_str(), int(text.size()), room);
    EXPECT_LE(width(shown), room) << shown;
    // Keeps a result such as the dots alone from passing: more than half of the room must be used.
    EXPECT_GT(width(shown), room / 2) << shown;
    // The ellipsis is three bytes in UTF-8, which is why the tail starts at dots + 3.
    const std::string::size_type dots = shown.find("\xe2\x80\xa6");
    ASSERT_NE(dots, std::string::npos) << shown;
    EXPECT_EQ(text.compare(0, dots, shown, 0, dots), 0) << shown;  // its start and its end kept
    const std::string tail = shown.substr(dots + 3);
    // Four bytes are enough to keep the extension ".wav" readable.
    EXPECT_GE(tail.size(), 4u) << shown;
    EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << shown;
  }
  // A text that fits stays as it is.
  EXPECT_EQ(ElideTextMiddle(dc, name.c_str(), int(name.size()), width(name)), name);
  ReleaseDC(nullptr, dc);
}

TEST_F(WindowTest, AFocusFrameDotsTheEdgeOfItsRectangleAndGoesAgainWhenDrawnTwice) {
  const RECT frame{10, 10, 20, 16};
  auto window = Shown([&](HDC dc, PAINTSTRUCT&) { DrawFocusRect(dc, &frame); });
  const TWindowImage once = Snapshot(window->HWindow);
  // Looks one pixel beyond the frame on every side; the frame itself covers x 10..19 and y 10..15.
  for (int y = 9; y <= 16; ++y)
    for (int x = 9; x <= 20; ++x) {
      const bool edge =
          x >= 10 && x <= 19 && y >= 10 && y <= 15 && (x == 10 || x == 19 || y == 10 || y == 15);
      // Edge pixels with an even x + y are black: (10, 10) is, (11, 10) is not, and (19, 15) is
      // again.
      const bool dotted = edge && (x + y) % 2 == 0;
      EXPECT_EQ(once.At(x, y), dotted ? Black : White) << x << "," << y;
    }
  HDC dc = GetDC(window->HWindow);
  DrawFocusRect(dc, &frame);
  ReleaseDC(window->HWindow, dc);
  // Relies on no part being invalid: one more Paint would draw the frame again and bring the dots
  // back.
  for (int y = 9; y <= 16; ++y)
    for (int x = 9; x <= 20; ++x) EXPECT_EQ(Snapshot(window->HWindow).At(x, y), White) << x << "," << y;
}

}  // namespace quorel
