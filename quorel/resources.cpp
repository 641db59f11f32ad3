// The program's resources: its menu, its icon and the pictures of the two drop icons,
// handed to the platform layer by number, as a resource script would.
#include "resources.h"

#include "general/translate.h"
#include "pictures.h"
#include "platform/resource.h"
#include "platform/window.h"

namespace quorel {

namespace {

// The pictures, drawn from SVG (pictures.h), sharp at any scale.
constexpr int PictureSide = 32;
const char* Text(const unsigned char* svg) { return reinterpret_cast<const char*>(svg); }
// Icon 110: a yellow wave line on grey.
const TPictureResource WavePicture{PictureSide, PictureSide, nullptr, 0, nullptr, Text(ProgramIconSvg)};
// Bitmap 111, the compress/decompress drop icon: a white and blue swirl on dark blue.
const TPictureResource SwirlPicture{PictureSide, PictureSide, nullptr, 0, nullptr, Text(CompDecompSvg)};
// Bitmap 112, the play drop icon: red, cyan and green notes over olive wavy staff lines on dark blue.
const TPictureResource NotesPicture{PictureSide, PictureSide, nullptr, 0, nullptr, Text(PlaySvg)};

using Kind = TMenuEntryKind;
// The views are a radio group.
constexpr int ViewGroup = 1;
const TMenuEntry MainMenuEntries[] = {
    {Kind::Popup, TRANSLATE_NOOP("Menu", "&File"), 0, nullptr},
    {Kind::Command, TRANSLATE_NOOP("Menu", "(De)&Compress\u2026"), CM_COMPRESS, "Ctrl+O"},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&Play\u2026"), CM_PLAY, "Ctrl+P"},
    {Kind::Separator, nullptr, 0, nullptr},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&Smallest files"), CM_SMALLEST, nullptr},
    {Kind::Separator, nullptr, 0, nullptr},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&Quit"), CM_EXIT, "Ctrl+Q"},
    {Kind::EndPopup, nullptr, 0, nullptr},
    {Kind::Popup, TRANSLATE_NOOP("Menu", "&Edit"), 0, nullptr},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&Select All"), CM_SELECTALL, "Ctrl+A"},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&Deselect All"), CM_DESELECTALL, nullptr},
    {Kind::Command, TRANSLATE_NOOP("Menu", "Select &Finished"), CM_SELECTFINISHED, nullptr},
    {Kind::Separator, nullptr, 0, nullptr},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&Remove selected"), CM_REMOVESELECTED, "Del"},
    {Kind::Command, TRANSLATE_NOOP("Menu", "S&top"), CM_STOP, "Esc"},
    {Kind::Command, TRANSLATE_NOOP("Menu", "Re&try"), CM_RETRY, "Ctrl+R"},
    {Kind::EndPopup, nullptr, 0, nullptr},
    {Kind::Popup, TRANSLATE_NOOP("Menu", "&View"), 0, nullptr},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&Job Status"), CM_JOBINFO, "Ctrl+1", ViewGroup},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&File Info"), CM_FILEINFO, "Ctrl+2", ViewGroup},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&Compress Info"), CM_COMPINFO, "Ctrl+3", ViewGroup},
    {Kind::EndPopup, nullptr, 0, nullptr},
    {Kind::Popup, TRANSLATE_NOOP("Menu", "&Help"), 0, nullptr},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&How to Use"), CM_HOWTO, "F1"},
    {Kind::Command, TRANSLATE_NOOP("Menu", "&About"), CM_ABOUT, nullptr},
    {Kind::EndPopup, nullptr, 0, nullptr},
};
const TMenuResource MainMenu{MainMenuEntries,
                             static_cast<int>(sizeof MainMenuEntries / sizeof MainMenuEntries[0])};

const TMenuResource* FindMenu(int id) { return id == MENU_MAIN ? &MainMenu : nullptr; }

const TPictureResource* FindIcon(int id) { return id == ICON_QUOREL ? &WavePicture : nullptr; }

const TPictureResource* FindBitmap(int id) {
  switch (id) {
    case BITMAP_COMPDECOMP: return &SwirlPicture;
    case BITMAP_PLAY: return &NotesPicture;
    default: return nullptr;
  }
}

}  // namespace

void RegisterResources() { SetResourceTable(TResourceTable{FindMenu, FindIcon, FindBitmap}); }

}  // namespace quorel
