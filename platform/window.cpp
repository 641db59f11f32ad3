// Framework windows over Qt widgets: creation and destruction, the client image and its
// painting, and the translation of Qt events into numbered messages.
#include "platform/window.h"

#include "platform/application.h"
#include "accessibility_p.h"
#include "platform/drop.h"
#include "drop_p.h"
#include "drawing_p.h"
#include "platform/scroller.h"
#include "seamhooks_p.h"
#include "platform/windowops.h"
#include "windowimpl_p.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

namespace quorel {

namespace {

// Keeps a TWindowImpl for each created window, with a canvas widget inside a frame widget, and a
// process-wide map from handles to windows. Qt events become numbered messages in Deliver and
// reach Dispatch, which runs a bound handler or DefaultProcessing. Invalidate collects an area,
// PaintPending has the window draw it into an image, and the canvas copies that image to the
// screen. A handler may destroy its window, so code that goes on after a message first checks that
// the window still exists. A parent must be created before its children.
constexpr int DefaultTopLevelWidth = 400;
constexpr int DefaultTopLevelHeight = 300;
constexpr int WheelStepsPerNotch = 3;
constexpr int WheelNotch = 120;

std::unordered_map<HWND, TWindow*>& Windows() {
  static std::unordered_map<HWND, TWindow*> windows;
  return windows;
}

// How many of our widgets' event handlers are running. A widget must not be deleted
// from inside its own handler (or a handler of a widget inside it); while any runs,
// widgets of destroyed windows are deleted from the event loop instead.
int handlerDepth = 0;

// Counting by scope lowers the depth on the handlers' early returns too.
struct HandlerScope {
  HandlerScope() { ++handlerDepth; }
  ~HandlerScope() { --handlerDepth; }
};

// Buttons are left out, so mouseMoveEvent adds MK_LBUTTON itself.
WPARAM KeyState(Qt::KeyboardModifiers modifiers) {
  return ((modifiers & Qt::ShiftModifier) ? MK_SHIFT : 0) |
         ((modifiers & Qt::ControlModifier) ? MK_CONTROL : 0);
}

// The virtual key of a toolkit key, or 0 for a key the framework does not name.
WPARAM VirtualKey(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Escape: return VK_ESCAPE;
    default: return 0;
  }
}

// Coordinates keep their sign as 16-bit two's complement: the point (-1, 5) becomes 0x0005FFFF. A
// drag can leave the canvas, so a handler has to read both words as signed.
LPARAM PointParam(const QPoint& p) {
  return MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(p.x())),
                  static_cast<WORD>(static_cast<std::int16_t>(p.y())));
}

// The local files among the dropped URLs, as UTF-8 paths.
std::vector<std::string> LocalFiles(const QMimeData* mime) {
  std::vector<std::string> paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) paths.push_back(path.toStdString());
  }
  return paths;
}

// Fills a logical area of the image.
void FillImage(QImage& image, const QRect& area, QRgb colour) {
  // QRect's right and bottom are inclusive, so the loop runs through bottom and the fill ends one
  // past right: left 10 and right 19 fill ten pixels.
  const QRect clipped = DeviceRect(image, area & LogicalRect(image));
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::fill(line + clipped.left(), line + clipped.right() + 1, colour);
  }
}

}  // namespace

// ---- registry

void RegisterWindow(HWND handle, TWindow* window) { Windows()[handle] = window; }

void UnregisterWindow(HWND handle) { Windows().erase(handle); }

// Destroy takes a handle out of the map before it deletes anything, so a null result tells callers
// that the window is gone. This is how code notices that a handler destroyed its window.
TWindow* WindowFromHandle(HWND window) {
  if (!window) return nullptr;
  auto found = Windows().find(window);
  return found == Windows().end() ? nullptr : found->second;
}

TWindowImpl* WindowImpl(const TWindow* window) { return window ? window->impl : nullptr; }

TWindowImpl* ImplFromHandle(HWND window) { return WindowImpl(WindowFromHandle(window)); }

bool IsWindow(HWND window) { return WindowFromHandle(window) != nullptr; }

TPaintHook PaintObserverHook = nullptr;

// ---- widgets

FrameWidget::FrameWidget(TWindowImpl* impl, QWidget* parent) : QWidget(parent), impl(impl) {}

void FrameWidget::resizeEvent(QResizeEvent*) {
  HandlerScope scope;
  if (impl && impl->IsTopLevel()) impl->ApplySizeLimits();
  // Tested again because the size limits are asked for through a message, whose handler may
  // destroy the window. That clears impl, while this widget lives on until the event loop deletes
  // it.
  if (impl) impl->Relayout();
}

void FrameWidget::moveEvent(QMoveEvent*) {
  if (!impl) return;
  // Keeps Attr in step with the frame, so a window destroyed and created again comes back where it
  // was last moved.
  impl->owner->Attr.X = pos().x();
  impl->owner->Attr.Y = pos().y();
}

void FrameWidget::closeEvent(QCloseEvent* event) {
  HandlerScope scope;
  event->ignore();  // the window goes when its handler destroys it, not before
  // With no handler bound, this ends in CloseWindow, which asks CanClose and may delete the window
  // object.
  if (impl) impl->Deliver(WM_CLOSE, 0, 0);
}

CanvasWidget::CanvasWidget(TWindowImpl* impl, QWidget* parent) : QWidget(parent), impl(impl) {
  // Tells Qt not to clear the background first, which holds only as long as paintEvent covers the
  // whole of the event's area.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CanvasWidget::event(QEvent* event) {
  // The desktop's colours changed: everything is drawn again in the new ones.
  if (impl && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)) {
    impl->Invalidate(LogicalRect(impl->image), true);
    return QWidget::event(event);
  }
  if (event->type() != QEvent::ToolTip || !impl) return QWidget::event(event);
  HandlerScope scope;
  auto* help = static_cast<QHelpEvent*>(event);
  // The point is in canvas coordinates, as in the mouse messages; no scroll offset is added.
  const std::string text = impl->owner->ToolTipAt(help->pos().x(), help->pos().y());
  if (text.empty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), QString::fromStdString(text), this);
  }
  return true;
}

void CanvasWidget::keyPressEvent(QKeyEvent* event) {
  HandlerScope scope;
  const WPARAM key = VirtualKey(event->key());
  // Tab and Shift+Tab (which have no code) move the focus between windows, as the toolkit does it.
  if (!impl || key == 0 || !impl->HearsKeys()) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  // The key fills the WPARAM, so Shift and Control travel in the LPARAM.
  impl->Deliver(WM_KEYDOWN, key, static_cast<LPARAM>(KeyState(event->modifiers())));
}

void CanvasWidget::focusInEvent(QFocusEvent* event) {
  HandlerScope scope;
  // The base class goes first, as the handler called below may destroy the window.
  QWidget::focusInEvent(event);
  if (impl) impl->Deliver(WM_SETFOCUS, 0, 0);
}

void CanvasWidget::focusOutEvent(QFocusEvent* event) {
  HandlerScope scope;
  QWidget::focusOutEvent(event);
  if (impl) impl->Deliver(WM_KILLFOCUS, 0, 0);
}

void CanvasWidget::paintEvent(QPaintEvent* event) {
  HandlerScope scope;
  if (impl) {
    // Moved to a screen of another scale: the image is made again at the new one.
    if (impl->image.devicePixelRatio() != devicePixelRatioF()) impl->RemakeImage();
    // Brings the image up to date before any of it is copied to the screen.
    impl->PaintPending();
  }
  QPainter painter(this);
  // Tested again, as Paint may have destroyed the window. The widget then still has to fill its
  // area, and does so with the palette's base colour.
  if (impl)
    painter.drawImage(QRectF(event->rect()), impl->image, QRectF(DeviceRect(impl->image, event->rect())));
  else
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
  if (PaintObserverHook && impl) PaintObserverHook(impl->owner->HWindow);
}

void CanvasWidget::mousePressEvent(QMouseEvent* event) {
  HandlerScope scope;
  if (!impl) return;
  if (event->button() == Qt::LeftButton)
    impl->Deliver(WM_LBUTTONDOWN, KeyState(event->modifiers()), PointParam(event->position().toPoint()));
}

// Without CS_DBLCLKS in its class, the second press is a press.
void CanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  HandlerScope scope;
  if (!impl) return;
  if (event->button() == Qt::LeftButton && (impl->classStyle & CS_DBLCLKS))
    impl->Deliver(WM_LBUTTONDBLCLK, KeyState(event->modifiers()), PointParam(event->position().toPoint()));
  else
    mousePressEvent(event);
}

void CanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
  HandlerScope scope;
  if (impl && event->button() == Qt::LeftButton)
    impl->Deliver(WM_LBUTTONUP, KeyState(event->modifiers()), PointParam(event->position().toPoint()));
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) {
  HandlerScope scope;
  // Only drags with the left button held are reported; plain movement sends no message.
  if (impl && (event->buttons() & Qt::LeftButton))
    impl->Deliver(WM_MOUSEMOVE, KeyState(event->modifiers()) | MK_LBUTTON,
                  PointParam(event->position().toPoint()));
}

void CanvasWidget::contextMenuEvent(QContextMenuEvent* event) {
  HandlerScope scope;
  if (!impl || !impl->Hears(WM_CONTEXTMENU)) {
    event->ignore();
    return;
  }
  event->accept();
  // A menu asked for by keyboard has no mouse point, so both words are 0xFFFF, which is (-1, -1)
  // when read as signed.
  const LPARAM where =
      event->reason() == QContextMenuEvent::Keyboard ? MAKELONG(0xFFFF, 0xFFFF) : PointParam(event->pos());
  impl->Deliver(WM_CONTEXTMENU, 0, where);
}

void CanvasWidget::wheelEvent(QWheelEvent* event) {
  HandlerScope scope;
  TScroller* scroller = impl ? impl->owner->Scroller : nullptr;
  if (!scroller) {
    event->ignore();
    return;
  }
  // Turning the wheel away from the user gives a positive delta and moves towards the start: a
  // delta of 240 is 2 notches, so YPos goes from 20 to 14.
  const int notches = event->angleDelta().y() / WheelNotch;
  scroller->ScrollTo(scroller->XPos, scroller->YPos - static_cast<long>(notches) * WheelStepsPerNotch);
  event->accept();
}

void CanvasWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptDrops() && !LocalFiles(event->mimeData()).empty()) {
    // The action is forced to a copy, so that the source does not remove its files as it would
    // after a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    HandlerScope scope;
    if (impl) impl->Deliver(WM_DROPHOVER, 1, 0);
  } else {
    event->ignore();
  }
}

// Only the acceptance is renewed here; WM_DROPHOVER was sent once on entering.
void CanvasWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (acceptDrops() && !LocalFiles(event->mimeData()).empty()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void CanvasWidget::dragLeaveEvent(QDragLeaveEvent* event) {
  HandlerScope scope;
  QWidget::dragLeaveEvent(event);
  if (impl && acceptDrops()) impl->Deliver(WM_DROPHOVER, 0, 0);
}

void CanvasWidget::dropEvent(QDropEvent* event) {
  HandlerScope scope;
  if (impl && acceptDrops()) {
    const HWND handle = impl->owner->HWindow;
    // Qt sends no leave event when a drag ends in a drop, so the end of the hover is reported
    // here.
    impl->Deliver(WM_DROPHOVER, 0, 0);
    if (ImplFromHandle(handle) != impl) return;  // the handler destroyed the window
  }
  std::vector<std::string> paths = LocalFiles(event->mimeData());
  if (!impl || !acceptDrops() || paths.empty()) {
    event->ignore();
    return;
  }
  const HDROP drop = MakeDrop(std::move(paths));
  if (!drop) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The message carries the drop handle. DefaultProcessing passes it to DragFinish, so a handler
  // bound to WM_DROPFILES takes over that duty.
  impl->Deliver(WM_DROPFILES, drop, 0);
}

// ---- the toolkit side of a window

TWindowImpl::TWindowImpl(TWindow* owner, const WNDCLASS& windowClass, QWidget* parentWidget)
    : owner(owner), classStyle(windowClass.style) {
  InstallAccessibility();
  // A child window's frame sits in its parent's canvas. The canvas made next is a child of this
  // frame, so deleting the frame deletes both widgets.
  frame = new FrameWidget(this, parentWidget);
  canvas = new CanvasWidget(this, frame);
  if (!parentWidget && windowClass.hIcon) frame->setWindowIcon(windowClass.hIcon->icon);
}

TWindowImpl::~TWindowImpl() {
  // The widgets can outlive this object until the event loop deletes them, so their way back to it
  // is cut first; their handlers test impl for null.
  if (canvas) canvas->impl = nullptr;
  if (frame) {
    frame->impl = nullptr;
    // A window that goes takes the keyboard focus with it: hiding a focused widget would hand
    // the focus to a sibling, whose handlers might then run inside a parent's destructor.
    if (QWidget* focused = QApplication::focusWidget();
        focused && (focused == frame || frame->isAncestorOf(focused)))
      focused->clearFocus();
    frame->hide();
    if (handlerDepth > 0)
      frame->deleteLater();
    else
      delete frame.data();
  }
}

bool TWindowImpl::HearsKeys() const { return owner->HandlesMessage(WM_KEYDOWN); }

// Runs the handler before returning, so whatever it writes into `record` can be read by the
// caller, as ApplySizeLimits does with the size limits.
void TWindowImpl::Deliver(UINT message, WPARAM wParam, LPARAM lParam, void* record) {
  TMessage msg;
  msg.Message = message;
  msg.WParam = wParam;
  msg.LParam = lParam;
  msg.Record = record;
  owner->Dispatch(msg);  // may destroy this
}

// The scroll position in pixels: YPos 12 with a YUnit of 16 gives 192. Without AutoOrg it is zero,
// and the window paints in plain canvas coordinates.
QPoint TWindowImpl::ScrollOffset() const {
  const TScroller* scroller = owner->Scroller;
  if (!scroller || !scroller->AutoOrg) return {};
  const long x = scroller->XPos * scroller->XUnit;
  const long y = scroller->YPos * scroller->YUnit;
  return QPoint(static_cast<int>(std::clamp<long>(x, INT_MIN, INT_MAX)),
                static_cast<int>(std::clamp<long>(y, INT_MIN, INT_MAX)));
}

void TWindowImpl::Relayout() {
  if (!frame || !canvas) return;
  const QSize full = frame->size();
  int top = 0;
  if (menuBar) {
    top = menuBar->sizeHint().height();
    menuBar->setGeometry(0, 0, full.width(), top);
  }
  const int barExtent = frame->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int right = vScrollBar ? barExtent : 0;
  // The client area is what the menu bar and the scroll bar leave: a 400 by 300 frame with a menu
  // 24 high and a bar 16 wide gives 384 by 276, starting at y 24.
  const QRect client(0, top, std::max(0, full.width() - right), std::max(0, full.height() - top));
  if (vScrollBar) vScrollBar->setGeometry(client.width(), top, barExtent, client.height());
  canvas->setGeometry(client);
  owner->Attr.W = full.width();
  owner->Attr.H = full.height();

  const QSize size = client.size();
  // An unchanged client size needs no new image and no WM_SIZE. As the size is stored before the
  // message goes out, this also ends the loop when a WM_SIZE handler leads back here.
  if (size == lastClientSize) return;
  const QSize old = lastClientSize;
  lastClientSize = size;
  MakeImage(size);
  if (!size.isEmpty()) {
    const bool widthRedraw = (classStyle & CS_HREDRAW) && old.width() != size.width();
    const bool heightRedraw = (classStyle & CS_VREDRAW) && old.height() != size.height();
    // A negative old width is that of a QSize not yet set, so the first layout draws everything.
    if (old.width() < 0 || widthRedraw || heightRedraw) {
      Invalidate(QRect(QPoint(0, 0), size), true);
    } else {
      // Only what the resize uncovered.
      if (size.width() > old.width())
        Invalidate(QRect(old.width(), 0, size.width() - old.width(), size.height()), true);
      if (size.height() > old.height())
        Invalidate(QRect(0, old.height(), size.width(), size.height() - old.height()), true);
    }
  }
  const WPARAM kind = frame->isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED;
  // Sent last, since the handler may destroy this object.
  Deliver(WM_SIZE, kind, MAKELONG(static_cast<WORD>(size.width()), static_cast<WORD>(size.height())));
}

void TWindowImpl::MakeImage(QSize size) {
  const qreal ratio = canvas ? canvas->devicePixelRatioF() : 1.0;
  // An empty client area still gets an image of one pixel, as a painter cannot draw on a null
  // image.
  size = size.expandedTo(QSize(1, 1));
  // The size is logical and the image is in device pixels: 100 wide at a ratio of 1.5 makes 150.
  QImage fresh(QSize(qRound(size.width() * ratio), qRound(size.height() * ratio)), QImage::Format_RGB32);
  fresh.setDevicePixelRatio(ratio);
  fresh.fill(ToQRgb(GetSysColor(COLOR_WINDOW)));
  // The old picture is kept at the top left, which is what lets Relayout invalidate only the
  // uncovered strips.
  if (!image.isNull()) {
    QPainter copy(&fresh);
    copy.setCompositionMode(QPainter::CompositionMode_Source);
    copy.drawImage(QPointF(0, 0), image);
  }
  image = fresh;
}

void TWindowImpl::RemakeImage() {
  MakeImage(LogicalRect(image).size());
  // The copied picture was drawn for the other scale, so all of it is painted anew.
  Invalidate(LogicalRect(image), true);
}

void TWindowImpl::Invalidate(const QRect& rect, bool erase) {
  NoteAccessibleChange(this);
  const QRect area = rect & LogicalRect(image);
  if (area.isEmpty()) return;
  // The union is the bounding rectangle, not the exact shape. Growing from 100 by 100 to 120 by
  // 150 adds a strip at the right and one at the bottom, which together make the whole 120 by 150
  // invalid.
  invalid = invalid.isNull() ? area : (invalid | area);
  // One request to erase holds for the whole collected area until the next painting.
  eraseInvalid = eraseInvalid || erase;
  if (canvas) canvas->update(area);
}

void TWindowImpl::PaintPending() {
  // The flag keeps a repaint caused from within Paint from entering Paint a second time.
  if (painting || invalid.isEmpty() || image.isNull()) return;
  const QRect area = invalid & LogicalRect(image);
  const bool erase = eraseInvalid;
  // Cleared before Paint runs, so that an area invalidated during it is kept for the next round.
  invalid = QRect();
  eraseInvalid = false;
  if (area.isEmpty()) return;
  if (erase) FillImage(image, area, ToQRgb(GetSysColor(COLOR_WINDOW)));
  const QPoint offset = ScrollOffset();
  const HWND handle = owner->HWindow;
  HDC dc = MakePaintDC(handle, -offset, area);
  PAINTSTRUCT info;
  // Paint is told the area in scrolled coordinates, with exclusive right and bottom edges: canvas
  // rows 0 to 49 at an offset of 192 become top 192 and bottom 242.
  const QRect logical = area.translated(offset);
  info.rcPaint = RECT{logical.left(), logical.top(), logical.right() + 1, logical.bottom() + 1};
  painting = true;
  owner->Paint(dc, info);
  // Freed before the check below, so that the device context is released also when Paint destroyed
  // the window.
  FreePaintDC(dc);
  if (ImplFromHandle(handle) != this) return;  // Paint destroyed the window
  painting = false;
  if (canvas) canvas->update(area);
}

void TWindowImpl::ApplySizeLimits() {
  if (!frame) return;
  const int menuHeight = menuBar ? menuBar->sizeHint().height() : 0;
  MINMAXINFO info;
  // The default leaves one pixel of client area under the menu: a menu 24 high gives a minimum of
  // 1 by 25. The handler may change it.
  info.ptMinTrackSize = POINT{1, menuHeight + 1};
  const HWND handle = owner->HWindow;
  Deliver(WM_GETMINMAXINFO, 0, 0, &info);
  if (ImplFromHandle(handle) != this || !frame) return;
  const QSize minimum(std::clamp(info.ptMinTrackSize.x, 0, QWIDGETSIZE_MAX),
                      std::clamp(info.ptMinTrackSize.y, 0, QWIDGETSIZE_MAX));
  // A new minimum can resize the frame, and resizeEvent asks for the limits again; skipping an
  // equal minimum ends that chain.
  if (frame->minimumSize() != minimum) frame->setMinimumSize(minimum);
}

// Turns the resource's flat list of entries into nested menus. `open` is the stack of popups not
// yet ended: an entry goes into the last one, or for commands and popups straight onto the bar
// when the stack is empty.
bool TWindowImpl::BuildMenu(int menuId) {
  const TMenuResource* resource = GetResourceTable().FindMenu(menuId);
  if (!resource || !frame) return false;
  delete menuBar.data();
  menuBar = new QMenuBar(frame);
  std::vector<QMenu*> open;
  // The popup is part of the key, so the same group number in two popups makes two separate
  // groups.
  std::map<std::pair<QMenu*, int>, QActionGroup*> radioGroups;
  // The connections below can fire when the frame is gone, or when it only waits for deletion with
  // its impl cleared; they test for both.
  QPointer<FrameWidget> target = frame;
  for (int i = 0; i < resource->Count; ++i) {
    const TMenuEntry& entry = resource->Entries[i];
    // The program marks its menu texts for translation under the context "Menu".
    const QString text = entry.Text ? QCoreApplication::translate("Menu", entry.Text) : QString();
    switch (entry.Kind) {
      case TMenuEntryKind::Popup: {
        QMenu* menu = open.empty() ? menuBar->addMenu(text) : open.back()->addMenu(text);
        QObject::connect(menu, &QMenu::aboutToShow, frame, [target] {
          HandlerScope scope;
          if (target && target->impl) target->impl->Deliver(WM_INITMENU, 0, 0);
        });
        open.push_back(menu);
        break;
      }
      case TMenuEntryKind::EndPopup:
        if (!open.empty()) open.pop_back();
        break;
      case TMenuEntryKind::Separator:
        if (!open.empty()) open.back()->addSeparator();
        break;
      case TMenuEntryKind::Command: {
        QAction* action = open.empty() ? menuBar->addAction(text) : open.back()->addAction(text);
        action->setData(entry.Command);
        if (entry.Shortcut) action->setShortcut(QKeySequence(QString::fromUtf8(entry.Shortcut)));
        if (entry.RadioGroup != 0) {
          QActionGroup*& group = radioGroups[{open.empty() ? nullptr : open.back(), entry.RadioGroup}];
          // The group belongs to the menu bar and goes with it when the menu is built anew.
          if (!group) group = new QActionGroup(menuBar);
          action->setCheckable(true);
          group->addAction(action);
        }
        const UINT command = entry.Command;
        QObject::connect(action, &QAction::triggered, frame, [target, command] {
          HandlerScope scope;
          if (target && target->impl) target->impl->Deliver(WM_COMMAND, static_cast<WPARAM>(command), 0);
        });
        break;
      }
    }
  }
  menuBar->show();
  return true;
}

void TWindowImpl::SyncScrollBars(const TScroller* scroller) {
  if (!frame) return;
  const bool wantVertical = scroller && scroller->HasVScrollBar;
  bool changed = false;
  QPointer<FrameWidget> target = frame;
  if (wantVertical && !vScrollBar) {
    vScrollBar = new QScrollBar(Qt::Vertical, frame);
    QObject::connect(vScrollBar, &QScrollBar::valueChanged, frame, [target](int value) {
      HandlerScope scope;
      // Setting the range or value below also emits this signal; without the flag the bar would
      // send the scroller's own update back to it as a scroll.
      if (!target || !target->impl || target->impl->syncingScrollBars) return;
      TScroller* owned = target->impl->owner->Scroller;
      if (owned) owned->ScrollTo(owned->XPos, value);
    });
    vScrollBar->show();
    changed = true;
  }
  if (!wantVertical && vScrollBar) {
    delete vScrollBar.data();
    changed = true;
  }
  syncingScrollBars = true;
  auto toInt = [](long value) { return static_cast<int>(std::clamp<long>(value, 0, INT_MAX)); };
  // A bar is left at this point only if one is wanted, so `scroller` is not null here.
  if (vScrollBar) {
    vScrollBar->setRange(0, toInt(scroller->YRange));
    vScrollBar->setPageStep(std::max(1, scroller->YPage));
    vScrollBar->setSingleStep(1);
    vScrollBar->setValue(toInt(scroller->YPos));
  }
  syncingScrollBars = false;
  // A bar that came or went changes the client width. This comes last, as the layout may send
  // WM_SIZE.
  if (changed) Relayout();
}

// ---- TWindow

TWindow::TWindow(TWindow* AParent, const char* ATitle) : Parent(AParent), Title(ATitle ? ATitle : "") {
  if (Parent) {
    Attr.X = Attr.Y = Attr.W = Attr.H = 0;
    // The parent owns the child from here on and deletes it in its destructor.
    Parent->children.push_back(this);
  }
}

TWindow::~TWindow() {
  // Qualified because the derived part of the object is already gone.
  if (impl) TWindow::Destroy();
  while (!children.empty()) delete children.back();  // each child takes itself off the list
  delete Scroller;
  Scroller = nullptr;
  if (Parent) {
    auto& siblings = Parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  if (TApplication* application = GetApplicationObject(); application && application->MainWindow == this)
    application->MainWindow = nullptr;
}

bool TWindow::Create() {
  if (impl) return true;
  if (Parent && !Parent->impl) {
    Status = EM_INVALIDCHILD;
    return false;
  }
  WNDCLASS windowClass;
  // The base class fills in its values first, so an override that sets only some fields still
  // starts from them.
  TWindow::GetWindowClass(windowClass);
  GetWindowClass(windowClass);
  impl = new TWindowImpl(this, windowClass, Parent ? Parent->impl->canvas.data() : nullptr);
  HWindow = Handle();
  RegisterWindow(HWindow, this);

  impl->frame->setWindowTitle(QString::fromStdString(Title));
  // Decided once, at creation: a key handler bound later does not make the canvas focusable.
  if (HandlesMessage(WM_KEYDOWN)) impl->canvas->setFocusPolicy(Qt::StrongFocus);
  if (menuId) impl->BuildMenu(menuId);
  if (Scroller) impl->SyncScrollBars(Scroller);
  if (Parent) {
    impl->frame->setGeometry(Attr.X == CW_USEDEFAULT ? 0 : Attr.X, Attr.Y == CW_USEDEFAULT ? 0 : Attr.Y,
                             Attr.W == CW_USEDEFAULT ? 0 : std::max(0, Attr.W),
                             Attr.H == CW_USEDEFAULT ? 0 : std::max(0, Attr.H));
  } else {
    impl->ApplySizeLimits();
    // The limits were asked for through a message, whose handler may have destroyed the window.
    if (!impl) return false;
    if (Attr.X != CW_USEDEFAULT && Attr.Y != CW_USEDEFAULT) impl->frame->move(Attr.X, Attr.Y);
    impl->frame->resize(Attr.W == CW_USEDEFAULT ? DefaultTopLevelWidth : std::max(1, Attr.W),
                        Attr.H == CW_USEDEFAULT ? DefaultTopLevelHeight : std::max(1, Attr.H));
  }
  const HWND handle = HWindow;
  SetupWindow();
  if (ImplFromHandle(handle) != impl || !impl) return false;
  // Qt holds back a hidden widget's resize event until it is shown, so the layout is done here to
  // have the image and the first WM_SIZE before that.
  impl->Relayout();
  // Children appear with their parent, while a top-level window waits for Show.
  if (impl && Parent) impl->frame->show();
  return impl != nullptr;
}

void TWindow::Show(int cmdShow) {
  if (!impl || !impl->frame) return;
  FrameWidget* frame = impl->frame;
  if (!Parent && cmdShow == SW_SHOWNORMAL)
    frame->showNormal();
  else
    frame->show();
}

void TWindow::SetupWindow() {
  // A copy: a child's SetupWindow may add or remove children.
  const std::vector<TWindow*> made = children;
  for (TWindow* child : made) {
    // The pointer is looked up in the live list before it is used, as an earlier child's setup may
    // have deleted this one. A child that already has a handle is left as it is.
    if (std::find(children.begin(), children.end(), child) == children.end() || child->HWindow) continue;
    if (!child->Create()) Status = EM_INVALIDCHILD;
  }
}

// Deletes the object, so it must have been made with new, and a caller must not touch it
// afterwards.
void TWindow::ShutDownWindow() {
  Destroy();
  delete this;
}

void TWindow::Destroy() {
  if (!impl) return;
  // Children lose their widgets first, while the canvas that holds them still exists. The window
  // objects stay and can be created again.
  for (TWindow* child : std::vector<TWindow*>(children)) child->Destroy();
  TApplication* application = GetApplicationObject();
  const bool mainWindow = application && application->MainWindow == this;
  // The handle and impl are cleared before the widgets go, so events caused by hiding them find no
  // window, and a nested call to Destroy returns at once.
  UnregisterWindow(HWindow);
  HWindow = nullptr;
  TWindowImpl* gone = impl;
  impl = nullptr;
  delete gone;
  if (mainWindow) PostQuitMessage(0);
}

const char* TWindow::GetClassName() { return "TWindow"; }

void TWindow::GetWindowClass(WNDCLASS& AWndClass) {
  AWndClass.style = CS_HREDRAW | CS_VREDRAW;
  AWndClass.hIcon = ApplicationIcon();
}

void TWindow::Paint(HDC, PAINTSTRUCT&) {}

std::string TWindow::ToolTipAt(int, int) { return {}; }

TAccessibleRole TWindow::AccessibleRole() { return Parent ? TAccessibleRole::Pane : TAccessibleRole::Frame; }

std::string TWindow::AccessibleName() { return Title; }

std::string TWindow::AccessibleDescription() { return {}; }

void TWindow::AccessibleContents(TAccessibleTable&) {}

void TWindow::AccessibleSelectRow(int, bool) {}

void TWindow::AccessiblePress() {}

bool TWindow::CanClose() { return true; }

void TWindow::CloseWindow() {
  if (CanClose()) ShutDownWindow();
}

bool TWindow::AssignMenu(int AMenuId) {
  // An unknown menu leaves the present one in place. Before creation only the number is kept, and
  // Create builds the menu.
  if (!GetResourceTable().FindMenu(AMenuId)) return false;
  menuId = AMenuId;
  if (impl) {
    impl->BuildMenu(menuId);
    impl->Relayout();
  }
  return true;
}

void TWindow::Dispatch(TMessage& msg) {
  TApplication* application = GetApplicationObject();
  // A handler may change the size limits of its top-level window (a new view, a new font).
  // The window manager keeps the limits it was last given and a drag is held to them, so
  // they are asked for again after every message that a window with limits of its own hears.
  TWindow* top = this;
  while (top->Parent) top = top->Parent;
  // ApplySizeLimits itself sends WM_GETMINMAXINFO, so asking again after that message would never
  // end; the null handle finds no window below.
  const HWND topHandle = msg.Message == WM_GETMINMAXINFO ? nullptr : top->HWindow;
  std::function<void(TMessage&)> handler;
  if (msg.Message == WM_COMMAND) {
    // Commands are looked up by their number in the WPARAM; one without a handler goes on to
    // DefaultProcessing.
    if (auto found = commandHandlers.find(msg.WParam); found != commandHandlers.end())
      handler = found->second;
  } else if (auto found = messageHandlers.find(msg.Message); found != messageHandlers.end()) {
    handler = found->second;
  }
  // The handler is a copy: it may destroy this window and its bindings with it.
  if (handler)
    handler(msg);
  else
    DefaultProcessing(msg);
  // Looked up again: the handler may have destroyed either window.
  if (TWindow* limited = WindowFromHandle(topHandle);
      limited && limited->impl && limited->messageHandlers.count(WM_GETMINMAXINFO))
    limited->impl->ApplySizeLimits();
  // This window may be deleted by now, so no member is used. The application is compared with the
  // present one before use, as a handler may have ended it.
  if (application && application == GetApplicationObject()) application->WakeIdle();
}

void TWindow::DefaultProcessing(TMessage& msg) {
  switch (msg.Message) {
    case WM_SIZE: WMSize(msg); break;
    case WM_DROPFILES: DragFinish(msg.WParam); break;
    case WM_CLOSE: CloseWindow(); break;
    case WM_COMMAND:
      if (msg.WParam == CM_EXIT) {
        TApplication* application = GetApplicationObject();
        // Exit closes the main window, whichever window got the command, so the main window's
        // CanClose can still refuse.
        if (application && application->MainWindow) application->MainWindow->CloseWindow();
      }
      break;
    default: break;
  }
}

void TWindow::WMSize(TMessage& msg) {
  // Minimizing leaves the page size alone. A handler bound to WM_SIZE runs instead of this method.
  if (Scroller && msg.WParam != SIZE_MINIMIZED) Scroller->SetPageSize();
}

void TWindow::ReceivePostedMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  TMessage msg;
  msg.Message = message;
  msg.WParam = wParam;
  msg.LParam = lParam;
  // Posted messages take the same path as direct ones, but carry no record.
  Dispatch(msg);
}

// ---- TControl

TControl::TControl(TWindow* AParent, int AnId, const char* ATitle, int X, int Y, int W, int H)
    : TWindow(AParent, ATitle) {
  // The base constructor set a child's place and size to zero; these values replace that and take
  // effect in Create.
  Attr.Id = AnId;
  Attr.X = X;
  Attr.Y = Y;
  Attr.W = W;
  Attr.H = H;
}

}  // namespace quorel
