// Shared by the platform tests: a window that records what reaches its handlers, and a
// small resource table.
#pragma once

#include "platform/framework.h"
#include "seams/testseams.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorel {

constexpr int TestMenuId = 7;
constexpr UINT TestCommand = 501;
constexpr UINT UnboundCommand = 502;
constexpr int TestBitmapId = 9;

namespace test_resources {

inline const TMenuEntry TestMenuEntries[] = {
    {TMenuEntryKind::Popup, "&File", 0, nullptr},
    {TMenuEntryKind::Command, "&Test", TestCommand, "Ctrl+T"},
    {TMenuEntryKind::Command, "&Unbound", UnboundCommand, nullptr},
    {TMenuEntryKind::Separator, nullptr, 0, nullptr},
    {TMenuEntryKind::Command, "E&xit", CM_EXIT, nullptr},
    {TMenuEntryKind::EndPopup, nullptr, 0, nullptr},
};
inline const TMenuResource TestMenu{TestMenuEntries, 6};

inline constexpr COLORREF TestPalette[3] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255)};
inline const char* const TestRows[4] = {"0120", "1201", "2012", "0000"};
inline const TPictureResource TestPicture{4, 4, TestPalette, 3, TestRows};

}  // namespace test_resources

inline void InstallTestResources() {
  using namespace test_resources;
  SetResourceTable(TResourceTable{
      [](int id) -> const TMenuResource* { return id == TestMenuId ? &TestMenu : nullptr; },
      [](int id) -> const TPictureResource* { return id == TestBitmapId ? &TestPicture : nullptr; },
      [](int id) -> const TPictureResource* { return id == TestBitmapId ? &TestPicture : nullptr; },
  });
}

// Records every message bound here, in order of arrival.
class RecordingWindow : public TWindow {
public:
  RecordingWindow(TWindow* parent, const char* title) : TWindow(parent, title) {
    BindMessage(WM_SIZE, &RecordingWindow::WMSize);
    BindMessage(WM_LBUTTONDOWN, &RecordingWindow::Record);
    BindMessage(WM_DROPFILES, &RecordingWindow::WMDropFiles);
    BindMessage(WM_USER + 5, &RecordingWindow::Record);
    BindMessage(0x03B9, &RecordingWindow::Record);
    BindCommand(TestCommand, &RecordingWindow::Record);
  }

  void WMSize(TMessage& msg) {
    TWindow::WMSize(msg);
    Record(msg);
  }
  void WMDropFiles(TMessage& msg) {
    const UINT count = DragQueryFile(msg.WParam, DRAG_QUERY_COUNT, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::string name(DragQueryFile(msg.WParam, i, nullptr, 0), '\0');
      DragQueryFile(msg.WParam, i, name.data(), static_cast<UINT>(name.size() + 1));
      dropped.push_back(name);
    }
    if (count > 0) {
      // The first name into a buffer of 5 bytes, with guard bytes after it.
      std::string buffer(12, '#');
      shortQueryResult = DragQueryFile(msg.WParam, 0, buffer.data(), 5);
      shortQuery = buffer;
    }
    DragFinish(msg.WParam);
    Record(msg);
  }
  void Record(TMessage& msg) { seen.push_back(msg); }

  std::string shortQuery;  // the 12 bytes around a query of the first dropped name into 5
  UINT shortQueryResult = 0;

  std::vector<TMessage> Seen(UINT message) const {
    std::vector<TMessage> found;
    for (const TMessage& msg : seen)
      if (msg.Message == message) found.push_back(msg);
    return found;
  }

  std::vector<TMessage> seen;
  std::vector<std::string> dropped;
};

// Tests of windows: resources installed, leftover widgets deleted afterwards.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override { InstallTestResources(); }
  void TearDown() override { ProcessPendingEvents(); }
};

}  // namespace quorel
