// The application object: start-up hooks, the message loop and the idle hook. Plain C++ only.
#pragma once

#include "platform/resource.h"
#include "platform/postmessage.h"

#include <string>

namespace quorel {

class TFileDialog;
class TWindow;
class TApplicationImpl;
void PostQuitMessage(int exitCode);  // windowops.h

class TApplication {
public:
  // Makes the toolkit's application object when the process has none yet. With a null
  // APrevInstance, looks for another running copy of the program of the same name (a lock
  // in the user's runtime directory) and, when there is one, sets hPrevInstance to a
  // non-null value.
  TApplication(const char* AName, HINSTANCE AnInstance = nullptr, HINSTANCE APrevInstance = nullptr,
               const char* ACmdLine = "", int ACmdShow = 1 /* SW_SHOWNORMAL */);
  virtual ~TApplication();  // deletes MainWindow when it still exists
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  std::string Name;
  HINSTANCE hInstance;      // the program's module: the instance its resources are loaded from
  HINSTANCE hPrevInstance;  // null for the first running copy
  std::string lpCmdLine;
  int nCmdShow;
  TWindow* MainWindow = nullptr;  // owned; cleared when the window object is deleted
  int Status = 0;                 // 0, an EM_ code after a failed start, then the loop's exit code

  // InitApplication when hPrevInstance is null, then InitInstance, then, if Status is
  // still 0, the message loop until the main window is destroyed; Status is then the
  // loop's exit code. When the start failed, the loop does not run and Error reports it.
  virtual void Run();
  virtual void InitApplication();
  // Calls InitMainWindow, creates the main window and shows it with nCmdShow; sets Status
  // to EM_INVALIDMAINWINDOW when there is no main window or it cannot be made.
  virtual void InitInstance();
  // Makes the main window object (MainWindow). The base version makes none.
  virtual void InitMainWindow();
  // The idle hook: called by the message loop whenever no message waits. Return true
  // while more work is pending: it is called again as soon as the queue is empty. Return
  // false when there is nothing to do: it is not called again until a message or event
  // has been handled (or after the delay asked for with IdleAgainAfter). It is never
  // re-entered, and never called while a modal box or dialog runs its own loop.
  virtual bool IdleAction();
  // Runs the message loop; returns its exit code (PostQuitMessage).
  virtual int MessageLoop();
  // Runs `dialog` modally and deletes it; returns its result (IDOK when confirmed).
  virtual int ExecDialog(TFileDialog* dialog);
  // Reports a failed start. Shows a message box with the code.
  virtual void Error(int errorCode);

  // From inside IdleAction returning false: call it again after `ms` milliseconds even if
  // nothing arrives (for polling something slow, such as a play).
  void IdleAgainAfter(int ms);
  // Tells the idle hook that work may have arrived from outside a message handler.
  void WakeIdle();
  // Idle calls so far (for tests and diagnostics).
  unsigned long IdleCalls() const;
  // The name of the program's desktop entry without ".desktop", by which the desktop shell
  // matches its windows with the entry (their icon and name in the task bar).
  void SetDesktopEntry(const char* name);

private:
  friend void PostQuitMessage(int exitCode);
  TApplicationImpl* impl;
};

// The application object of the process (the newest one made), or null.
TApplication* GetApplicationObject();

}  // namespace quorel
