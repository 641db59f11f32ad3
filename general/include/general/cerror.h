// The one error vocabulary and its three ways of reporting: SignalError records and
// returns; warning shows a message box; error shows it and asks the main window to close.
#pragma once

#include "general/cdef.h"

namespace quorel {

enum { ErrorCodeCount = 6 };
extern const char* const ErrMsg[ErrorCodeCount];

// The pending error's reason, for the user's eyes, is beside these (creason.h).
// The error state is each thread's own: what a thread signals, it reads back, and another
// thread's failures never show in it. The program's window and jobs run on one thread, for
// which this is the one error state of the whole program.
extern thread_local short ErrorNumber;      // the pending error code; -1 when none is pending
extern thread_local char* ErrorOriginator;  // copy of the last SignalError's originator text
                                            // (tracked memory, released when the thread ends)
extern thread_local ushort Errors;          // SignalError calls since the thread started

void SignalError(uchar e, const char* s);
void warning(uchar n, const char* s);
void error(uchar n, const char* s);

// How warning and error reach the user. general/ knows no windows: the program installs
// hooks that show a modal message box and close its main window; tests install a
// recorder. By default the box's text goes to standard error and closing does nothing.
struct ErrorHooks {
  void (*ShowMessage)(const char* text, const char* caption);
  void (*CloseMainWindow)();
};
// Set the hooks before any other thread starts.
void SetErrorHooks(const ErrorHooks& hooks);
ErrorHooks DefaultErrorHooks();

}  // namespace quorel
