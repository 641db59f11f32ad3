// Test seams: real Qt events sent to the windows' widgets.
#include "testseams.h"

#include "windowimpl_p.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWindow>

namespace {

// The platform window of `window`'s top-level widget, made if need be, and the client
// point (x, y) of `window` in its coordinates; null when `window` is no shown window.
QWindow* TopLevelWindow(HWND window, int x, int y, QPointF& inWindow) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->frame || !impl->canvas)
    return nullptr;
  const QPoint p(x, y);
  QWidget* top = impl->frame->window();
  // A widget has no native window until something asks for its id.
  if (!top->windowHandle())
    top->winId();
  // The canvas lies inside the frame, below any menu bar, so its offset within the top-level
  // widget must be added to the client point.
  inWindow = QPointF(impl->canvas->mapTo(top, p));
  return top->windowHandle();
}

}  // namespace

bool GetWindowImage(HWND window, TWindowImage& image) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl)
    return false;
  const QImage& source = impl->image;
  // Raises a negative size, as before the first layout, to 0 by 0, giving an empty image.
  const QSize size = impl->lastClientSize.expandedTo(QSize(0, 0));
  image.Width = size.width();
  image.Height = size.height();
  // Pixels that the backing image does not reach keep this 0.
  image.Pixels.assign(static_cast<size_t>(image.Width) * image.Height, 0);
  // Rows and columns stop at the smaller of the client area and the backing image, so neither
  // buffer is overrun when the two differ.
  for (int y = 0; y < image.Height && y < source.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < image.Width && x < source.width(); ++x)
      image.Pixels[static_cast<size_t>(y) * image.Width + x] = line[x];
  }
  return true;
}

bool SimulateResize(HWND window, int width, int height) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->frame)
    return false;
  impl->frame->resize(width, height);
  // Handles the events that the resize caused before the caller goes on.
  QCoreApplication::processEvents();
  return true;
}

bool SimulateClick(HWND window, int x, int y, bool rightButton) {
  QPointF where;
  QWindow* top = TopLevelWindow(window, x, y, where);
  if (!top)
    return false;
  const Qt::MouseButton button = rightButton ? Qt::RightButton : Qt::LeftButton;
  // Qt wants both the position in the window and the one on the screen, and does not derive one
  // from the other here.
  const QPointF global = top->mapToGlobal(where);
  QMouseEvent press(QEvent::MouseButtonPress, where, global, button, button, Qt::NoModifier);
  QGuiApplication::sendEvent(top, &press);
  // The fourth argument is the button that changed, the fifth those still held, so the release
  // passes none.
  QMouseEvent release(QEvent::MouseButtonRelease, where, global, button, Qt::NoButton, Qt::NoModifier);
  QGuiApplication::sendEvent(top, &release);
  return true;
}

bool SimulateFileDrop(HWND window, int x, int y, const std::vector<std::string>& paths) {
  QPointF where;
  QWindow* top = TopLevelWindow(window, x, y, where);
  if (!top)
    return false;
  QMimeData mime;
  QList<QUrl> urls;
  for (const std::string& path : paths)
    urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
  mime.setUrls(urls);
  // All three actions are offered, as a file manager would; the receiving widget picks the one it
  // wants.
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(where.toPoint(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(top, &enter);
  // Qt's drag protocol has three steps, and a window that refuses the enter gets neither the move
  // nor the drop.
  if (!enter.isAccepted())
    return false;
  QDragMoveEvent move(where.toPoint(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(top, &move);
  if (!move.isAccepted()) {
    // Ends a drag that the window had let in but then refused at this point.
    QDragLeaveEvent leave;
    QGuiApplication::sendEvent(top, &leave);
    return false;
  }
  QDropEvent drop(where, offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(top, &drop);
  return drop.isAccepted();
}

bool SimulateMenuCommand(HWND window, unsigned commandId) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->menuBar)
    return false;
  for (QAction* action : impl->menuBar->findChildren<QAction*>()) {
    // The id is kept in the action's data. Popup titles have none, and the validity test stops
    // them from passing as command 0.
    if (action->data().isValid() && action->data().toUInt() == commandId && action->isEnabled()) {
      action->trigger();
      // Nothing may be touched after the trigger, as the command may have closed the window and
      // freed its menu.
      return true;
    }
  }
  return false;
}

bool SimulateClose(HWND window) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->frame || !impl->IsTopLevel())
    return false;
  // Runs the window's close handling, which may keep the window open; the result does not tell.
  impl->frame->close();
  return true;
}

void ProcessPendingEvents() {
  // Posted events go first, then whatever they and the window system bring up, and last the
  // widgets left for deferred deletion, which a plain processEvents may not delete.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
