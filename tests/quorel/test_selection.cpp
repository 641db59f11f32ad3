// The list as desktops have it: click, Ctrl+click, Shift+click and a click on empty space;
// the context menu of a row; a double click plays; a column's header edge drags its width; new
// rows come into view. Real clicks, drags and menus, offscreen.
#include "quorel_fixture.h"

#include "cdropicon.h"
#include "cinfopanel.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/jobsettings.h"
#include "platform/scroller.h"
#include "resources.h"

#include <string>
#include <vector>

namespace quorel {

namespace {
std::string openedFolder;
bool RecordFolder(const std::string& path) {
  openedFolder = path;
  return true;
}
}  // namespace

class SelectionTest : public ProgramTest {
protected:
  void TearDown() override {
    SetFolderOpener(nullptr);
    ProgramTest::TearDown();
  }
  void AddWaves(int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
      paths.push_back(folder / ("w" + std::to_string(10 + i) + ".wav"));
      WriteMonoWave(paths.back(), 500, unsigned(i + 1));
    }
    ASSERT_TRUE(SimulateFileDrop(panel->HWindow, 30, 30, paths));
    ProcessPendingEvents();
  }
  int RowMiddle(int r) const {
    return panel->FontHeight + 3 + (r - int(panel->Scroller->YPos)) * panel->FontHeight +
           panel->FontHeight / 2;
  }
  std::string Marks() const {
    std::string m;
    for (const CWorkItem* item : Items()) m += item->Selected ? 'x' : '.';
    return m;
  }
};

TEST_F(SelectionTest, ClicksSelectAsOnTheDesktop) {
  AddWaves(6);
  const struct {
    const char* what;
    int row;  // -1: the empty space below the rows
    WPARAM keys;
    const char* marks;
  } steps[] = {
      {"a click selects its row alone", 1, 0, ".x...."},
      {"another click moves the selection", 3, 0, "...x.."},
      {"Ctrl+click adds a row", 0, MK_CONTROL, "x..x.."},
      {"Ctrl+click takes one away", 3, MK_CONTROL, "x....."},
      // The last plain or Ctrl+click is the anchor.
      {"Shift+click selects from the anchor alone", 2, MK_SHIFT, "..xx.."},
      {"Shift+click again, the range from the same anchor", 5, MK_SHIFT, "...xxx"},
      {"a click on a selected row selects it alone", 4, 0, "....x."},
      {"Ctrl+Shift+click adds a range", 1, MK_SHIFT | MK_CONTROL, ".xxxx."},
      {"a click on empty space clears the selection", -1, 0, "......"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const int y = step.row < 0 ? RowMiddle(6) + panel->FontHeight : RowMiddle(step.row);
    ASSERT_TRUE(SimulateClickWithKeys(panel->HWindow, 40, y, step.keys));
    EXPECT_EQ(Marks(), step.marks);
  }
  // Edit > Deselect All is greyed out with nothing selected.
  EXPECT_FALSE(MenuItemState(main->HWindow, CM_DESELECTALL).Enabled);
}

// The right button selects the row alone unless it is selected, and opens the row's commands;
// what cannot act on the selection is greyed out.
TEST_F(SelectionTest, TheContextMenuActsOnTheSelectedRows) {
  AddWaves(3);
  SetFolderOpener(RecordFolder);
  ASSERT_TRUE(SimulateClick(panel->HWindow, 40, RowMiddle(2), true));
  EXPECT_EQ(Marks(), "..x");
  std::vector<TPopupMenuItem> items = ShownPopupMenuItems();
  std::vector<std::string> texts;
  for (const TPopupMenuItem& item : items) texts.push_back(item.Text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"&Play", "S&top", "Re&try", "&Remove", "", "Open Containing &Folder"}));
  auto enabled = [&](UINT command) {
    for (const TPopupMenuItem& item : ShownPopupMenuItems())
      if (item.Command == command) return item.Enabled;
    ADD_FAILURE() << command;
    return false;
  };
  EXPECT_TRUE(enabled(CM_PLAYENTRIES));
  EXPECT_FALSE(enabled(CM_STOP));   // waiting
  EXPECT_FALSE(enabled(CM_RETRY));  // not ended
  EXPECT_TRUE(enabled(CM_REMOVESELECTED));
  ASSERT_TRUE(ChoosePopupMenuItem(CM_OPENFOLDER));
  EXPECT_EQ(openedFolder, folder.Path());

  // On a selected row the selection stays; Play adds the selected files' plays.
  ASSERT_TRUE(SimulateClickWithKeys(panel->HWindow, 40, RowMiddle(0), MK_CONTROL));
  EXPECT_EQ(Marks(), "x.x");
  ASSERT_TRUE(SimulateClick(panel->HWindow, 40, RowMiddle(0), true));
  EXPECT_EQ(Marks(), "x.x");
  ASSERT_TRUE(ChoosePopupMenuItem(CM_PLAYENTRIES));
  ASSERT_EQ(Items().size(), 5u);
  EXPECT_EQ(Items()[3]->Job, JobPlay);
  EXPECT_EQ(std::string(Items()[3]->Item), Items()[0]->Item);
  EXPECT_EQ(std::string(Items()[4]->Item), Items()[2]->Item);

  ASSERT_TRUE(SimulateClick(panel->HWindow, 40, RowMiddle(0), true));
  ASSERT_TRUE(ChoosePopupMenuItem(CM_REMOVESELECTED));
  EXPECT_EQ(Items().size(), 3u);
  // Below the rows there is no menu.
  ASSERT_TRUE(SimulateClick(panel->HWindow, 40, RowMiddle(4) + 20, true));
  EXPECT_TRUE(ShownPopupMenuItems().empty());
}

TEST_F(SelectionTest, ADoubleClickPlaysTheRowsSound) {
  AddWaves(2);
  ASSERT_TRUE(SimulateDoubleClick(panel->HWindow, 40, RowMiddle(1)));
  ASSERT_EQ(Items().size(), 3u);
  EXPECT_EQ(Items()[2]->Job, JobPlay);
  EXPECT_EQ(std::string(Items()[2]->Item), Items()[1]->Item);
  EXPECT_EQ(Marks(), ".x.");
  // Once more while that play waits: it is not listed twice.
  ASSERT_TRUE(SimulateDoubleClick(panel->HWindow, 40, RowMiddle(1)));
  EXPECT_EQ(Items().size(), 3u);
  PassUntil([&] { return app->PlayWR != nullptr; });
}

// Dragging a column's edge on the header resizes it: the columns after it move, the view and
// with it the window's least width grow.
TEST_F(SelectionTest, AColumnsHeaderEdgeDragsItsWidth) {
  AddWaves(1);
  const int taskWidth = panel->ColumnWidth(1), statusX = panel->ColumnX(2), maxWidth = panel->MaxWidth;
  const int edge = panel->ColumnX(2) - 2;
  ASSERT_TRUE(SimulateDrag(panel->HWindow, edge, 5, edge + 40, 6));
  EXPECT_EQ(panel->ColumnWidth(1), taskWidth + 40);
  EXPECT_EQ(panel->ColumnX(2), statusX + 40);
  EXPECT_EQ(panel->MaxWidth, maxWidth + 40);
  ProcessPendingEvents();
  EXPECT_GE(main->Attr.W, panel->MaxWidth + IconColumnWidth);
  // Narrower, down to a least width; a drag on the header away from an edge does nothing.
  ASSERT_TRUE(SimulateDrag(panel->HWindow, edge + 40, 5, panel->ColumnX(1), 5));
  EXPECT_EQ(panel->ColumnWidth(1), 2 * panel->FontWidth);
  const int now = panel->ColumnWidth(1);
  ASSERT_TRUE(
      SimulateDrag(panel->HWindow, panel->ColumnX(1) + now / 2, 5, panel->ColumnX(1) + now / 2 + 50, 5));
  EXPECT_EQ(panel->ColumnWidth(1), now);
  EXPECT_EQ(Marks(), ".") << "a drag on the header selects nothing";
}

// Rows added past the visible ones are scrolled into view, by a drop or the dialog.
TEST_F(SelectionTest, NewRowsAreScrolledIntoView) {
  ASSERT_TRUE(SimulateResize(main->HWindow, main->Attr.W, 200));
  AddWaves(30);
  const long rows = panel->VisibleRows();
  ASSERT_LT(rows, 30);
  EXPECT_EQ(panel->Scroller->YPos, 30 - rows);
  panel->Scroller->ScrollTo(0, 0);
  WriteMonoWave(folder / "late.wav", 500);
  ASSERT_TRUE(SimulateFileDrop(main->CompDecompIcon->HWindow, 4, 4, {folder / "late.wav"}));
  ProcessPendingEvents();
  EXPECT_EQ(panel->Scroller->YPos, 31 - rows);
}

}  // namespace quorel
