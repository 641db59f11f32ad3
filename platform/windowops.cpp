// Operations on windows by handle.
#include "platform/windowops.h"

#include "drawing_p.h"
#include "windowimpl_p.h"

#include "seamhooks_p.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

namespace quorel {

namespace {

// A QRect takes its bottom-right point as inside and a RECT does not, hence the one taken off: {0,
// 0, 10, 20} runs from (0, 0) to (9, 19), which is 10 by 20, and an equal left and right give
// width 0.
QRect FromRect(const RECT& rect) {
  return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

QAction* MenuAction(HWND window, UINT commandId) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->menuBar) return nullptr;
  // The search goes down into the submenus. An action without data is ruled out first, since its
  // toUInt would give 0 and match a command of that number.
  for (QAction* action : impl->menuBar->findChildren<QAction*>())
    if (action->data().isValid() && action->data().toUInt() == commandId) return action;
  return nullptr;
}

}  // namespace

bool SetFocus(HWND window) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->canvas || impl->canvas->focusPolicy() == Qt::NoFocus) return false;
  impl->canvas->setFocus(Qt::OtherFocusReason);
  return true;
}

HWND GetFocus() {
  // The focus may lie on a widget inside a client area, so the walk climbs to the nearest canvas
  // that still has its window.
  for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
    if (auto* canvas = dynamic_cast<CanvasWidget*>(widget); canvas && canvas->impl)
      return canvas->impl->owner->HWindow;
  return nullptr;
}

bool CheckMenuItem(HWND window, UINT commandId, bool checked) {
  QAction* action = MenuAction(window, commandId);
  if (!action) return false;
  action->setCheckable(true);
  action->setChecked(checked);
  return true;
}

bool IsMenuItemChecked(HWND window, UINT commandId) {
  const QAction* action = MenuAction(window, commandId);
  return action && action->isChecked();
}

bool EnableMenuItem(HWND window, UINT commandId, bool enabled) {
  QAction* action = MenuAction(window, commandId);
  if (!action) return false;
  if (action->isEnabled() != enabled) action->setEnabled(enabled);
  return true;
}

bool IsMenuItemEnabled(HWND window, UINT commandId) {
  const QAction* action = MenuAction(window, commandId);
  return action && action->isEnabled();
}

TFolderOpenStandIn FolderOpenStandIn = nullptr;

QPointer<QMenu>& ShownPopupMenu() {
  static QPointer<QMenu> shown;
  return shown;
}

bool TrackPopupMenu(HWND window, const std::vector<TPopupMenuItem>& items, int x, int y) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->canvas || items.empty()) return false;
  if (ShownPopupMenu()) ShownPopupMenu()->close();
  auto* menu = new QMenu(impl->canvas);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<CanvasWidget> target = impl->canvas;
  for (const TPopupMenuItem& item : items) {
    if (item.Command == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(item.Text));
    action->setData(item.Command);
    action->setEnabled(item.Enabled);
    const UINT command = item.Command;
    QObject::connect(action, &QAction::triggered, menu, [target, command] {
      if (target && target->impl) target->impl->Deliver(WM_COMMAND, static_cast<WPARAM>(command), 0);
    });
  }
  ShownPopupMenu() = menu;
  const QPoint at = x == -1 && y == -1 ? QCursor::pos() : impl->canvas->mapToGlobal(QPoint(x, y));
  menu->popup(at);
  return true;
}

bool SetWindowText(HWND window, const char* text) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->frame || !impl->IsTopLevel()) return false;
  const QString title = QString::fromUtf8(text ? text : "");
  if (impl->frame->windowTitle() != title) impl->frame->setWindowTitle(title);
  impl->owner->Title = text ? text : "";
  return true;
}

bool SetWindowCursor(HWND window, TCursor cursor) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->canvas) return false;
  if (cursor == TCursor::SizeWE)
    impl->canvas->setCursor(Qt::SplitHCursor);
  else
    impl->canvas->unsetCursor();
  return true;
}

bool OpenFolder(const std::string& path) {
  if (FolderOpenStandIn) return FolderOpenStandIn(path);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool InvalidateRect(HWND window, const RECT* rect, bool erase) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl) return false;
  impl->Invalidate(rect ? FromRect(*rect) : LogicalRect(impl->image), erase);
  return true;
}

bool UpdateWindow(HWND window) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl) return false;
  impl->PaintPending();
  return true;
}

bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->frame) return false;
  width = std::max(0, width);
  height = std::max(0, height);
  if (impl->IsTopLevel()) {
    // The limits come from a message to the owner, whose handler may take the window down; the
    // handle is looked up again before the frame is touched.
    impl->ApplySizeLimits();
    if (ImplFromHandle(window) != impl) return false;
    impl->frame->move(x, y);
    impl->frame->resize(width, height);
  } else {
    impl->frame->setGeometry(x, y, width, height);
  }
  // A hidden widget gets its resize event only when shown; the window hears of it now.
  if (ImplFromHandle(window) == impl) {
    impl->owner->Attr.X = impl->frame->pos().x();
    impl->owner->Attr.Y = impl->frame->pos().y();
    // Goes before the invalidation below, which takes its area from the image that Relayout has
    // just fitted to the new size.
    impl->Relayout();
  }
  if (repaint && ImplFromHandle(window) == impl) impl->Invalidate(LogicalRect(impl->image), true);
  return true;
}

bool GetClientRect(HWND window, RECT* rect) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !rect) return false;
  // Before the first layout the size is still -1 by -1, which comes out as 0 by 0.
  const QSize size = impl->lastClientSize.expandedTo(QSize(0, 0));
  *rect = RECT{0, 0, size.width(), size.height()};
  return true;
}

void SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (TWindowImpl* impl = ImplFromHandle(window)) impl->Deliver(message, wParam, lParam);
}

bool SetForegroundWindow(HWND window) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->IsTopLevel() || !impl->frame) return false;
  QWidget* frame = impl->frame;
  // Just the minimised flag is cleared, so a maximised window comes back maximised.
  if (frame->isMinimized()) frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
  if (!frame->isVisible()) frame->show();
  frame->raise();
  frame->activateWindow();
  return true;
}

}  // namespace quorel
