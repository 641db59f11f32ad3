// Device contexts and drawing objects over QImage. Text goes through QPainter; lines, fills,
// copies and inversion are done pixel by pixel, so that inversion is exact.
#include "platform/drawing.h"

#include "drawing_p.h"
#include "windowimpl_p.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <unordered_map>
#include <unordered_set>

namespace quorel {

namespace {

constexpr int DefaultFontCellHeight = 16;  // the cell height of the default font
constexpr int DefaultFontPixelSize = 12;   // em height for a font asked for with height 0
// Every pixel loop here forces the top byte to FF, which is how Format_RGB32 keeps an opaque
// pixel, and takes only the lower 24 bits from the computed colour.
constexpr QRgb OpaqueMask = 0xFF000000u;
constexpr QRgb ColourBits = 0x00FFFFFFu;
constexpr int OPAQUE = 2;       // the background mode every context starts with
constexpr int SYSTEM_FONT = 1;  // the stock font: the default font of every context

// Owns every brush, font and bitmap. A handle serves only as the key, so a deleted or unknown one
// is found missing without being dereferenced. Erasing an entry deletes the object.
std::unordered_map<HGDIOBJ, std::unique_ptr<DrawingObject>>& Objects() {
  static std::unordered_map<HGDIOBJ, std::unique_ptr<DrawingObject>> objects;
  return objects;
}

// The paint device that fonts are measured on: the same kind as every window's image.
QImage& MeasuringDevice() {
  static QImage device(1, 1, QImage::Format_RGB32);
  return device;
}

}  // namespace

// The image's size in units that do not depend on its scale: 300 by 150 pixels at ratio 1.5 give
// 200 by 100.
QRect LogicalRect(const QImage& image) {
  const qreal ratio = image.devicePixelRatio();
  return QRect(0, 0, qRound(image.width() / ratio), qRound(image.height() / ratio));
}

// At ratio 1.5 the logical column 0 covers pixels 0 and 1, and column 1 covers pixel 2 alone: each
// edge is rounded once and shared by both neighbours. At ratio 1, or for an empty rectangle, the
// input comes back without being cut to the image, so callers clip before they index scan lines.
QRect DeviceRect(const QImage& image, const QRect& logical) {
  const qreal ratio = image.devicePixelRatio();
  if (ratio == 1.0 || logical.isEmpty()) return logical;
  // Edges rounded alike, so that neighbouring rectangles share no pixel and leave none out.
  const int left = qRound(logical.left() * ratio), top = qRound(logical.top() * ratio);
  const int right = qRound((logical.right() + 1) * ratio), bottom = qRound((logical.bottom() + 1) * ratio);
  return QRect(left, top, right - left, bottom - top) & image.rect();
}

// What these fields call device coordinates are still units of LogicalRect, merely shifted by the
// origin; DeviceRect turns them into real pixels at the last step. The window and the drawing
// objects are kept as handles and looked up at each use, because they may disappear before the
// context does.
struct HDC__ {
  enum class Kind { Window, Paint, Memory, Scratch };
  explicit HDC__(Kind kind) : kind(kind) {}
  Kind kind;
  HWND window = nullptr;
  QPoint origin;  // device = logical + origin
  QRect clip;     // device coordinates; null for the whole target
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  int bkMode = OPAQUE;
  COLORREF textColour = GetSysColor(COLOR_WINDOWTEXT);
  COLORREF penColour = GetSysColor(COLOR_WINDOWTEXT);
  QPoint position;
  QImage scratch;
};

namespace {

// Each context that NewContext made and FreeContext has not yet destroyed.
std::unordered_set<HDC>& Contexts() {
  static std::unordered_set<HDC> contexts;
  return contexts;
}

// Compares the pointer with the known contexts and never reads through it, so a handle already
// released simply becomes null. The public functions pass their context through here before
// touching a field.
HDC Live(HDC dc) { return dc && Contexts().count(dc) ? dc : nullptr; }

// A negative height is the em size in pixels, a positive one is the whole cell's height, and zero
// takes the default em size. So -12 gives 12 pixels at once, while 12 has to be searched for.
QFont MakeFont(const LOGFONT& description) {
  char face[LF_FACESIZE + 1] = {};
  // The name may fill its array with no terminating zero; the extra byte of the buffer supplies
  // one.
  std::memcpy(face, description.lfFaceName, LF_FACESIZE);
  QFont font = face[0] ? QFont(QString::fromUtf8(face)) : QFont();
  font.setStyleHint(QFont::SansSerif);
  if (description.lfHeight < 0) {
    font.setPixelSize(std::max(1, -description.lfHeight));
  } else if (description.lfHeight == 0) {
    font.setPixelSize(DefaultFontPixelSize);
  } else {
    // The largest em size whose cell fits the height asked for.
    int pixels = description.lfHeight;
    // The search starts with an em as large as the cell and goes down one pixel at a time. For a
    // cell of 16, if 16 pixels measure 19 high, it tries 15, 14 and so on until the measured
    // height is at most 16. It stops at 1 pixel even if that is still too high, since a font needs
    // a positive size.
    font.setPixelSize(pixels);
    while (pixels > 1 && QFontMetrics(font, &MeasuringDevice()).height() > description.lfHeight) {
      --pixels;
      font.setPixelSize(pixels);
    }
  }
  return font;
}

// Makes each stock object on first request and hands out the same one afterwards. The map is
// separate for each T. The stock mark makes DeleteObject refuse the object, so the raw pointers
// kept here stay valid.
template <class T>
T* Stock(int object, T* (*make)()) {
  static std::unordered_map<int, T*> made;
  auto found = made.find(object);
  if (found != made.end()) return found->second;
  T* created = make();
  created->stock = true;
  made.emplace(object, created);
  return created;
}

// The registry takes ownership, and the pointer returned also serves as the caller's handle. It
// stays valid until DeleteObject accepts it.
BrushObject* NewBrush(COLORREF colour) {
  auto* brush = new BrushObject;
  brush->colour = colour;
  RegisterDrawingObject(static_cast<HBRUSH>(brush), brush);
  return brush;
}

FontObject* NewFont(const LOGFONT& description) {
  auto* font = new FontObject;
  font->font = MakeFont(description);
  RegisterDrawingObject(static_cast<HFONT>(font), font);
  return font;
}

// The depth is only what GetObject reports; it has no effect on how the pixels are stored.
BitmapObject* NewBitmap(QImage image, int bitsPixel) {
  auto* bitmap = new BitmapObject;
  bitmap->image = std::move(image);
  bitmap->bitsPixel = bitsPixel;
  RegisterDrawingObject(static_cast<HBITMAP>(bitmap), bitmap);
  return bitmap;
}

// All memory contexts start with this one bitmap, so many of them may hold it at the same time.
// Its stock mark is what lets SelectObject allow that.
HBITMAP DefaultBitmap() {
  static HBITMAP bitmap = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::black);
    BitmapObject* made = NewBitmap(image, 1);
    made->stock = true;
    return static_cast<HBITMAP>(made);
  }();
  return bitmap;
}

// Counts the contexts that hold an object. DeleteObject refuses while the count is above zero, so
// each Select has to be matched by one Deselect, or the object could never be deleted.
void Select(DrawingObject* object) {
  if (object) ++object->selections;
}
void Deselect(DrawingObject* object) {
  if (object && object->selections > 0) --object->selections;
}

HFONT StockFont() {
  return Stock<FontObject>(SYSTEM_FONT, [] {
    LOGFONT description{};
    description.lfHeight = DefaultFontCellHeight;
    return NewFont(description);
  });
}

// Only a memory context gets a bitmap; for the other kinds the lookup of a null handle yields
// null, which Select ignores. The context has to enter the live set before it is returned, or
// every later call would reject it.
HDC NewContext(HDC__::Kind kind) {
  HDC dc = new HDC__(kind);
  dc->font = StockFont();
  if (kind == HDC__::Kind::Memory) dc->bitmap = DefaultBitmap();
  Select(FindDrawingObject(dc->font));
  Select(FindDrawingObject(dc->bitmap));
  if (kind == HDC__::Kind::Scratch) {
    dc->scratch = QImage(1, 1, QImage::Format_RGB32);
    dc->scratch.fill(Qt::white);
  }
  Contexts().insert(dc);
  return dc;
}

// Expects a live context. Giving up its selections first lets the caller delete the font and
// bitmap afterwards.
void FreeContext(HDC dc) {
  Deselect(FindDrawingObject(dc->font));
  Deselect(FindDrawingObject(dc->bitmap));
  Contexts().erase(dc);
  delete dc;
}

// The image a context draws on, or null when its window or bitmap is gone.
QImage* Target(HDC dc) {
  // Looked up afresh for each drawing call instead of being stored, so that a destroyed window
  // makes the call fail rather than leave a dangling image pointer.
  switch (dc->kind) {
    case HDC__::Kind::Window:
    case HDC__::Kind::Paint: {
      TWindowImpl* impl = ImplFromHandle(dc->window);
      return impl ? &impl->image : nullptr;
    }
    case HDC__::Kind::Memory: {
      BitmapObject* bitmap = FindBitmap(dc->bitmap);
      return bitmap ? &bitmap->image : nullptr;
    }
    case HDC__::Kind::Scratch: return &dc->scratch;
  }
  return nullptr;
}

// A null clip means no limit. The result never reaches beyond the image, which is what keeps the
// pixel loops inside its memory.
QRect ClipOf(HDC dc, const QImage& image) {
  QRect area = LogicalRect(image);
  return dc->clip.isNull() ? area : area & dc->clip;
}

// Shows what a context drew on a window outside painting.
void Drawn(HDC dc, const QRect& deviceRect) {
  // Memory and scratch contexts have nothing on the screen. A paint context is already part of a
  // repaint, and asking for another from there would keep the window repainting itself.
  if (dc->kind != HDC__::Kind::Window) return;
  TWindowImpl* impl = ImplFromHandle(dc->window);
  if (impl && impl->canvas) impl->canvas->update(deviceRect);
}

FontObject* CurrentFont(HDC dc) {
  FontObject* font = FindFont(dc->font);
  return font ? font : FindFont(StockFont());
}

// Applies `op(dest)` to every image pixel of a rectangle in device coordinates (the pixels
// of the image's own ratio that the rectangle covers). Returns the rectangle as clipped.
template <class Op>
QRect ForEachPixel(HDC dc, QImage& image, QRect rect, Op op) {
  // Clipping comes before the conversion to pixels, because DeviceRect does not cut at ratio 1. An
  // empty result runs no iteration. The operation sees the old pixel and may return any top byte:
  // inverting FF123456 gives 00EDCBA9, stored as FFEDCBA9, and a second inversion restores the
  // first value exactly.
  rect = rect.normalized() & ClipOf(dc, image);
  const QRect pixels = DeviceRect(image, rect);
  for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = pixels.left(); x <= pixels.right(); ++x) line[x] = OpaqueMask | (op(line[x]) & ColourBits);
  }
  return rect;
}

// Bresenham's line with whole numbers, where dy is kept negative. From (0,0) to (3,1) the error
// starts at 3 - 1 = 2 and the points drawn are (0,0), (1,0) and (2,1). Equal end points draw
// nothing. The clip is tested per point, so cutting a line does not shift the steps of its visible
// part.
void PlotThinLine(HDC dc, QImage& image, QPoint from, QPoint to, QRgb colour) {
  const QRect clip = ClipOf(dc, image);
  const int dx = std::abs(to.x() - from.x());
  const int dy = -std::abs(to.y() - from.y());
  const int sx = from.x() < to.x() ? 1 : -1;
  const int sy = from.y() < to.y() ? 1 : -1;
  int error = dx + dy;
  QPoint p = from;
  while (p != to) {  // the end point itself is not drawn
    if (clip.contains(p)) {
      // One logical point is a block of pixels on a scaled image, so lines keep their thickness
      // relative to the rest of the drawing.
      const QRect pixels = DeviceRect(image, QRect(p, QSize(1, 1)));
      for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)) + pixels.left(), pixels.width(), colour);
    }
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      p.rx() += sx;
    }
    if (twice <= dx) {
      error += dx;
      p.ry() += sy;
    }
  }
}

}  // namespace

// The two types order their bytes differently: RGB(1, 2, 3) is 030201 as a COLORREF and FF010203
// as a QRgb. Colours have to pass through here or FromQRgb, or red and blue change places.
QRgb ToQRgb(COLORREF colour) { return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour)); }

static COLORREF FromQRgb(QRgb colour) { return RGB(qRed(colour), qGreen(colour), qBlue(colour)); }

// Takes ownership of the object. Registering under a handle already in use deletes the object that
// was there.
void RegisterDrawingObject(HGDIOBJ handle, DrawingObject* object) { Objects()[handle].reset(object); }

DrawingObject* FindDrawingObject(HGDIOBJ object) {
  if (!object) return nullptr;
  auto found = Objects().find(object);
  return found == Objects().end() ? nullptr : found->second.get();
}

// The kind is checked before the cast, so a handle of another sort gives null just as an unknown
// one does.
FontObject* FindFont(HFONT font) {
  DrawingObject* object = FindDrawingObject(font);
  return object && object->kind == DrawingObject::Kind::Font ? static_cast<FontObject*>(object) : nullptr;
}

BrushObject* FindBrush(HBRUSH brush) {
  DrawingObject* object = FindDrawingObject(brush);
  return object && object->kind == DrawingObject::Kind::Brush ? static_cast<BrushObject*>(object) : nullptr;
}

BitmapObject* FindBitmap(HBITMAP bitmap) {
  DrawingObject* object = FindDrawingObject(bitmap);
  return object && object->kind == DrawingObject::Kind::Bitmap ? static_cast<BitmapObject*>(object) : nullptr;
}

// Builds a picture from either SVG text or rows of hexadecimal palette digits, the SVG taking
// precedence when present. Anything out of range gives a null image instead of a partial one. The
// ratio applies to SVG alone; a palette picture keeps one pixel per digit.
QImage ImageFromPicture(const TPictureResource& picture, qreal ratio) {
  constexpr int MaxPictureSide = 1024;
  constexpr int MaxColours = 16;
  constexpr qreal MaxRatio = 8;
  if (picture.Svg) {
    // The ratio test is written as a negation so that NaN, for which every comparison is false, is
    // rejected too. The limits are checked before the image is allocated.
    if (picture.Width < 1 || picture.Height < 1 || picture.Width > MaxPictureSide ||
        picture.Height > MaxPictureSide || !(ratio > 0 && ratio <= MaxRatio))
      return {};
    QSvgRenderer renderer(QByteArray(picture.Svg));
    if (!renderer.isValid()) return {};
    QImage image(qRound(picture.Width * ratio), qRound(picture.Height * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      renderer.render(&painter);
    }
    // Set only after painting, so that the painter worked in plain pixels and the drawing filled
    // the image. A 16 by 16 picture at ratio 1.5 holds 24 by 24 pixels and still counts as 16 by
    // 16 in LogicalRect.
    image.setDevicePixelRatio(ratio);
    return image;
  }
  if (picture.Width < 1 || picture.Height < 1 || picture.Width > MaxPictureSide ||
      picture.Height > MaxPictureSide || !picture.Palette || picture.PaletteSize < 1 ||
      picture.PaletteSize > MaxColours || !picture.Rows)
    return {};
  QImage image(picture.Width, picture.Height, QImage::Format_RGB32);
  for (int y = 0; y < picture.Height; ++y) {
    const char* row = picture.Rows[y];
    // The loop below reads exactly Width characters, so a row of any other length rejects the
    // picture.
    if (!row || static_cast<int>(std::strlen(row)) != picture.Width) return {};
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < picture.Width; ++x) {
      const char digit = row[x];
      int index = -1;
      if (digit >= '0' && digit <= '9')
        index = digit - '0';
      else if (digit >= 'A' && digit <= 'F')
        index = digit - 'A' + 10;
      else if (digit >= 'a' && digit <= 'f')
        index = digit - 'a' + 10;
      // Covers both a character that is no hexadecimal digit, which left the index at -1, and a
      // digit beyond the palette, such as 7 with four colours.
      if (index < 0 || index >= picture.PaletteSize) return {};
      line[x] = ToQRgb(picture.Palette[index]);
    }
  }
  return image;
}

HBITMAP LoadBitmap(HINSTANCE instance, int id) {
  if (!instance || !GetResourceTable().FindBitmap) return nullptr;
  const TPictureResource* picture = GetResourceTable().FindBitmap(id);
  if (!picture) return nullptr;
  // Drawn for the screen of the largest scale; BitBlt scales it down for another.
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  // The pixel loops work on Format_RGB32, so the SVG's format with transparency is converted. A
  // failed picture stays null through the conversion and is caught by the next test.
  QImage image = picture->Svg ? ImageFromPicture(*picture, ratio).convertToFormat(QImage::Format_RGB32)
                              : ImageFromPicture(*picture);
  if (image.isNull()) return nullptr;
  // The nominal depth: 1 for up to two colours, 4 for up to sixteen and 24 for an SVG.
  const int bitsPixel = picture->Svg ? 24 : picture->PaletteSize <= 2 ? 1 : 4;
  return NewBitmap(std::move(image), bitsPixel);
}

HGDIOBJ GetStockObject(int object) {
  switch (object) {
    case WHITE_BRUSH: return Stock<BrushObject>(object, [] { return NewBrush(RGB(255, 255, 255)); });
    default: return nullptr;
  }
}

// Reads the current palette at each call and keeps nothing, so a change of the desktop's colours
// shows in the next answer.
COLORREF GetSysColor(int index) {
  QPalette::ColorRole role;
  switch (index) {
    case COLOR_WINDOW: role = QPalette::Base; break;
    case COLOR_WINDOWTEXT: role = QPalette::Text; break;
    case COLOR_HIGHLIGHT: role = QPalette::Highlight; break;
    case COLOR_HIGHLIGHTTEXT: role = QPalette::HighlightedText; break;
    case COLOR_BTNFACE: role = QPalette::Button; break;
    case COLOR_BTNSHADOW: role = QPalette::Mid; break;
    case COLOR_BTNTEXT: role = QPalette::ButtonText; break;
    case COLOR_GRAYTEXT: role = QPalette::Text; break;  // of the disabled group
    default: return CLR_INVALID;
  }
  // Before the toolkit's application exists: the light colours it would start with.
  const QPalette palette = qGuiApp ? QGuiApplication::palette() : QPalette(Qt::white);
  // Grey text and window text share one palette role; only the group tells them apart.
  const QPalette::ColorGroup group = index == COLOR_GRAYTEXT ? QPalette::Disabled : QPalette::Active;
  return FromQRgb(palette.color(group, role).rgb());
}

HBRUSH GetSysColorBrush(int index) {
  static std::unordered_map<int, BrushObject*> brushes;
  auto found = brushes.find(index);
  if (found != brushes.end()) return found->second;
  // The colour 0 is just a filler. FillRect sees a sysColour of zero or more and asks GetSysColor
  // at each fill, so one brush per index can be kept for good and still follow the palette.
  BrushObject* brush = NewBrush(0);
  brush->sysColour = index;
  brush->stock = true;
  brushes.emplace(index, brush);
  return brush;
}

// Without a window the caller gets a context on a private one-pixel image, enough for measuring
// text. Either kind is given back with ReleaseDC.
HDC GetDC(HWND window) {
  if (!window) return NewContext(HDC__::Kind::Scratch);
  if (!ImplFromHandle(window)) return nullptr;
  HDC dc = NewContext(HDC__::Kind::Window);
  dc->window = window;
  return dc;
}

int ReleaseDC(HWND, HDC dc) {
  dc = Live(dc);
  // Memory contexts end through DeleteDC and paint contexts through FreePaintDC; refusing them
  // here keeps a context from being freed under its real owner.
  if (!dc || dc->kind == HDC__::Kind::Memory || dc->kind == HDC__::Kind::Paint) return 0;
  FreeContext(dc);
  return 1;
}

// The clip is already in device coordinates, so the origin is not added to it.
HDC MakePaintDC(HWND window, QPoint origin, const QRect& clip) {
  HDC dc = NewContext(HDC__::Kind::Paint);
  dc->window = window;
  dc->origin = origin;
  dc->clip = clip;
  return dc;
}

void FreePaintDC(HDC dc) {
  if (Live(dc)) FreeContext(dc);
}

// Until a bitmap is selected, drawing lands on the shared one-pixel default bitmap and everything
// else is clipped away.
HDC CreateCompatibleDC(HDC) { return NewContext(HDC__::Kind::Memory); }

bool DeleteDC(HDC dc) {
  dc = Live(dc);
  if (!dc || dc->kind != HDC__::Kind::Memory) return false;
  FreeContext(dc);
  return true;
}

HFONT CreateFontIndirect(const LOGFONT* font) { return font ? NewFont(*font) : nullptr; }

HBRUSH CreateSolidBrush(COLORREF colour) { return NewBrush(colour); }

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  constexpr int MaxBitmapSide = 16384;
  if (width < 1 || height < 1 || width > MaxBitmapSide || height > MaxBitmapSide) return nullptr;
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage has undefined contents, so it is filled before anyone can read it.
  image.fill(Qt::black);
  return NewBitmap(std::move(image), 24);
}

namespace {
// Puts `object` into `slot` of a live context; returns what was there.
template <class Handle>
Handle Swap(Handle& slot, Handle object, DrawingObject* found) {
  // Selecting the object already held changes no count. Otherwise the old object is released and
  // handed back, so that the caller can select it again later and then delete its own.
  Handle previous = slot;
  if (previous == object) return previous;
  Deselect(FindDrawingObject(previous));
  Select(found);
  slot = object;
  return previous;
}
}  // namespace

HFONT SelectObject(HDC dc, HFONT font) {
  dc = Live(dc);
  FontObject* found = FindFont(font);
  if (!dc || !found) return nullptr;
  return Swap(dc->font, font, found);
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  dc = Live(dc);
  BitmapObject* found = FindBitmap(bitmap);
  if (!dc || !found) return nullptr;
  // A bitmap goes into one memory context at a time.
  if (dc->kind != HDC__::Kind::Memory || (found->selections > 0 && !found->stock && bitmap != dc->bitmap))
    return nullptr;
  return Swap(dc->bitmap, bitmap, found);
}

// Refuses stock objects and objects still selected in a context, so the usual order is to select
// the previous object back first and delete afterwards. Erasing the entry destroys the object.
bool DeleteObject(HGDIOBJ object) {
  DrawingObject* found = FindDrawingObject(object);
  if (!found || found->stock || found->selections > 0) return false;
  Objects().erase(object);
  return true;
}

// Answers for bitmaps only; fonts and brushes give 0. At most `size` bytes are written, so a
// smaller buffer receives just the start of the description. The size reported is the logical one,
// so a 16-wide picture held as 24 pixels still reports 16.
int GetObject(HGDIOBJ object, int size, void* out) {
  DrawingObject* found = FindDrawingObject(object);
  if (!found || !out || size <= 0) return 0;
  if (found->kind == DrawingObject::Kind::Bitmap) {
    auto* bitmap = static_cast<BitmapObject*>(found);
    BITMAP description{};
    description.bmWidth = LogicalRect(bitmap->image).width();
    description.bmHeight = LogicalRect(bitmap->image).height();
    description.bmBitsPixel = static_cast<std::uint8_t>(bitmap->bitsPixel);
    const int copied = std::min<int>(size, sizeof description);
    std::memcpy(out, &description, copied);
    return copied;
  }
  return 0;
}

namespace {

// Draws text with its cell's top-left at (x, y), inside `clip` (null: the context's own clip);
// with `honourBkMode` the cell is first filled with COLOR_WINDOW where the context's mode is OPAQUE.
bool DrawTextCell(HDC dc, int x, int y, const RECT* clip, const char* text, int count, bool honourBkMode) {
  dc = Live(dc);
  if (!dc || !text || count < 0) return false;
  QImage* image = Target(dc);
  if (!image) return false;
  // The count is in bytes of UTF-8, not in characters.
  const QString string = QString::fromUtf8(text, count);
  const QFont& font = CurrentFont(dc)->font;
  const QFontMetrics metrics(font, image);
  const QRect cell(QPoint(x, y) + dc->origin, QSize(metrics.horizontalAdvance(string), metrics.height()));
  QRect area = ClipOf(dc, *image);
  if (clip)
    area &= QRect(QPoint(clip->left, clip->top), QPoint(clip->right - 1, clip->bottom - 1))
                .translated(dc->origin);
  // Text that is wholly clipped away counts as drawn. The right and bottom of a RECT lie outside
  // it while a QRect includes its last pixel, hence the subtraction of 1 above.
  if (area.isEmpty()) return true;
  {
    QPainter painter(image);
    painter.setClipRect(area);
    if (honourBkMode && dc->bkMode == OPAQUE)
      painter.fillRect(cell, QColor(ToQRgb(GetSysColor(COLOR_WINDOW))));
    painter.setFont(font);
    painter.setPen(QColor(ToQRgb(dc->textColour)));
    // QPainter places text by its baseline, so the ascent is added to the cell's top.
    painter.drawText(QPoint(cell.left(), cell.top() + metrics.ascent()), string);
  }
  Drawn(dc, cell & area);
  return true;
}

}  // namespace

bool TextOut(HDC dc, int x, int y, const char* text, int count) {
  return DrawTextCell(dc, x, y, nullptr, text, count, true);
}

bool ExtTextOut(HDC dc, int x, int y, const RECT* clip, const char* text, int count) {
  return DrawTextCell(dc, x, y, clip, text, count, false);
}

bool DrawStockIcon(HDC dc, int x, int y, int size, int icon) {
  dc = Live(dc);
  if (!dc || size <= 0) return false;
  QImage* image = Target(dc);
  if (!image) return false;
  QStyle::StandardPixmap which;
  switch (icon) {
    case SIID_ERROR: which = QStyle::SP_MessageBoxCritical; break;
    case SIID_WARNING: which = QStyle::SP_MessageBoxWarning; break;
    default: return false;
  }
  const QIcon standard = QApplication::style()->standardIcon(which);
  const QRect area(QPoint(x, y) + dc->origin, QSize(size, size));
  {
    QPainter painter(image);
    painter.setClipRect(ClipOf(dc, *image));
    standard.paint(&painter, area);
  }
  Drawn(dc, area);
  return true;
}

bool GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
  dc = Live(dc);
  if (!dc || !metrics) return false;
  const FontObject* font = CurrentFont(dc);
  // Measured on the shared device, so it works even when the context's window is gone. Of the
  // result only tmHeight is filled in; the other fields stay zero.
  const QFontMetrics measured(font->font, &MeasuringDevice());
  TEXTMETRIC result{};
  result.tmHeight = measured.height();
  *metrics = result;
  return true;
}

bool GetTextExtentPoint(HDC dc, const char* text, int count, SIZE* size) {
  dc = Live(dc);
  if (!dc || !text || count < 0 || !size) return false;
  const QFontMetrics measured(CurrentFont(dc)->font, &MeasuringDevice());
  size->cx = measured.horizontalAdvance(QString::fromUtf8(text, count));
  size->cy = measured.height();
  return true;
}

std::string ElideTextMiddle(HDC dc, const char* text, int count, int maxWidth) {
  dc = Live(dc);
  if (!dc || !text || count < 0) return {};
  const QString string = QString::fromUtf8(text, count);
  const QFontMetrics measured(CurrentFont(dc)->font, &MeasuringDevice());
  if (measured.horizontalAdvance(string) <= maxWidth) return string.toStdString();
  // The toolkit's shortening measures a little differently from the advances that TextOut and
  // GetTextExtentPoint use: narrowed until those agree.
  QString shown;
  // If the text shortened for 100 still measures 102, it is shortened for 99, 98 and so on until
  // it measures at most 100. When nothing fits, the result for room 0 is returned, so a very small
  // or negative width can still yield something wider.
  for (int room = std::max(0, maxWidth); room >= 0; --room) {
    shown = measured.elidedText(string, Qt::ElideMiddle, room);
    if (measured.horizontalAdvance(shown) <= maxWidth) break;
  }
  return shown.toStdString();
}

int SetBkMode(HDC dc, int mode) {
  dc = Live(dc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  // Returns the mode it replaces, so that the caller can restore it; 0 stands for failure.
  return std::exchange(dc->bkMode, mode);
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  dc = Live(dc);
  // The top byte is dropped, so a stored colour returned later cannot be mistaken for CLR_INVALID.
  return dc ? std::exchange(dc->textColour, colour & ColourBits) : CLR_INVALID;
}

COLORREF SetDCPenColor(HDC dc, COLORREF colour) {
  dc = Live(dc);
  return dc ? std::exchange(dc->penColour, colour & ColourBits) : CLR_INVALID;
}

DWORD MoveTo(HDC dc, int x, int y) {
  dc = Live(dc);
  if (!dc) return 0;
  const QPoint previous = std::exchange(dc->position, QPoint(x, y));
  // The old position is packed as two 16-bit halves, x in the low one: (5, -1) gives FFFF0005.
  // Coordinates beyond 16 bits lose their upper part here, though the context keeps them whole.
  return MAKELONG(static_cast<WORD>(previous.x()), static_cast<WORD>(previous.y()));
}

bool LineTo(HDC dc, int x, int y) {
  dc = Live(dc);
  if (!dc) return false;
  QImage* image = Target(dc);
  const QPoint from = dc->position + dc->origin;
  const QPoint to = QPoint(x, y) + dc->origin;
  // The position moves even when the target is gone. It is kept without the origin, which is added
  // at each use.
  dc->position = QPoint(x, y);
  if (!image) return false;
  PlotThinLine(dc, *image, from, to, ToQRgb(dc->penColour));
  // Widened by one on each side because QRect's normalizing drops the outer columns or rows when
  // the corners come reversed: from x = 3 to x = 0 it yields 1 to 2, and widening restores 0 to 3.
  Drawn(dc, QRect(from, to).normalized().adjusted(-1, -1, 1, 1));
  return true;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  dc = Live(dc);
  const BrushObject* fill = FindBrush(brush);
  if (!dc || !rect || !fill) return 0;
  QImage* image = Target(dc);
  if (!image) return 0;
  // An empty or inverted rectangle counts as filled. It is caught here because ForEachPixel would
  // normalize an inverted one and paint it.
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  const QRgb colour = ToQRgb(fill->sysColour >= 0 ? GetSysColor(fill->sysColour) : fill->colour);
  const QRect area =
      QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)).translated(dc->origin);
  Drawn(dc, ForEachPixel(dc, *image, area, [colour](QRgb) { return colour; }));
  return 1;
}

namespace {
// The image of a live context and the rectangle of (x, y, width, height) on it, in device
// coordinates; a negative width or height runs the other way from (x, y). Null when the context
// or its target is gone.
QImage* BlockOf(HDC& dc, int x, int y, int width, int height, QRect& area) {
  // The caller's own variable is replaced by the checked context, so it may be used further once
  // the image is not null. With x = 10 and width = -4 the block covers columns 6 to 9.
  dc = Live(dc);
  QImage* image = dc ? Target(dc) : nullptr;
  if (!image) return nullptr;
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  area = QRect(x, y, width, height).translated(dc->origin);
  return image;
}
}  // namespace

bool PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  QRect area;
  QImage* image = BlockOf(dc, x, y, width, height, area);
  // Inversion is the only operation supported; no brush takes part in it.
  if (!image || rop != DSTINVERT) return false;
  if (area.isEmpty()) return true;
  Drawn(dc, ForEachPixel(dc, *image, area, [](QRgb d) { return ~d; }));
  return true;
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  QRect area;
  QImage* image = BlockOf(dest, x, y, width, height, area);
  if (!image || rop != SRCCOPY) return false;
  if (area.isEmpty()) return true;
  source = Live(source);
  if (!source) return false;
  QImage* from = Target(source);
  if (!from) return false;
  // A copy of the source, so that source and destination may overlap; scaled smoothly
  // when the two hold their pixels at different ratios (a picture on a scaled screen).
  const QPoint sourceOrigin = QPoint(sourceX, sourceY) + source->origin;
  const QRect sourceRect(sourceOrigin, area.size());
  const QRect areaPixels = DeviceRect(*image, area);
  QImage copied = from->copy(DeviceRect(*from, sourceRect));
  if (copied.size() != areaPixels.size())
    copied = copied.scaled(areaPixels.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_RGB32);
  const QRect sourceArea = sourceRect & LogicalRect(*from);
  const QPoint shift = area.topLeft() - sourceOrigin;  // source pixel p lands at p + shift
  const QRect reachable = sourceArea.translated(shift);
  // Destination pixels with no source behind them are left alone. Copying 20 by 20 from the corner
  // of a 16 by 16 bitmap to (100, 50) gives a shift of (100, 50) and changes only columns 100 to
  // 115 and rows 50 to 65.
  const QRect target = (area & reachable & ClipOf(dest, *image));
  const QRect targetPixels = DeviceRect(*image, target);
  for (int row = targetPixels.top(); row <= targetPixels.bottom(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(image->scanLine(row));
    // Indices into the copy count from the whole area's corner, not from the clipped target's. At
    // ratio 1, with the area starting at column -5, visible column 0 reads column 5 of the copy.
    const auto* sourceLine = reinterpret_cast<const QRgb*>(copied.constScanLine(row - areaPixels.top()));
    for (int column = targetPixels.left(); column <= targetPixels.right(); ++column)
      line[column] = OpaqueMask | (sourceLine[column - areaPixels.left()] & ColourBits);
  }
  Drawn(dest, target);
  return true;
}

bool DrawFocusRect(HDC dc, const RECT* rect) {
  dc = Live(dc);
  if (!dc || !rect) return false;
  QImage* image = Target(dc);
  if (!image) return false;
  const QRect area =
      QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)).translated(dc->origin);
  if (area.isEmpty()) return true;
  // Inverts every second point, chosen by the parity of its coordinates. Drawing the same
  // rectangle again at the same origin therefore restores what was beneath.
  auto dot = [&](int x, int y) {
    if (((x + y) & 1) == 0) ForEachPixel(dc, *image, QRect(x, y, 1, 1), [](QRgb d) { return ~d; });
  };
  for (int x = area.left(); x <= area.right(); ++x) {
    dot(x, area.top());
    // In a rectangle one row high both edges are the same row; without this test each dot would be
    // inverted twice and vanish. The columns below have the same guard, and they leave out the
    // corners, which the rows have already handled.
    if (area.bottom() != area.top()) dot(x, area.bottom());
  }
  for (int y = area.top() + 1; y < area.bottom(); ++y) {
    dot(area.left(), y);
    if (area.right() != area.left()) dot(area.right(), y);
  }
  Drawn(dc, area);
  return true;
}

namespace {
// The image and the point in it that a context's (x, y) names; null when the context is gone
// or the point lies outside its clip.
QImage* PixelOf(HDC& dc, int x, int y, QPoint& p) {
  dc = Live(dc);
  if (!dc) return nullptr;
  QImage* image = Target(dc);
  p = QPoint(x, y) + dc->origin;
  return image && ClipOf(dc, *image).contains(p) ? image : nullptr;
}
}  // namespace

COLORREF GetPixel(HDC dc, int x, int y) {
  QPoint p;
  const QImage* image = PixelOf(dc, x, y, p);
  // On a scaled image a logical point covers several pixels, and the top-left one answers for all
  // of them.
  return image ? FromQRgb(image->pixel(DeviceRect(*image, QRect(p, QSize(1, 1))).topLeft())) : CLR_INVALID;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  QPoint p;
  QImage* image = PixelOf(dc, x, y, p);
  if (!image) return CLR_INVALID;
  // Fills the point's whole block, so at ratio 2 four pixels change and GetPixel reads the same
  // colour back.
  ForEachPixel(dc, *image, QRect(p, QSize(1, 1)), [colour](QRgb) { return ToQRgb(colour); });
  Drawn(dc, QRect(p, QSize(1, 1)));
  return colour & ColourBits;
}

}  // namespace quorel
