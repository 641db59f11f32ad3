// Private to the platform layer: the points where the test seams (platform/seams/, a library
// only tests and measurements link) take the place of the real device, box or observer. Each
// is null in the program.
#pragma once

#include "platform/filedialog.h"
#include "platform/msgbox.h"
#include "platform/postmessage.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <string>

namespace quorel {

// Answers every media command in place of the device.
using TMediaCommandStandIn = DWORD (*)(UINT deviceId, UINT command, DWORD flags, void* params);
extern TMediaCommandStandIn MediaCommandStandIn;

// Answer every message box in place of showing it.
using TMessageBoxStandIn = int (*)(HWND owner, const char* text, const char* caption, UINT type,
                                   TMessageBoxRetell* retell);
using TQuestionStandIn = TMessageBoxAnswer (*)(HWND owner, const TMessageBoxQuestion& question);
extern TMessageBoxStandIn MessageBoxStandIn;
extern TQuestionStandIn QuestionStandIn;

// Called with the window each time the toolkit has drawn its image into what it shows.
using TPaintHook = void (*)(HWND window);
extern TPaintHook PaintObserverHook;

// Answers the file dialog in place of showing it: fills the dialog's FilePaths, true to confirm.
using TFileDialogStandIn = std::function<bool(TFileDialog& dialog)>;
TFileDialogStandIn& FileDialogStandIn();

// Opens a folder in place of the desktop's file manager.
using TFolderOpenStandIn = bool (*)(const std::string& path);
extern TFolderOpenStandIn FolderOpenStandIn;

// The menu TrackPopupMenu shows, while it is open.
QPointer<QMenu>& ShownPopupMenu();

}  // namespace quorel
