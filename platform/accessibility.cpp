// Accessible interfaces of framework windows: a top-level window is a frame named by its title,
// a child speaks as its Accessible... operations say (a table of rows and cells, a button), and
// a plain pane is left to the toolkit. A table's contents are a snapshot read from its window,
// again after each invalidation; the differences go out as the bus's events.
#include "accessibility_p.h"

#include "platform/accessible.h"
#include "windowimpl_p.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>

#include <map>
#include <utility>

namespace quorel {

namespace {

// Framework text is UTF-8 in std::string; everything handed to the toolkit goes through here.
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Null for a widget that is neither a canvas nor a frame, for a null widget, and for one whose
// impl is null. Callers then fall back to the toolkit's answer or do nothing.
TWindow* OwnerOf(const QWidget* widget) {
  if (auto* canvas = dynamic_cast<const CanvasWidget*>(widget))
    return canvas->impl ? canvas->impl->owner : nullptr;
  if (auto* frame = dynamic_cast<const FrameWidget*>(widget))
    return frame->impl ? frame->impl->owner : nullptr;
  return nullptr;
}

// A framework window's interface: named and described by its window, the rest as the toolkit says.
class AccessibleWindow : public QAccessibleWidget {
public:
  using QAccessibleWidget::QAccessibleWidget;

  QString text(QAccessible::Text kind) const override {
    TWindow* owner = OwnerOf(widget());
    // The window's answer is returned even when it is empty; only the other kinds of text, and
    // widgets without an owner, reach the toolkit's version.
    if (owner && kind == QAccessible::Name) return FromUtf8(owner->AccessibleName());
    if (owner && kind == QAccessible::Description) return FromUtf8(owner->AccessibleDescription());
    return QAccessibleWidget::text(kind);
  }
};

// A top-level window: a frame named by its title.
class AccessibleFrame : public AccessibleWindow {
public:
  explicit AccessibleFrame(QWidget* widget) : AccessibleWindow(widget, QAccessible::Window) {}
};

// A child window that is pressed: named by what it does, its tooltip as its description.
class AccessibleButton : public AccessibleWindow {
public:
  explicit AccessibleButton(QWidget* widget) : AccessibleWindow(widget, QAccessible::Button) {}
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // Set whatever the widget's focus policy is, since the toolkit's state reports focusable only
    // for widgets that have one.
    state.focusable = true;
    return state;
  }
  QStringList actionNames() const override {
    // The press comes first, ahead of the actions the toolkit offers for the widget.
    return QStringList(pressAction()) + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action != pressAction()) return QAccessibleWidget::doAction(action);
    // Without an owner the press is dropped.
    if (TWindow* owner = OwnerOf(widget())) owner->AccessiblePress();
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    // These keys are only reported to assistive tools; nothing here binds them, so they must agree
    // with what the window's own key handling accepts.
    if (action == pressAction()) return {QStringLiteral("Space"), QStringLiteral("Return")};
    return QAccessibleWidget::keyBindingsForAction(action);
  }
};

class AccessibleTableView;

// One cell of a table, or (row -1) the header of a column. Cells are kept by their table and
// registered with the toolkit, so that the bus can name them.
class AccessibleCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
  // Row and column are fixed for the cell's life. It stands for a position and not for a piece of
  // data: after an update of the same shape, the same cell speaks the new text at its place.
  AccessibleCell(AccessibleTableView* table, int row, int column) : view(table), row(row), column(column) {}

  bool isValid() const override;
  // There is no QObject behind a cell, so events about one are built from its interface, as Update
  // does, and the registered id is what identifies it.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text kind) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override { return row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
  QAccessible::State state() const override;
  // A header answers null, so only body cells offer the table cell interface, with its row index
  // and selection.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::TableCellInterface && row >= 0
               ? static_cast<QAccessibleTableCellInterface*>(this)
               : nullptr;
  }

  bool isSelected() const override;
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column; }
  int rowIndex() const override { return row; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override;

  // Not owned. The pointer stays good because the table deletes its cells in its destructor.
  AccessibleTableView* view;
  const int row;
  const int column;
};

// A window whose role is Table: its column headers and cells as children (headers first,
// then the cells row by row), and the table interface over them.
class AccessibleTableView : public AccessibleWindow, public QAccessibleTableInterface {
public:
  explicit AccessibleTableView(QWidget* widget) : AccessibleWindow(widget, QAccessible::Table) {}
  // The cells point back at this table, so they must go before it does.
  ~AccessibleTableView() override { ForgetCells(); }

  // Reads the window's contents only when the snapshot is stale; the first call always does, as
  // dirty starts true. The reference is to the member itself, so a later read overwrites what it
  // shows: copy it to keep the old contents.
  const TAccessibleTable& Contents() const {
    if (dirty) {
      // Emptied first, so the window fills a fresh table and a missing owner leaves one with no
      // rows or columns.
      contents = TAccessibleTable{};
      if (TWindow* owner = OwnerOf(widget())) owner->AccessibleContents(contents);
      dirty = false;
    }
    return contents;
  }
  int Columns() const { return static_cast<int>(Contents().Headers.size()); }
  int Rows() const { return static_cast<int>(Contents().Rows.size()); }
  bool HasFocus() const { return widget()->hasFocus(); }

  // The cell's interface, made on first use; null outside the table.
  QAccessibleInterface* Cell(int row, int column) const {
    // Row -1 is the header row. With 4 rows and 3 columns, rows -1 to 3 and columns 0 to 2 are
    // accepted.
    if (column < 0 || column >= Columns() || row < -1 || row >= Rows()) return nullptr;
    const auto key = std::make_pair(row, column);
    auto found = cells.find(key);
    if (found == cells.end()) {
      // The toolkit owns the cell once it is registered; only the id is kept here, and ForgetCells
      // deletes by it. The cast is needed because the toolkit's queries are const while the cell
      // keeps a plain pointer.
      auto* cell = new AccessibleCell(const_cast<AccessibleTableView*>(this), row, column);
      found = cells.emplace(key, QAccessible::registerAccessibleInterface(cell)).first;
    }
    return QAccessible::accessibleInterface(found->second);
  }

  // Reads the contents again and announces what changed.
  void Update() {
    // Must be a copy: the next read replaces the member that Contents returns.
    const TAccessibleTable before = Contents();
    dirty = true;
    const TAccessibleTable& now = Contents();
    if (before.Headers != now.Headers || before.Rows.size() != now.Rows.size()) {
      // With another shape, old and new positions no longer pair up. The cells are dropped before
      // the events go out, so that a listener asking in response gets newly made ones, and the
      // cell by cell comparison is skipped.
      ForgetCells();
      QAccessibleTableModelChangeEvent reset(widget(), QAccessibleTableModelChangeEvent::ModelReset);
      QAccessible::updateAccessibility(&reset);
      QAccessibleEvent reorder(widget(), QAccessible::ObjectReorder);
      QAccessible::updateAccessibility(&reorder);
      return;
    }
    // Both snapshots have the same number of rows and the same headers from here on, so one pair
    // of indexes serves both.
    for (int r = 0; r < Rows(); ++r) {
      const TAccessibleRow& was = before.Rows[size_t(r)];
      const TAccessibleRow& is = now.Rows[size_t(r)];
      for (int c = 0; c < Columns(); ++c) {
        // A row may hold fewer cells than there are headers. A column past the end of either row
        // counts as changed, which also keeps the comparison after it in range.
        const bool textChanged = c >= int(was.Cells.size()) || c >= int(is.Cells.size()) ||
                                 was.Cells[size_t(c)] != is.Cells[size_t(c)];
        if (textChanged) {
          QAccessibleEvent named(Cell(r, c), QAccessible::NameChanged);
          QAccessible::updateAccessibility(&named);
        }
        if (was.Selected != is.Selected) {
          QAccessible::State changed;
          // The flag says which state changed, not its new value; a listener reads that from the
          // cell's state, which already comes from the new snapshot.
          changed.selected = true;
          QAccessibleStateChangeEvent marked(Cell(r, c), changed);
          QAccessible::updateAccessibility(&marked);
        }
      }
    }
    // A move of the focus row is announced only while the widget has the keyboard focus. The row's
    // first cell stands for the row, as in focusChild.
    if (before.FocusRow != now.FocusRow && HasFocus() && now.FocusRow >= 0) {
      QAccessibleEvent focus(Cell(now.FocusRow, 0), QAccessible::Focus);
      QAccessible::updateAccessibility(&focus);
    }
  }
  void MarkDirty() { dirty = true; }

  // QAccessibleInterface
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.focusable = true;
    state.multiSelectable = true;
    return state;
  }
  // The header row counts as one more row: 3 columns and 4 rows give 3 * 5 = 15 children.
  int childCount() const override { return Columns() * (Rows() + 1); }
  QAccessibleInterface* child(int index) const override {
    const int columns = Columns();
    // Without columns there are no children, and the division below would be by zero.
    if (columns == 0 || index < 0) return nullptr;
    // With 3 columns, index 2 gives 2 / 3 - 1 = -1, the last header, and index 7 gives row 7 / 3 -
    // 1 = 1, column 7 % 3 = 1. An index past the end gives a row that Cell refuses.
    return Cell(index / columns - 1, index % columns);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    auto* cell = dynamic_cast<const AccessibleCell*>(child);
    if (!cell || cell->view != this) return -1;
    // The inverse of child: row 1, column 1 of 3 columns gives (1 + 1) * 3 + 1 = 7. The two must
    // change together.
    return (cell->row + 1) * Columns() + cell->column;
  }
  // Cell positions are not known here, so a point cannot be matched to a cell.
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override {
    const int focus = Contents().FocusRow;
    return HasFocus() && focus >= 0 ? Cell(focus, 0) : nullptr;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    // Cell would take -1 as the header row, so negative rows are refused here; headers are reached
    // through child or a cell's columnHeaderCells.
    return row < 0 ? nullptr : Cell(row, column);
  }
  // Selection is by whole rows: 2 selected rows of 3 columns make 6 cells.
  int selectedCellCount() const override { return selectedRowCount() * Columns(); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> selected;
    for (int r : selectedRows())
      for (int c = 0; c < Columns(); ++c) selected.append(Cell(r, c));
    return selected;
  }
  QString columnDescription(int column) const override {
    return column >= 0 && column < Columns() ? FromUtf8(Contents().Headers[size_t(column)]) : QString();
  }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int columnCount() const override { return Columns(); }
  int rowCount() const override { return Rows(); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    QList<int> rows;
    for (int r = 0; r < Rows(); ++r)
      if (Contents().Rows[size_t(r)].Selected) rows.append(r);
    return rows;
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override {
    return row >= 0 && row < Rows() && Contents().Rows[size_t(row)].Selected;
  }
  bool selectRow(int row) override { return SelectRow(row, true); }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int row) override { return SelectRow(row, false); }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
  bool SelectRow(int row, bool selected) {
    TWindow* owner = OwnerOf(widget());
    if (!owner || row < 0 || row >= Rows()) return false;
    // Only passes the request on. True means the window was asked; the snapshot keeps its old
    // selection until it is read again.
    owner->AccessibleSelectRow(row, selected);
    return true;
  }
  void ForgetCells() {
    for (const auto& [key, id] : cells) QAccessible::deleteAccessibleInterface(id);
    cells.clear();
  }

  mutable TAccessibleTable contents;
  mutable bool dirty = true;
  // Keyed by row and column, with row -1 for headers. Holds only the cells asked for so far.
  mutable std::map<std::pair<int, int>, QAccessible::Id> cells;
};

bool AccessibleCell::isValid() const {
  // Only upper bounds are checked, because Cell never makes one with a row below -1 or a negative
  // column. The table is asked first, as it is invalid once its widget is gone.
  return view && view->isValid() && row < view->Rows() && column < view->Columns();
}

QWindow* AccessibleCell::window() const { return view->window(); }

QAccessibleInterface* AccessibleCell::parent() const { return view; }

QAccessibleInterface* AccessibleCell::table() const { return view; }

QString AccessibleCell::text(QAccessible::Text kind) const {
  // The validity check guards the indexing below, since a cell may outlast the row it was made
  // for.
  if (kind != QAccessible::Name || !isValid()) return {};
  const TAccessibleTable& contents = view->Contents();
  if (row < 0) return FromUtf8(contents.Headers[size_t(column)]);
  const std::vector<std::string>& cells = contents.Rows[size_t(row)].Cells;
  return column < int(cells.size()) ? FromUtf8(cells[size_t(column)]) : QString();
}

// The table's own rectangle: the cells' places are the window's to know.
QRect AccessibleCell::rect() const { return view->rect(); }

QAccessible::State AccessibleCell::state() const {
  QAccessible::State state;
  // Returning early also keeps HasFocus from using a widget that is gone.
  if (!isValid()) {
    state.invalid = true;
    return state;
  }
  if (row < 0) return state;
  state.selectable = true;
  state.focusable = true;
  state.selected = isSelected();
  // Each cell of the focus row reports focus, though the focus event and focusChild name just the
  // first one.
  state.focused = view->HasFocus() && view->Contents().FocusRow == row;
  return state;
}

// The row test leaves out headers, which are valid but cannot be selected.
bool AccessibleCell::isSelected() const { return isValid() && row >= 0 && view->isRowSelected(row); }

QList<QAccessibleInterface*> AccessibleCell::columnHeaderCells() const {
  QAccessibleInterface* header = isValid() ? view->Cell(-1, column) : nullptr;
  return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

// Null means no interface from here, and the toolkit goes on to its own choice.
QAccessibleInterface* Factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  TWindow* owner = widget ? OwnerOf(widget) : nullptr;
  if (!owner) return nullptr;
  // Frames are settled before the role is asked: one with a parent gets nothing, whatever its
  // role.
  if (dynamic_cast<FrameWidget*>(widget)) return owner->Parent ? nullptr : new AccessibleFrame(widget);
  switch (owner->AccessibleRole()) {
    case TAccessibleRole::Table: return new AccessibleTableView(widget);
    case TAccessibleRole::Button: return new AccessibleButton(widget);
    default: return nullptr;
  }
}

}  // namespace

void InstallAccessibility() {
  // Later calls do nothing, so each caller may install without knowing whether another has.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}

// Gathers changes: the first sets the pending flag and starts a timer, and the rest return until
// it fires, so ten changes in one turn of the event loop cost one Update. Nothing is done while no
// assistive tool is active.
void NoteAccessibleChange(TWindowImpl* impl) {
  if (!QAccessible::isActive() || !impl || !impl->canvas || impl->accessibleUpdatePending) return;
  impl->accessibleUpdatePending = true;
  QPointer<CanvasWidget> canvas = impl->canvas;
  // A zero delay runs after the current event is handled, when the code making the changes has
  // finished. The canvas as context cancels the call if it is destroyed first.
  QTimer::singleShot(0, canvas, [canvas] {
    if (!canvas || !canvas->impl) return;
    // Cleared before the update, so that a change noted during it starts another timer.
    canvas->impl->accessibleUpdatePending = false;
    // Roles other than Table fail the cast and announce nothing.
    if (auto* table = dynamic_cast<AccessibleTableView*>(QAccessible::queryAccessibleInterface(canvas)))
      table->Update();
  });
}

}  // namespace quorel
