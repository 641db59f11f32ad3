// The application object over QApplication, the idle hook, and the lock that tells a second
// running copy of the program from the first.
//
// The idle hook runs from a zero-time QTimer, which fires whenever the event loop has no
// event waiting. The timer runs only while IdleAction says that work is pending; every
// message handled wakes it again. So a program with nothing to do sleeps in the event loop.
#include "platform/application.h"

#include "platform/filedialog.h"
#include "modal_p.h"
#include "platform/msgbox.h"
#include "platform/window.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorel {

namespace {

TApplication* current = nullptr;
int modalDepth = 0;

// Holds the lock of the first running copy for as long as the file stays open.
int LockFirstInstance(const std::string& name) {
  QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (directory.isEmpty()) directory = QDir::tempPath();
  std::string safeName;
  for (char c : name)
    safeName += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  const std::string path =
      QDir(directory).filePath(QString::fromStdString(safeName + ".instance.lock")).toStdString();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -2;  // no place for a lock: count this copy as the first
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;  // another copy holds it
  }
  return fd;
}

// The program's jobs advance one step per pass of the event loop, so the loop's own cost per
// pass is the window's overhead over csf: Qt's plain Unix loop takes well under half of what
// its GLib loop does (about 0.9 against 1.5 us a pass, and the passes themselves run faster
// with it). Nothing here needs the GLib loop: the file dialog is the toolkit's own and the
// sound goes to the sound server through its own client library. A QT_NO_GLIB of the user's stands;
// ours is not passed on to the processes the program starts. True when it was set here.
bool ChoosePlainEventLoop() {
  if (std::getenv("QT_NO_GLIB")) return false;
  return ::setenv("QT_NO_GLIB", "1", 0) == 0;
}

struct PreviousInstance {};
PreviousInstance previousInstance;

}  // namespace

class TApplicationImpl {
public:
  explicit TApplicationImpl(TApplication* owner) : owner(owner) {
    timer.setSingleShot(false);
    QObject::connect(&timer, &QTimer::timeout, [this] { Pass(); });
  }

  void Wake() {
    if (inIdle) {
      wokenDuringPass = true;
      return;
    }
    if (!looping) return;
    if (!timer.isActive() || timer.interval() != 0) timer.start(0);
  }

  void Pass() {
    if (modalDepth > 0 || inIdle) {
      timer.stop();  // woken again when the modal loop ends
      return;
    }
    inIdle = true;
    wokenDuringPass = false;
    requestedDelay = -1;
    ++calls;
    const bool more = owner->IdleAction();
    inIdle = false;
    if (!looping) {
      timer.stop();
    } else if (more || wokenDuringPass) {
      if (!timer.isActive() || timer.interval() != 0) timer.start(0);
    } else if (requestedDelay >= 0) {
      timer.start(requestedDelay);
    } else {
      timer.stop();
    }
  }

  TApplication* owner;
  QTimer timer;
  bool looping = false;
  bool inIdle = false;
  bool wokenDuringPass = false;
  int requestedDelay = -1;
  unsigned long calls = 0;
  bool quitRequested = false;
  int quitCode = 0;
  int lockFd = -1;
  QApplication* ownApplication = nullptr;
  bool quitOnLastWindowClosed = true;
  int argc = 1;
  char* argv[2] = {nullptr, nullptr};
  std::string argv0;
};

ModalScope::ModalScope() { ++modalDepth; }

ModalScope::~ModalScope() {
  if (--modalDepth == 0 && current) current->WakeIdle();
}

int ModalDepth() { return modalDepth; }

TApplication::TApplication(const char* AName, HINSTANCE AnInstance, HINSTANCE APrevInstance,
                           const char* ACmdLine, int ACmdShow)
    : Name(AName ? AName : ""),
      hInstance(AnInstance ? AnInstance : GetModuleInstance()),
      hPrevInstance(APrevInstance),
      lpCmdLine(ACmdLine ? ACmdLine : ""),
      nCmdShow(ACmdShow),
      impl(new TApplicationImpl(this)) {
  if (!QApplication::instance()) {
    impl->argv0 = Name.empty() ? "program" : Name;
    impl->argv[0] = impl->argv0.data();
    const bool plainLoop = ChoosePlainEventLoop();
    impl->ownApplication = new QApplication(impl->argc, impl->argv);
    if (plainLoop) ::unsetenv("QT_NO_GLIB");
  }
  if (!Name.empty()) QApplication::setApplicationName(QString::fromStdString(Name));
  // The main window's destruction ends the loop, not the closing of whatever window was last.
  impl->quitOnLastWindowClosed = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  if (!hPrevInstance) {
    impl->lockFd = LockFirstInstance(Name);
    if (impl->lockFd == -1) hPrevInstance = reinterpret_cast<HINSTANCE>(&previousInstance);
  }
  current = this;
}

TApplication::~TApplication() {
  delete MainWindow;
  MainWindow = nullptr;
  if (impl->lockFd >= 0) ::close(impl->lockFd);
  if (current == this) current = nullptr;
  QApplication::setQuitOnLastWindowClosed(impl->quitOnLastWindowClosed);
  QApplication* own = impl->ownApplication;
  delete impl;
  delete own;
}

void TApplication::Run() {
  if (!hPrevInstance) InitApplication();
  if (Status == 0) InitInstance();
  if (Status == 0)
    Status = MessageLoop();
  else
    Error(Status);
}

void TApplication::InitApplication() {}

void TApplication::InitInstance() {
  InitMainWindow();
  if (!MainWindow || !MainWindow->Create()) {
    Status = EM_INVALIDMAINWINDOW;
    return;
  }
  MainWindow->Show(nCmdShow);
}

void TApplication::InitMainWindow() {}

bool TApplication::IdleAction() { return false; }

int TApplication::MessageLoop() {
  if (impl->quitRequested) {
    impl->quitRequested = false;
    return impl->quitCode;
  }
  impl->looping = true;
  impl->Wake();
  const int code = QApplication::exec();
  impl->looping = false;
  impl->timer.stop();
  impl->quitRequested = false;
  return code;
}

int TApplication::ExecDialog(TFileDialog* dialog) {
  if (!dialog) return IDCANCEL;
  const int result = dialog->Execute();
  delete dialog;
  return result;
}

void TApplication::Error(int errorCode) {
  const std::string text =
      QCoreApplication::translate("TApplication", "The program could not start (error %1).")
          .arg(errorCode)
          .toStdString();
  MessageBox(nullptr, text.c_str(), Name.c_str(), MB_OK | MB_ICONSTOP);
}

void TApplication::IdleAgainAfter(int ms) {
  ms = std::max(0, ms);
  impl->requestedDelay = impl->requestedDelay < 0 ? ms : std::min(impl->requestedDelay, ms);
}

void TApplication::WakeIdle() { impl->Wake(); }

unsigned long TApplication::IdleCalls() const { return impl->calls; }

void TApplication::SetDesktopEntry(const char* name) {
  QGuiApplication::setDesktopFileName(QString::fromUtf8(name ? name : ""));
}

TApplication* GetApplicationObject() { return current; }

void PostQuitMessage(int exitCode) {
  TApplication* application = current;
  if (application) {
    // Remembered for a loop that has not started yet.
    application->impl->quitRequested = true;
    application->impl->quitCode = exitCode;
  }
  // Only a running loop is ended: the toolkit keeps an exit asked for outside every loop, and
  // any later modal loop (a message box at shutdown) would return at once.
  if (QCoreApplication::instance() && (!application || application->impl->looping))
    QCoreApplication::exit(exitCode);
}

}  // namespace quorel
