// Drawing: device contexts over a window's own image or over a bitmap, with text, lines,
// fonts and their metrics, brushes, bitmaps and block transfers with raster operations.
// Plain C++ only.
//
// A device context (HDC) comes from GetDC (a window's client area, or with a null window
// a scratch context for measuring text), from the framework while a window paints, or from
// CreateCompatibleDC (a memory context into which a bitmap is selected). Coordinates are
// pixels from the top-left corner. Every handle is checked: a handle that was deleted or
// never made is refused (the call returns 0, false or null and draws nothing).
#pragma once

#include "platform/message.h"
#include "platform/windef.h"

#include <cstdint>
#include <string>

// GDI objects: fonts, pens, brushes and bitmaps. Each typed handle converts to HGDIOBJ.
struct HGDIOBJ__ {};
struct HFONT__ : HGDIOBJ__ {};
struct HPEN__ : HGDIOBJ__ {};
struct HBRUSH__ : HGDIOBJ__ {};
struct HBITMAP__ : HGDIOBJ__ {};
typedef HGDIOBJ__* HGDIOBJ;
typedef HFONT__* HFONT;
typedef HPEN__* HPEN;
typedef HBRUSH__* HBRUSH;
typedef HBITMAP__* HBITMAP;

struct HDC__;
typedef HDC__* HDC;

// A colour: 0x00BBGGRR.
typedef DWORD COLORREF;
constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t GetGValue(COLORREF c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t GetBValue(COLORREF c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// A font description. lfHeight > 0 asks for that cell height (ascent + descent) in pixels,
// < 0 for that character (em) height, 0 for the default size. A face that does not exist
// is replaced by the desktop's default sans-serif face.
constexpr int LF_FACESIZE = 32;
struct LOGFONT {
  int lfHeight;
  int lfWidth;  // not used: glyphs keep their own proportions
  int lfEscapement;
  int lfOrientation;
  int lfWeight;  // 0 normal, 100..900 as FW_ below
  std::uint8_t lfItalic;
  std::uint8_t lfUnderline;
  std::uint8_t lfStrikeOut;
  std::uint8_t lfCharSet;
  std::uint8_t lfOutPrecision;
  std::uint8_t lfClipPrecision;
  std::uint8_t lfQuality;
  std::uint8_t lfPitchAndFamily;  // FIXED_PITCH asks for a monospaced face
  char lfFaceName[LF_FACESIZE];
};
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr std::uint8_t FIXED_PITCH = 1;
constexpr std::uint8_t VARIABLE_PITCH = 2;

// Metrics of the font selected into a context, in pixels.
struct TEXTMETRIC {
  int tmHeight;  // cell height: ascent + descent; the distance between lines
  int tmAscent;
  int tmDescent;
  int tmInternalLeading;  // tmHeight less the em height
  int tmExternalLeading;
  int tmAveCharWidth;
  int tmMaxCharWidth;  // widest of the printable characters 0x20-0x7E and 0xA0-0xFF
  int tmWeight;
  int tmOverhang;
  int tmDigitizedAspectX;
  int tmDigitizedAspectY;
  std::uint8_t tmFirstChar;
  std::uint8_t tmLastChar;
  std::uint8_t tmDefaultChar;
  std::uint8_t tmBreakChar;
  std::uint8_t tmItalic;
  std::uint8_t tmUnderlined;
  std::uint8_t tmStruckOut;
  std::uint8_t tmPitchAndFamily;
  std::uint8_t tmCharSet;
};

// A bitmap's description (GetObject). Bitmaps loaded from the resource table describe
// their resource's depth; all are held and drawn as 24-bit colour.
struct BITMAP {
  int bmType;  // 0
  int bmWidth;
  int bmHeight;
  int bmWidthBytes;  // bytes per line at bmBitsPixel, rounded up to an even count
  std::uint8_t bmPlanes;
  std::uint8_t bmBitsPixel;
  void* bmBits;  // always null: the bits are not reachable
};

// Stock objects (GetStockObject). They are never deleted.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;  // the default font of every context
HGDIOBJ GetStockObject(int object);

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;

// Background modes: whether TextOut fills the text's cell with the background colour.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Raster operations of BitBlt and PatBlt.
constexpr DWORD SRCCOPY = 0x00CC0020;     // dest = source
constexpr DWORD SRCPAINT = 0x00EE0086;    // dest = source OR dest
constexpr DWORD SRCAND = 0x008800C6;      // dest = source AND dest
constexpr DWORD SRCINVERT = 0x00660046;   // dest = source XOR dest
constexpr DWORD NOTSRCCOPY = 0x00330008;  // dest = NOT source
constexpr DWORD DSTINVERT = 0x00550009;   // dest = NOT dest (no source)
constexpr DWORD PATCOPY = 0x00F00021;     // dest = the selected brush (no source)
constexpr DWORD PATINVERT = 0x005A0049;   // dest = brush XOR dest (no source)
constexpr DWORD BLACKNESS = 0x00000042;   // dest = black (no source)
constexpr DWORD WHITENESS = 0x00FF0062;   // dest = white (no source)

// Device contexts.
HDC GetDC(HWND window);              // the window's client area; a scratch context for null
int ReleaseDC(HWND window, HDC dc);  // 1 when released
HDC CreateCompatibleDC(HDC dc);      // a memory context; draws into the bitmap selected into it
bool DeleteDC(HDC dc);               // for memory contexts

// Objects. SelectObject returns the object of the same kind that was selected before
// (null when `object` is refused); selecting a bitmap works in memory contexts only.
HFONT CreateFontIndirect(const LOGFONT* font);
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);  // filled black
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HFONT SelectObject(HDC dc, HFONT font);
HPEN SelectObject(HDC dc, HPEN pen);
HBRUSH SelectObject(HDC dc, HBRUSH brush);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
// Fails for a stock object and for an object selected into a context that still exists.
bool DeleteObject(HGDIOBJ object);
// Copies up to `size` bytes of the object's description (a BITMAP for a bitmap, a LOGFONT
// for a font) to `out`; returns the number of bytes copied, 0 on failure.
int GetObject(HGDIOBJ object, int size, void* out);

// Text. TextOut's (x, y) is the top-left corner of the text's cell; `count` is in bytes of
// UTF-8 text. Texts are not clipped at columns; a context clips at its window's edge only.
bool TextOut(HDC dc, int x, int y, const char* text, int count);
bool GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
bool GetTextExtentPoint(HDC dc, const char* text, int count, SIZE* size);
// The text shortened in its middle with an ellipsis ("…") so that it is at most maxWidth pixels
// wide in the context's font; the text itself when it fits. UTF-8 in and out; a character is
// never split.
std::string ElideTextMiddle(HDC dc, const char* text, int count, int maxWidth);
int SetBkMode(HDC dc, int mode);                 // returns the previous mode, 0 on failure
COLORREF SetTextColor(HDC dc, COLORREF colour);  // returns the previous colour
COLORREF SetBkColor(HDC dc, COLORREF colour);

// Lines, drawn with the selected pen. LineTo draws from the current position up to but not
// including (x, y), then makes (x, y) the current position.
DWORD MoveTo(HDC dc, int x, int y);  // returns the previous position: x low, y high
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
bool LineTo(HDC dc, int x, int y);

// Areas and pixels.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
bool PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
// The dotted frame of the keyboard focus along the inside of `rect`: every other pixel of its
// edge inverted, so that drawing it twice takes it away.
bool DrawFocusRect(HDC dc, const RECT* rect);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
