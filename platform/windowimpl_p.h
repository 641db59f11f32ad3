// Private to the platform layer: the toolkit side of a framework window.
#pragma once

#include "platform/drawing.h"
#include "platform/message.h"
#include "platform/window.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QMenuBar;
class QScrollBar;

namespace quorel {

class CanvasWidget;
class TScroller;

// Messages that only the layer itself sends and handles.
constexpr UINT WM_CLOSE = 0x0010;     // the user asks to close a top-level window
constexpr WPARAM SIZE_MINIMIZED = 1;  // WM_SIZE's WParam of a minimised window

// The widget of a framework window: the menu bar of a top-level window, the client area
// (CanvasWidget) and the scroll bars. The window's W and H are this widget's size.
class FrameWidget : public QWidget {
public:
  FrameWidget(TWindowImpl* impl, QWidget* parent);
  TWindowImpl* impl;  // null once the framework window let go of it

protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

// The client area: shows the window's image and turns input into messages.
class CanvasWidget : public QWidget {
public:
  CanvasWidget(TWindowImpl* impl, QWidget* parent);
  TWindowImpl* impl;

protected:
  bool event(QEvent* event) override;  // tooltips
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class TWindowImpl {
public:
  TWindowImpl(TWindow* owner, const WNDCLASS& windowClass, QWidget* parentWidget);
  ~TWindowImpl();  // lets go of the widgets; they are deleted from the event loop

  TWindow* owner;
  QPointer<FrameWidget> frame;
  QPointer<CanvasWidget> canvas;
  QPointer<QMenuBar> menuBar;
  QPointer<QScrollBar> vScrollBar;
  QImage image;   // the client area, at the screen's device pixel ratio
  QRect invalid;  // the area waiting to be painted, in client coordinates
  bool eraseInvalid = false;
  UINT classStyle;
  bool painting = false;
  QSize lastClientSize{-1, -1};  // the client size of the last WM_SIZE
  bool syncingScrollBars = false;
  bool accessibleUpdatePending = false;  // a table's contents are to be read again

  bool IsTopLevel() const { return owner->Parent == nullptr; }
  // Whether the owner has a handler bound to WM_KEYDOWN.
  bool HearsKeys() const;
  // Whether the owner has a handler bound to the message.
  bool Hears(UINT message) const { return owner->HandlesMessage(message); }
  // Hands a message to the owner's handler at once.
  void Deliver(UINT message, WPARAM wParam, LPARAM lParam, void* record = nullptr);
  // Places the menu bar, scroll bars and client area in the frame; when the client size
  // changed: the image follows, the window is marked for repainting, WM_SIZE goes out.
  void Relayout();
  void Invalidate(const QRect& rect, bool erase);
  // The image made for the client size at the canvas's device pixel ratio, keeping what the
  // old one showed.
  void MakeImage(QSize size);
  // The image made again at the canvas's ratio, all of it to be painted.
  void RemakeImage();
  // Erases and paints the marked area into the image, then shows it.
  void PaintPending();
  // Asks WM_GETMINMAXINFO for the size limits of a top-level window and applies them.
  void ApplySizeLimits();
  bool BuildMenu(int menuId);
  // Makes or removes the scroll bar that `scroller` asks for, and sets its range.
  void SyncScrollBars(const TScroller* scroller);
  QPoint ScrollOffset() const;  // pixels the content is scrolled by
};

// The registry of framework windows with a platform window.
void RegisterWindow(HWND handle, TWindow* window);
void UnregisterWindow(HWND handle);
TWindowImpl* ImplFromHandle(HWND window);
// The framework window behind a handle, or null.
TWindow* WindowFromHandle(HWND window);
bool IsWindow(HWND window);
// The layer's own state of a window's platform window; null while there is none.
TWindowImpl* WindowImpl(const TWindow* window);

}  // namespace quorel
