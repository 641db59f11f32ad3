// Private to the platform layer: what the drawing handles stand for.
#pragma once

#include "platform/drawing.h"
#include "platform/resource.h"

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QRect>

namespace quorel {

struct DrawingObject {
  enum class Kind { Font, Brush, Bitmap };
  explicit DrawingObject(Kind kind) : kind(kind) {}
  virtual ~DrawingObject() = default;
  const Kind kind;
  bool stock = false;
  int selections = 0;  // contexts this object is selected into
};

struct FontObject : HFONT__, DrawingObject {
  FontObject() : DrawingObject(Kind::Font) {}
  QFont font;
};

struct BrushObject : HBRUSH__, DrawingObject {
  BrushObject() : DrawingObject(Kind::Brush) {}
  COLORREF colour = 0;
  int sysColour = -1;  // a GetSysColorBrush: the palette's colour of this index instead
};

struct BitmapObject : HBITMAP__, DrawingObject {
  BitmapObject() : DrawingObject(Kind::Bitmap) {}
  QImage image;  // Format_RGB32
  int bitsPixel = 24;
};

// Live objects only; null for anything else.
DrawingObject* FindDrawingObject(HGDIOBJ object);
FontObject* FindFont(HFONT font);
BrushObject* FindBrush(HBRUSH brush);
BitmapObject* FindBitmap(HBITMAP bitmap);
// Registers a new object under its handle; the registry owns it from then on.
void RegisterDrawingObject(HGDIOBJ handle, DrawingObject* object);

struct HICON__ {
  QIcon icon;
};
// The program's resource table (SetResourceTable), and the layer's own icon: the standard
// application icon, or null before the toolkit's application exists.
const TResourceTable& GetResourceTable();
HICON ApplicationIcon();

// A picture resource as an image, or a null image when the resource breaks its rules. An SVG
// picture is drawn at `ratio` device pixels per logical pixel (the image's ratio).
QImage ImageFromPicture(const TPictureResource& picture, qreal ratio = 1.0);

// A paint context over a window's image: origin moved by `origin`, clipped to `clip`
// (client coordinates). Freed with FreePaintDC.
HDC MakePaintDC(HWND window, QPoint origin, const QRect& clip);
void FreePaintDC(HDC dc);
QRgb ToQRgb(COLORREF colour);

// A window's image holds its client area at the screen's device pixel ratio, so that text and
// pictures are drawn at the scaled size; every drawing operation is in logical pixels (the
// client coordinates). These name an image's area in logical pixels, and the image pixels
// that a logical rectangle covers.
QRect LogicalRect(const QImage& image);
QRect DeviceRect(const QImage& image, const QRect& logical);

}  // namespace quorel
