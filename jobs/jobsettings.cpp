#include "jobs/jobsettings.h"

#include "general/translate.h"

#include "sound/compress_header.h"

#include <atomic>
#include <string>

namespace quorel {

// Shown through Translate("CWorkItem", ...) where the user's language is installed.
const char* const JobStr[JobStrCount] = {"", TRANSLATE_NOOP("CWorkItem", "Compress"),
                                         TRANSLATE_NOOP("CWorkItem", "Decompress"), "",
                                         TRANSLATE_NOOP("CWorkItem", "Play")};
const char* const StatusStr[StatusStrCount] = {
    TRANSLATE_NOOP("CWorkItem", "Active"),  TRANSLATE_NOOP("CWorkItem", "Finished"),
    TRANSLATE_NOOP("CWorkItem", "Waiting"), TRANSLATE_NOOP("CWorkItem", "Failed"),
    TRANSLATE_NOOP("CWorkItem", "Stopped"), TRANSLATE_NOOP("CWorkItem", "Skipped")};
const char* const TypeStr[TypeStrCount] = {"wav", "csf"};

const uchar CompressionType = SymbolType;

namespace {
// Owns the text TempFileName points at once a folder was set. Not tracked memory: it lives
// for the whole run, like the default.
std::string TempFilePath;
HWND NotifyWindow = nullptr;
std::atomic<bool> Smallest{false};
MediaCommandFunction Device = nullptr;
}  // namespace

const char* TempFileName = TempFileBaseName;

void SetSmallestFiles(bool on) { Smallest = on; }
bool SmallestFiles() { return Smallest; }

void SetTempFileFolder(const char* folder) {
  if (!folder || !*folder) {
    TempFilePath.clear();
    TempFileName = TempFileBaseName;
    return;
  }
  TempFilePath = folder;
  if (TempFilePath.back() != '/') TempFilePath += '/';
  TempFilePath += TempFileBaseName;
  TempFileName = TempFilePath.c_str();
}

void SetPlayNotifyWindow(HWND window) { NotifyWindow = window; }

HWND PlayNotifyWindow() { return NotifyWindow; }

void SetMediaDevice(MediaCommandFunction device) { Device = device; }

MediaCommandFunction MediaDevice() { return Device; }

}  // namespace quorel
