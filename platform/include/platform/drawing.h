// Drawing: device contexts over a window's own image or over a bitmap, with text, lines,
// fonts and their height, brushes, bitmaps, block copies and inversion.
// Plain C++ only.
//
// A device context (HDC) comes from GetDC (a window's client area, or with a null window
// a scratch context for measuring text), from the framework while a window paints, or from
// CreateCompatibleDC (a memory context into which a bitmap is selected). Coordinates are
// pixels from the top-left corner. Every handle is checked: a handle that was deleted or
// never made is refused (the call returns 0, false or null and draws nothing).
#pragma once

#include "platform/geometry.h"
#include "platform/postmessage.h"

#include <cstdint>
#include <string>

namespace quorel {

// Drawing objects: fonts, brushes and bitmaps. Each typed handle converts to HGDIOBJ.
struct HGDIOBJ__ {};
struct HFONT__ : HGDIOBJ__ {};
struct HBRUSH__ : HGDIOBJ__ {};
struct HBITMAP__ : HGDIOBJ__ {};
typedef HGDIOBJ__* HGDIOBJ;
typedef HFONT__* HFONT;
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
  char lfFaceName[LF_FACESIZE];
};

// The height of the font selected into a context, in pixels.
struct TEXTMETRIC {
  int tmHeight;  // cell height: ascent + descent; the distance between lines
};

// A bitmap's description (GetObject). Bitmaps loaded from the resource table describe
// their resource's depth; all are held and drawn as 24-bit colour.
struct BITMAP {
  int bmWidth;
  int bmHeight;
  std::uint8_t bmBitsPixel;
};

// The stock white brush (GetStockObject); it is never deleted.
constexpr int WHITE_BRUSH = 0;
HGDIOBJ GetStockObject(int object);

// The desktop's colours, from the application's palette as it is at the moment of the call.
constexpr int COLOR_WINDOW = 5;          // the background of lists and text (base); windows erase to it
constexpr int COLOR_WINDOWTEXT = 8;      // text on it; the default of text and lines
constexpr int COLOR_HIGHLIGHT = 13;      // the background of selected items; the fill of progress bars
constexpr int COLOR_HIGHLIGHTTEXT = 14;  // text on it
constexpr int COLOR_BTNFACE = 15;        // buttons and headers (button), the track of a progress bar
constexpr int COLOR_BTNSHADOW = 16;      // lines between parts and frames (mid)
constexpr int COLOR_GRAYTEXT = 17;       // text that cannot act now, hints
constexpr int COLOR_BTNTEXT = 18;        // text on buttons and headers
COLORREF GetSysColor(int index);         // CLR_INVALID for another index
// A brush that always paints the colour of `index` as it is when it paints. A stock object.
HBRUSH GetSysColorBrush(int index);

// Background mode: TextOut leaves the text's cell as it was around the glyphs. Without it (the
// default of every context) the cell is first filled with COLOR_WINDOW.
constexpr int TRANSPARENT = 1;

// The operations of PatBlt and BitBlt.
constexpr DWORD SRCCOPY = 0x00CC0020;    // BitBlt: dest = source
constexpr DWORD DSTINVERT = 0x00550009;  // PatBlt: dest = NOT dest

// Device contexts.
HDC GetDC(HWND window);              // the window's client area; a scratch context for null
int ReleaseDC(HWND window, HDC dc);  // 1 when released
HDC CreateCompatibleDC(HDC dc);      // a memory context; draws into the bitmap selected into it
bool DeleteDC(HDC dc);               // for memory contexts

// Objects. SelectObject returns the object of the same kind that was selected before
// (null when `object` is refused); selecting a bitmap works in memory contexts only.
HFONT CreateFontIndirect(const LOGFONT* font);
HBRUSH CreateSolidBrush(COLORREF colour);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);  // filled black
HFONT SelectObject(HDC dc, HFONT font);
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
// Fails for a stock object and for an object selected into a context that still exists.
bool DeleteObject(HGDIOBJ object);
// Copies up to `size` bytes of a bitmap's description (a BITMAP) to `out`; returns the number
// of bytes copied, 0 on failure.
int GetObject(HGDIOBJ object, int size, void* out);

// Text. TextOut's (x, y) is the top-left corner of the text's cell; `count` is in bytes of
// UTF-8 text, drawn in the context's text colour (SetTextColor). Texts are not clipped at columns; a context
// clips at its window's edge only.
bool TextOut(HDC dc, int x, int y, const char* text, int count);
bool GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
bool GetTextExtentPoint(HDC dc, const char* text, int count, SIZE* size);
// The text shortened in its middle with an ellipsis ("…") so that it is at most maxWidth pixels
// wide in the context's font; the text itself when it fits. UTF-8 in and out; a character is
// never split.
std::string ElideTextMiddle(HDC dc, const char* text, int count, int maxWidth);
int SetBkMode(HDC dc, int mode);  // returns the previous mode, 0 on failure
// The colour of the text TextOut and ExtTextOut draw; every context starts with COLOR_WINDOWTEXT. Returns the
// previous one, CLR_INVALID on failure.
COLORREF SetTextColor(HDC dc, COLORREF colour);
// The colour of the lines LineTo draws; every context starts with COLOR_WINDOWTEXT. Returns the
// previous one, CLR_INVALID on failure.
COLORREF SetDCPenColor(HDC dc, COLORREF colour);

// Lines, one pixel wide in the context's pen colour (SetDCPenColor). LineTo draws from the current position
// up to but not including (x, y), then makes (x, y) the current position.
DWORD MoveTo(HDC dc, int x, int y);  // returns the previous position: x low, y high
bool LineTo(HDC dc, int x, int y);

// Areas and pixels.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// PatBlt takes DSTINVERT, BitBlt SRCCOPY; any other operation is refused.
bool PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
// The dotted frame of the keyboard focus along the inside of `rect`: every other pixel of its
// edge inverted, so that drawing it twice takes it away.
bool DrawFocusRect(HDC dc, const RECT* rect);
// Text in the context's text colour (SetTextColor), drawn only inside `clip` (null: the
// context's own clip), whatever the background mode.
bool ExtTextOut(HDC dc, int x, int y, const RECT* clip, const char* text, int count);

// The theme's own small pictures, drawn size by size pixels with the top-left at (x, y).
constexpr int SIID_ERROR = 80;
constexpr int SIID_WARNING = 78;
bool DrawStockIcon(HDC dc, int x, int y, int size, int icon);

COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);

}  // namespace quorel
