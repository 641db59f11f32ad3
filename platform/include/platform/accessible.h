// What a window tells assistive technology (screen readers, magnifiers) about itself: its
// role, its name and description, and for a table its contents. Plain C++ only.
//
// The layer exposes each window through the desktop's accessibility bus. A top-level window
// is a frame named by its title; a child says what it is through TWindow's Accessible...
// operations. A table's contents are read again after the window is invalidated, and every
// difference (a cell's text, a row's mark, the focus row, rows added or removed) is announced.
#pragma once

#include <string>
#include <vector>

namespace quorel {

enum class TAccessibleRole {
  Pane,    // a plain area: its children speak for it
  Frame,   // a top-level window
  Table,   // rows of cells under column headers
  Button,  // pressed by a click, Enter or Space, or by assistive technology
};

struct TAccessibleRow {
  std::vector<std::string> Cells;  // one text per column
  bool Selected = false;
};

// A table as it stands.
struct TAccessibleTable {
  std::vector<std::string> Headers;  // one per column
  std::vector<TAccessibleRow> Rows;
  int FocusRow = -1;  // the row with the keyboard focus frame, -1 for none
};

}  // namespace quorel
