// Resources by number: menus, icons and bitmaps. The layer holds none of the program's
// own; the program hands over its table (SetResourceTable) before it makes any window,
// and the layer looks its resources up there by number. Plain C++ only.
#pragma once

#include "platform/drawing.h"
#include "platform/postmessage.h"

namespace quorel {

struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;  // the program's module; see TApplication::hInstance
struct HICON__;
typedef HICON__* HICON;

// A picture of Width by Height pixels, in one of two forms. With Svg null: up to 16 colours,
// Rows holds Height strings of Width hexadecimal digits each ('0'-'9', 'A'-'F' or 'a'-'f'), top
// row first; a digit is an index into Palette. With Svg: the text of an SVG document, drawn at
// Width by Height logical pixels at the screen's scale, so that it is sharp at any scale
// (Palette and Rows are not used). A picture that does not keep to this does not load.
struct TPictureResource {
  int Width;
  int Height;
  const COLORREF* Palette;
  int PaletteSize;  // at most 16
  const char* const* Rows;
  const char* Svg = nullptr;
};

// A menu: its entries in order, as in a resource script. Popup opens a submenu (Text is its
// title) that runs up to the matching EndPopup; Command is an item that sends its Command
// id; Shortcut, when not null, is a key sequence such as "Ctrl+O" or "Del" for a Command.
// An '&' in a text marks the following letter as the item's access key. The texts are shown in
// the user's language: looked up in the program's translation under the context "Menu".
enum class TMenuEntryKind { Popup, Command, Separator, EndPopup };
// Commands with the same RadioGroup (not 0) in one submenu are a radio group: exactly one of
// them shows its mark (CheckMenuItem moves it).
struct TMenuEntry {
  TMenuEntryKind Kind;
  const char* Text;
  UINT Command;
  const char* Shortcut;
  int RadioGroup = 0;
};
struct TMenuResource {
  const TMenuEntry* Entries;
  int Count;
};

// The program's table: each function returns the resource of that number, or null.
struct TResourceTable {
  const TMenuResource* (*FindMenu)(int id);
  const TPictureResource* (*FindIcon)(int id);
  const TPictureResource* (*FindBitmap)(int id);
};
void SetResourceTable(const TResourceTable& table);

// The program's module: the instance to load the program's resources from.
// TApplication::hInstance is this unless told otherwise.
HINSTANCE GetModuleInstance();

// Icons are shared: loading the same number twice gives the same handle, and they live as
// long as the process. An SVG icon is drawn at every size the desktop asks for. Null when
// there is no such resource.
HICON LoadIcon(HINSTANCE instance, int id);
// A new bitmap with the resource's picture, owned by the caller (DeleteObject). An SVG picture
// is drawn at the screen's scale: its bitmap holds Width by Height logical pixels.
HBITMAP LoadBitmap(HINSTANCE instance, int id);

}  // namespace quorel
