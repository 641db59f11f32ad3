#include "general/cerror.h"

#include "general/cmemory.h"
#include "general/creason.h"
#include "general/translate.h"

#include <cerrno>
#include <cstdio>

namespace quorel {

// Indexed by error code. Shown through Translate("cerror", ...).
const char* const ErrMsg[ErrorCodeCount] = {
    TRANSLATE_NOOP("cerror", "Memory error"),                   // 0
    TRANSLATE_NOOP("cerror", "File I/O error"),                 // 1
    TRANSLATE_NOOP("cerror", "Unexpected result!"),             // 2
    TRANSLATE_NOOP("cerror", "Invalid function call!"),         // 3
    TRANSLATE_NOOP("cerror", "Invalid parameter"),              // 4
    TRANSLATE_NOOP("cerror", "Array larger than one segment"),  // 5
};

thread_local short ErrorNumber = -1;
thread_local char* ErrorOriginator = nullptr;
thread_local ushort Errors = 0;

namespace {
const char ErrorCaption[] = TRANSLATE_NOOP("cerror", "Error!");
// The error's text, then where it occurred (the originator, a developer's words).
const char WarningFormat[] = "%s\n%s %s";
const char OccurredInText[] = TRANSLATE_NOOP("cerror", "Occured in:");
const char ErrnoFormat[] = "errno = %d";
const char UnknownErrorText[] = TRANSLATE_NOOP("cerror", "Unknown error");  // for a code outside the table
constexpr uchar ErrnoErrorCode = 1;  // file I/O: the system's errno is shown too
// Holds a text while memory for it cannot be had; a longer text is cut short.
constexpr int FallbackTextSize = 512;

void ShowOnStandardError(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}
void CloseNothing() {}

ErrorHooks Hooks = {ShowOnStandardError, CloseNothing};

// Set while a box's text block is being obtained: a memory failure reported from inside
// that request shows its own text from a fixed buffer, so a report cannot recurse.
thread_local bool ObtainingTextBlock = false;
// Set while SignalError copies its originator: a failure reported from inside the copy only
// records its code.
thread_local bool CopyingOriginator = false;

// Releases the thread's originator text when the thread ends; armed by its first
// SignalError.
struct OriginatorRelease {
  void Arm() {}
  ~OriginatorRelease() {
    FreeMemory(ErrorOriginator);
    ErrorOriginator = nullptr;
  }
};
thread_local OriginatorRelease ReleaseAtThreadEnd;

// One box with caption "Error!", its text formatted into a block as large as it needs.
template <typename... Args>
void ShowBox(const char* format, Args... args) {
  int needed = std::snprintf(nullptr, 0, format, args...);
  if (needed < 0) needed = 0;
  char* text = nullptr;
  if (!ObtainingTextBlock) {
    ObtainingTextBlock = true;
    text = static_cast<char*>(GetMemory(ulong(needed) + 1));
    ObtainingTextBlock = false;
  }
  if (text) {
    std::snprintf(text, std::size_t(needed) + 1, format, args...);
    Hooks.ShowMessage(text, Translate("cerror", ErrorCaption));
    FreeMemory(text);
  } else {
    char fallback[FallbackTextSize];
    std::snprintf(fallback, sizeof fallback, format, args...);
    Hooks.ShowMessage(fallback, Translate("cerror", ErrorCaption));
  }
}
}  // namespace

void SetErrorHooks(const ErrorHooks& hooks) {
  Hooks.ShowMessage = hooks.ShowMessage ? hooks.ShowMessage : ShowOnStandardError;
  Hooks.CloseMainWindow = hooks.CloseMainWindow ? hooks.CloseMainWindow : CloseNothing;
}

ErrorHooks DefaultErrorHooks() { return {ShowOnStandardError, CloseNothing}; }

void SignalError(uchar e, const char* s) {
  ReleaseAtThreadEnd.Arm();
  // A new error begins: the reason of the one before (cleared since) is not its reason.
  if (ErrorNumber == -1) ForgetFailure();
  ++Errors;
  ErrorNumber = e;
  if (CopyingOriginator) return;
  // Copy before releasing, so that s may be the pending originator itself.
  CopyingOriginator = true;
  char* copy = CopyString(s);
  CopyingOriginator = false;
  FreeMemory(ErrorOriginator);
  ErrorOriginator = copy;
  ErrorNumber = e;
}

void warning(uchar n, const char* s) {
  // The errno of the failure, before formatting and showing change it.
  const int failureErrno = errno;
  ShowBox(WarningFormat, Translate("cerror", n < ErrorCodeCount ? ErrMsg[n] : UnknownErrorText),
          Translate("cerror", OccurredInText), s ? s : "");
  if (n == ErrnoErrorCode) ShowBox(ErrnoFormat, failureErrno);
  ForgetWarningReason();
}

void error(uchar n, const char* s) {
  warning(n, s);
  Hooks.CloseMainWindow();
}

}  // namespace quorel
