// Test seams: real Qt events sent to the windows' widgets.
#include "seams/testseams.h"

#include "drawing_p.h"
#include "seamhooks_p.h"
#include "windowimpl_p.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWindow>

#include <functional>

namespace quorel {

namespace {

// The platform window of `window`'s top-level widget, made if need be, and the client
// point (x, y) of `window` in its coordinates; null when `window` is no shown window.
QWindow* TopLevelWindow(HWND window, int x, int y, QPointF& inWindow) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->frame || !impl->canvas) return nullptr;
  const QPoint p(x, y);
  QWidget* top = impl->frame->window();
  // A widget has no QWindow until its native window is made; asking for winId makes it.
  if (!top->windowHandle()) top->winId();
  // Maps from the canvas, not the frame, so what lies above the client area is counted: with the
  // canvas 24 pixels down in the top-level widget, (10, 10) becomes (10, 34).
  inWindow = QPointF(impl->canvas->mapTo(top, p));
  return top->windowHandle();
}

}  // namespace

// Takes its size from the last client size, not from the image, and samples one device pixel for
// each logical one. Where the image does not reach, the pixels stay 0.
bool GetWindowImage(HWND window, TWindowImage& image) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl) return false;
  const QImage& source = impl->image;
  // Raises a negative width or height to 0, as an invalid QSize of -1 by -1 would otherwise turn
  // into a huge count in the assign below.
  const QSize size = impl->lastClientSize.expandedTo(QSize(0, 0));
  image.Width = size.width();
  image.Height = size.height();
  image.Pixels.assign(static_cast<size_t>(image.Width) * image.Height, 0);
  // The loops stop at the smaller of client area and image, since the two can differ in size.
  const QRect logical = LogicalRect(source);
  for (int y = 0; y < image.Height && y < logical.height(); ++y)
    for (int x = 0; x < image.Width && x < logical.width(); ++x)
      image.Pixels[static_cast<size_t>(y) * image.Width + x] =
          source.pixel(DeviceRect(source, QRect(x, y, 1, 1)).topLeft());
  return true;
}

// Unlike GetWindowImage, takes the size from the image itself and copies its rows whole, with no
// scaling.
bool GetWindowDeviceImage(HWND window, TWindowImage& image, double& ratio) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl) return false;
  const QImage& source = impl->image;
  ratio = source.devicePixelRatio();
  image.Width = source.width();
  image.Height = source.height();
  image.Pixels.assign(static_cast<size_t>(image.Width) * image.Height, 0);
  for (int y = 0; y < image.Height; ++y) {
    // Reading a row as QRgb holds only while the window's image has a format of 32 bits per pixel.
    const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    std::copy(line, line + image.Width, image.Pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.Width);
  }
  return true;
}

// Qt clamps the size to the widget's minimum and maximum, so true means that the window exists,
// not that it got the size asked for.
bool SimulateResize(HWND window, int width, int height) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->frame) return false;
  impl->frame->resize(width, height);
  // Lets the events that the resize posted be handled before the caller looks at the result.
  QCoreApplication::processEvents();
  return true;
}

namespace {

// Bits other than MK_SHIFT and MK_CONTROL are ignored, so 0 gives no modifiers.
Qt::KeyboardModifiers Modifiers(WPARAM keys) {
  Qt::KeyboardModifiers modifiers;
  if (keys & MK_SHIFT) modifiers |= Qt::ShiftModifier;
  if (keys & MK_CONTROL) modifiers |= Qt::ControlModifier;
  return modifiers;
}

// Sends the events to the QWindow rather than to a widget, so Qt itself finds the widget under the
// point. They are delivered before this returns, but events that their handlers post are left
// waiting.
bool Click(HWND window, int x, int y, bool rightButton, WPARAM keys) {
  QPointF where;
  QWindow* top = TopLevelWindow(window, x, y, where);
  if (!top) return false;
  const Qt::MouseButton button = rightButton ? Qt::RightButton : Qt::LeftButton;
  const QPointF global = top->mapToGlobal(where);
  QMouseEvent press(QEvent::MouseButtonPress, where, global, button, button, Modifiers(keys));
  QGuiApplication::sendEvent(top, &press);
  // The buttons argument is the state after the event, hence none here while the press names the
  // button as held.
  QMouseEvent release(QEvent::MouseButtonRelease, where, global, button, Qt::NoButton, Modifiers(keys));
  QGuiApplication::sendEvent(top, &release);
  return true;
}

// Returns 0 for a key without a counterpart here, which SimulateKey reports as failure. Letters
// are matched as capitals: 'Q' gives Key_A + 16, while 'q' falls outside both ranges and gives 0.
int QtKey(WPARAM key) {
  switch (key) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_SPACE: return Qt::Key_Space;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_ESCAPE: return Qt::Key_Escape;
    default:
      if (key >= '0' && key <= '9') return Qt::Key_0 + static_cast<int>(key - '0');
      if (key >= 'A' && key <= 'Z') return Qt::Key_A + static_cast<int>(key - 'A');
      return 0;
  }
}

}  // namespace

bool SimulateClick(HWND window, int x, int y, bool rightButton) {
  return Click(window, x, y, rightButton, 0);
}

bool SimulateClickWithKeys(HWND window, int x, int y, WPARAM keys) {
  return Click(window, x, y, false, keys);
}

bool SimulateDoubleClick(HWND window, int x, int y) {
  QPointF where;
  QWindow* top = TopLevelWindow(window, x, y, where);
  if (!top) return false;
  const QPointF global = top->mapToGlobal(where);
  const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
    QMouseEvent event(type, where, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QGuiApplication::sendEvent(top, &event);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  // Takes the place of the second press, which is how Qt reports a double click: press, release,
  // double click, release.
  send(QEvent::MouseButtonDblClick, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  return true;
}

// Both points are client coordinates of the same window. The second lookup serves only to convert
// the end point, as the top-level window is the same.
bool SimulateDrag(HWND window, int x0, int y0, int x1, int y1) {
  QPointF from, to;
  QWindow* top = TopLevelWindow(window, x0, y0, from);
  if (!top || !TopLevelWindow(window, x1, y1, to)) return false;
  QMouseEvent press(QEvent::MouseButtonPress, from, top->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QGuiApplication::sendEvent(top, &press);
  constexpr int Steps = 4;
  for (int i = 1; i <= Steps; ++i) {
    // Splits the way into equal steps: from 0 to 100 the moves land on 25, 50, 75 and 100. The
    // last move thus reaches the end point before the button is released there.
    const QPointF at = from + (to - from) * i / Steps;
    // No button changes during a move, so the first button argument is none, while the second says
    // that the left one is still held.
    QMouseEvent move(QEvent::MouseMove, at, top->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QGuiApplication::sendEvent(top, &move);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, to, top->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QGuiApplication::sendEvent(top, &release);
  QCoreApplication::processEvents();
  return true;
}

std::vector<TPopupMenuItem> ShownPopupMenuItems() {
  std::vector<TPopupMenuItem> items;
  // The hook is a QPointer, which turns null when its menu is deleted. A menu that still exists
  // but is hidden is ruled out by the visibility test.
  QMenu* menu = ShownPopupMenu();
  if (!menu || !menu->isVisible()) return items;
  for (QAction* action : menu->actions())
    items.push_back({action->isSeparator() ? std::string() : action->text().toStdString(),
                     action->isSeparator() ? 0u : action->data().toUInt(), action->isEnabled()});
  return items;
}

bool ChoosePopupMenuItem(unsigned commandId) {
  QMenu* menu = ShownPopupMenu();
  if (!menu || !menu->isVisible()) return false;
  for (QAction* action : menu->actions()) {
    // Separators are skipped before the id is compared, so command 0 cannot choose one. The first
    // item with the id decides, and a disabled one ends the search with false.
    if (action->isSeparator() || action->data().toUInt() != commandId) continue;
    if (!action->isEnabled()) return false;
    // Hidden before the trigger, so the command's handler runs with the menu gone and
    // ShownPopupMenuItems already empty.
    menu->hide();
    action->trigger();
    QCoreApplication::processEvents();
    return true;
  }
  return false;
}

void SetFolderOpener(bool (*opener)(const std::string& path)) { FolderOpenStandIn = opener; }

// Needs a shown window and a key that QtKey knows. The key goes either to a matching menu action
// or to the window as press and release, not to both.
bool SimulateKey(HWND window, WPARAM key, WPARAM keys) {
  QPointF where;
  QWindow* top = TopLevelWindow(window, 0, 0, where);
  const int qtKey = QtKey(key);
  if (!top || qtKey == 0) return false;
  // The handle needs no second null test: TopLevelWindow has returned a window, so its
  // implementation and frame exist.
  if (QWidget* widget = ImplFromHandle(window)->frame->window(); !widget->isActiveWindow()) {
    widget->activateWindow();
    // activateWindow only asks the window system; this sets Qt's own notion of the active window
    // at once, so that keyboard focus is in place before the key is sent.
    QApplication::setActiveWindow(widget);
  }
  // A menu shortcut takes the key first, as the toolkit's shortcut map does.
  const QKeySequence typed(QKeyCombination(Modifiers(keys), static_cast<Qt::Key>(qtKey)));
  if (QMenuBar* bar = ImplFromHandle(window)->frame->window()->findChild<QMenuBar*>()) {
    // Covers the actions owned anywhere below the menu bar, so items of its menus are found
    // without opening them. A disabled action is passed over and the key can still reach the
    // window.
    for (QAction* action : bar->findChildren<QAction*>()) {
      if (action->isEnabled() && action->shortcut() == typed) {
        action->trigger();
        QCoreApplication::processEvents();
        return true;
      }
    }
  }
  // Only the space bar carries text. Letters and digits arrive as key codes alone, so a handler
  // that reads the event's text sees nothing for them.
  const QString text = key == VK_SPACE ? QStringLiteral(" ") : QString();
  QKeyEvent press(QEvent::KeyPress, qtKey, Modifiers(keys), text);
  QGuiApplication::sendEvent(top, &press);
  QKeyEvent release(QEvent::KeyRelease, qtKey, Modifiers(keys), text);
  QGuiApplication::sendEvent(top, &release);
  QCoreApplication::processEvents();
  return true;
}

std::string SimulateToolTip(HWND window, int x, int y) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->canvas) return {};
  const QPoint local(x, y);
  // Sent straight to the canvas, so there is no hover delay to wait for. The global position is
  // passed too, since tooltips are placed in screen coordinates.
  QHelpEvent help(QEvent::ToolTip, local, impl->canvas->mapToGlobal(local));
  QApplication::sendEvent(impl->canvas, &help);
  // The window takes the event when it shows a tooltip (a hidden one fades out for a while).
  return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
}

namespace {

// The actions a file manager offers with a drag of files.
constexpr Qt::DropActions DragActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// A drag of `paths` (carried by `mime`) entering the window and moving at `where`; true when
// the window takes it.
bool DragFilesOver(QWindow* top, QPointF where, const std::vector<std::string>& paths, QMimeData& mime) {
  QList<QUrl> urls;
  for (const std::string& path : paths) urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
  // The events only point to the data, so the caller owns mime and must keep it alive until the
  // drag is over.
  mime.setUrls(urls);
  QDragEnterEvent enter(where.toPoint(), DragActions, &mime, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(top, &enter);
  // A window that refuses the enter gets no move.
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(where.toPoint(), DragActions, &mime, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(top, &move);
  // The move has the last word, as a window may accept the drag on entry and still refuse this
  // position.
  return move.isAccepted();
}

}  // namespace

bool SimulateFileDrop(HWND window, int x, int y, const std::vector<std::string>& paths) {
  QPointF where;
  QWindow* top = TopLevelWindow(window, x, y, where);
  if (!top) return false;
  QMimeData mime;
  if (!DragFilesOver(top, where, paths, mime)) {
    // A refused drag still ends with a leave, so the window can undo whatever the enter or move
    // made it show.
    QDragLeaveEvent leave;
    QGuiApplication::sendEvent(top, &leave);
    return false;
  }
  QDropEvent drop(where, DragActions, &mime, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(top, &drop);
  return drop.isAccepted();
}

// Leaves the drag open over the window; SimulateDragLeave ends it. A further call sends a new
// enter and replaces the files in the same data object.
bool SimulateFileDragOver(HWND window, int x, int y, const std::vector<std::string>& paths) {
  QPointF where;
  QWindow* top = TopLevelWindow(window, x, y, where);
  if (!top) return false;
  // Kept while the drag lasts, as a real drag keeps its data.
  static QMimeData mime;
  return DragFilesOver(top, where, paths, mime);
}

bool SimulateDragLeave(HWND window) {
  QPointF where;
  // The point (0, 0) only serves to find the top-level window; a leave event has no position.
  QWindow* top = TopLevelWindow(window, 0, 0, where);
  if (!top) return false;
  QDragLeaveEvent leave;
  QGuiApplication::sendEvent(top, &leave);
  return true;
}

bool SimulateMenuCommand(HWND window, unsigned commandId) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->menuBar) return false;
  for (QAction* action : impl->menuBar->findChildren<QAction*>()) {
    // An action without data would convert to 0 and pass for command 0, so validity is tested
    // first. A disabled action does not match, and the result is then false as for an unknown
    // command.
    if (action->data().isValid() && action->data().toUInt() == commandId && action->isEnabled()) {
      action->trigger();
      return true;
    }
  }
  return false;
}

std::vector<std::string> GetMenuTexts(HWND window) {
  std::vector<std::string> texts;
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->menuBar) return texts;
  // A std::function, because the lambda has to call itself by name. It goes depth first: a File
  // menu with Open, a separator and Exit, followed by Help, gives File, Open, Exit, Help.
  std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
    for (QAction* action : actions) {
      if (action->isSeparator()) continue;
      texts.push_back(action->text().toStdString());
      if (action->menu()) walk(action->menu()->actions());
    }
  };
  walk(impl->menuBar->actions());
  return texts;
}

// Finds disabled items too, unlike SimulateMenuCommand. Without a menu bar or a match, the default
// state comes back with Exists false.
TMenuItemState MenuItemState(HWND window, unsigned commandId) {
  TMenuItemState state;
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->menuBar) return state;
  for (QAction* action : impl->menuBar->findChildren<QAction*>()) {
    if (!action->data().isValid() || action->data().toUInt() != commandId) continue;
    state.Exists = true;
    state.Text = action->text().toStdString();
    // The portable form spells key names the same in each language and on each platform, so tests
    // can compare it with fixed text.
    state.Shortcut = action->shortcut().toString(QKeySequence::PortableText).toStdString();
    state.Enabled = action->isEnabled();
    state.Checked = action->isChecked();
    // Membership of a group is not enough: only in an exclusive one does checking an item clear
    // the others.
    state.Radio = action->actionGroup() && action->actionGroup()->isExclusive();
    break;
  }
  return state;
}

// An unknown window and an empty title both give an empty string.
std::string WindowTitle(HWND window) {
  TWindowImpl* impl = ImplFromHandle(window);
  return impl && impl->frame ? impl->frame->windowTitle().toStdString() : std::string();
}

bool SimulateClose(HWND window) {
  TWindowImpl* impl = ImplFromHandle(window);
  if (!impl || !impl->frame || !impl->IsTopLevel()) return false;
  // The window's close handler may refuse, so true means that the close was requested, not that
  // the window is gone.
  impl->frame->close();
  return true;
}

void ProcessPendingEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  // Deferred deletions are asked for by type, because processEvents called outside a running loop
  // leaves them queued. They come last, so objects released by the earlier events are deleted too.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SetPaintObserver(TPaintObserver observer) { PaintObserverHook = observer; }

}  // namespace quorel
