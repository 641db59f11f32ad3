// The program's resources by number, and the menu's command ids.
#pragma once

namespace quorel {

constexpr int MENU_MAIN = 200;          // the main window's menu
constexpr int ICON_QUOREL = 110;        // the main window's icon, 32 by 32, 16 colours
constexpr int BITMAP_COMPDECOMP = 111;  // the compress/decompress drop icon's picture, 32 by 32
constexpr int BITMAP_PLAY = 112;        // the play drop icon's picture, 32 by 32

// Commands of menu 200 ("&Quit" sends the framework's own CM_EXIT, 24340).
constexpr unsigned CM_COMPRESS = 201;
constexpr unsigned CM_PLAY = 202;
constexpr unsigned CM_SMALLEST = 203;  // "Smallest files", a mark that is on or off
constexpr unsigned CM_ABOUT = 210;
constexpr unsigned CM_HOWTO = 211;
constexpr unsigned CM_SELECTALL = 220;
constexpr unsigned CM_DESELECTALL = 221;
constexpr unsigned CM_SELECTFINISHED = 222;
constexpr unsigned CM_REMOVESELECTED = 223;
constexpr unsigned CM_STOP = 224;
constexpr unsigned CM_RETRY = 225;
// Of the list's context menu only.
constexpr unsigned CM_PLAYENTRIES = 226;
constexpr unsigned CM_OPENFOLDER = 227;
constexpr unsigned CM_JOBINFO = 230;
constexpr unsigned CM_FILEINFO = 231;
constexpr unsigned CM_COMPINFO = 232;

// Hands the table to the platform layer. Call it before any window is made.
void RegisterResources();

}  // namespace quorel
