// Posted messages over Qt's event queue. Each target owns a hidden QObject; a message
// becomes a custom QEvent posted to it, and its event handler hands the message to the
// owner. Handles are serial numbers, never reused, looked up in a registry of live
// targets, so a handle that outlives its target names nothing (and never a newer target
// that happens to sit at the same address).
//
// Everything here runs on the thread of the event loop.
#include "platform/msgtarget.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <unordered_map>

namespace quorel {

namespace {

QEvent::Type PostedMessageType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class PostedMessageEvent : public QEvent {
public:
  PostedMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
      : QEvent(PostedMessageType()), message(message), wParam(wParam), lParam(lParam) {}
  const UINT message;
  const WPARAM wParam;
  const LPARAM lParam;
};

std::uintptr_t lastSerial = 0;

std::unordered_map<HWND, MessageTargetImpl*>& LiveTargets() {
  static std::unordered_map<HWND, MessageTargetImpl*> targets;
  return targets;
}

}  // namespace

class MessageTargetImpl : public QObject {
public:
  explicit MessageTargetImpl(TMessageTarget* owner)
      : owner(owner), handle(reinterpret_cast<HWND>(++lastSerial)) {
    LiveTargets().emplace(handle, this);
  }

  ~MessageTargetImpl() override { LiveTargets().erase(handle); }

  // Called by the owner's destructor. A target may be destroyed by its own message
  // handler; the QObject is then still inside event() and must outlive that call.
  void Detach() {
    owner = nullptr;
    LiveTargets().erase(handle);
    QCoreApplication::removePostedEvents(this, PostedMessageType());
    if (delivering)
      deleteLater();
    else
      delete this;
  }

  bool event(QEvent* e) override {
    if (e->type() != PostedMessageType()) return QObject::event(e);
    if (owner) {
      auto* posted = static_cast<PostedMessageEvent*>(e);
      delivering = true;
      owner->ReceivePostedMessage(posted->message, posted->wParam, posted->lParam);
      delivering = false;
    }
    return true;
  }

  TMessageTarget* owner;
  const HWND handle;
  bool delivering = false;
};

TMessageTarget::TMessageTarget() : impl(new MessageTargetImpl(this)) {}

TMessageTarget::~TMessageTarget() { impl->Detach(); }

HWND TMessageTarget::Handle() const { return impl->handle; }

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return false;
  auto found = LiveTargets().find(window);
  if (found == LiveTargets().end() || !found->second->owner) return false;
  QCoreApplication::postEvent(found->second, new PostedMessageEvent(message, wParam, lParam));
  return true;
}

void EnsureMessageQueue() {
  if (QCoreApplication::instance()) return;
  // Lives to the end of the process: the tool has no later point at which to end it.
  static int argc = 1;
  static char name[] = "quorel";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  (void)application;
}

void PumpMessages(int maxMs) {
  EnsureMessageQueue();
  if (maxMs < 0) maxMs = 0;
  QDeadlineTimer deadline(maxMs);
  // The one wait: sleeps until something arrives, or until the wake-up timer fires.
  QTimer wakeUp;
  wakeUp.setSingleShot(true);
  wakeUp.start(maxMs);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // Then whatever is still waiting, as long as time is left.
  const int remainingMs = static_cast<int>(deadline.remainingTime());
  if (remainingMs > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, remainingMs);
}

}  // namespace quorel
