// The drop icons: a drop passes on to the parent as one UM_DROPINTOICON with the drop
// handle and the icon's job code; an icon with job code 0 takes no drop; the icon shows
// its picture unscaled at its top-left corner. And the program's resources load.
#include "cdropicon.h"
#include "resources.h"

#include "platform/framework.h"
#include "seams/testseams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorel {

namespace {

// Stands in for the main window: records the drops that the icons pass on.
class Parent : public TWindow {
public:
  // The icons are made here, before the parent has a window; the fixture's Create and Show come
  // later. They don't overlap: with 32-pixel pictures, compDecomp covers y 0 to 31 at x 150, play
  // starts right below it at y 32, and inert stands apart at x 100.
  Parent() : TWindow(nullptr, "Parent") {
    Attr.X = Attr.Y = 0;
    Attr.W = 200;
    Attr.H = 120;
    BindMessage(UM_DROPINTOICON, &Parent::UMDropIntoIcon);
    BindMessage(WM_DROPFILES, &Parent::WMDropFiles);
    BindCommand(CM_COMPRESS, &Parent::CMCompress);
    BindCommand(CM_PLAY, &Parent::CMPlay);
    compDecomp = new CDropIcon(this, 101, 1, BITMAP_COMPDECOMP, 150, 0);
    play = new CDropIcon(this, 102, 4, BITMAP_PLAY, 150, 32);
    inert = new CDropIcon(this, 103, 0, BITMAP_PLAY, 100, 0);
    compDecomp->Command = CM_COMPRESS;
    play->Command = CM_PLAY;
  }
  void CMCompress(TMessage&) { commands.push_back(CM_COMPRESS); }
  void CMPlay(TMessage&) { commands.push_back(CM_PLAY); }
  void UMDropIntoIcon(TMessage& msg) {
    Drop drop{msg.WParam, msg.LParam, {}};
    // DRAG_QUERY_COUNT in place of an index asks for the number of files in the drop.
    const UINT count = DragQueryFile(msg.WParam, DRAG_QUERY_COUNT, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // With a null buffer the call gives the name's length without its terminator.
      // "/music/one.wav" gives 14, and the next call passes 15 so that the terminating null fits,
      // landing on the string's own.
      std::string name(DragQueryFile(msg.WParam, i, nullptr, 0), '\0');
      DragQueryFile(msg.WParam, i, name.data(), static_cast<UINT>(name.size() + 1));
      drop.files.push_back(name);
    }
    // Frees the drop, so the names have to be copied out before this. The handle kept in the
    // record is afterwards just a number to compare and must not be queried again.
    DragFinish(msg.WParam);
    drops.push_back(drop);
  }
  void WMDropFiles(TMessage& msg) {
    // Counts drops that reach the parent as files of its own, apart from those an icon passes on.
    // The handle is released here too.
    ++ownDrops;
    DragFinish(msg.WParam);
  }

  struct Drop {
    WPARAM handle;
    LPARAM param;
    std::vector<std::string> files;
  };
  std::vector<Drop> drops;
  int ownDrops = 0;
  std::vector<unsigned> commands;  // the menu commands the icons sent
  CDropIcon* compDecomp;
  CDropIcon* play;
  CDropIcon* inert;
};

// The icons load their pictures when they are made: the table comes first.
struct ResourcesRegistered {
  ResourcesRegistered() { RegisterResources(); }
};

// Base classes are constructed before members, so the resources are registered before parent makes
// its icons. Registering in SetUp would be too late, since parent already exists by then.
class DropIconTest : public ::testing::Test, ResourcesRegistered {
protected:
  void SetUp() override {
    ASSERT_TRUE(parent.Create());
    parent.Show(SW_SHOW);
    ProcessPendingEvents();
  }
  // Handles whatever a test left posted while parent still exists; as a member of the fixture it
  // is destroyed only after TearDown.
  void TearDown() override { ProcessPendingEvents(); }
  Parent parent;
};

}  // namespace

TEST_F(DropIconTest, IconsTakeTheSizeOfTheirPicture) {
  for (CDropIcon* icon : {parent.compDecomp, parent.play, parent.inert}) {
    EXPECT_EQ(icon->Icon.bmWidth, 32);
    EXPECT_EQ(icon->Icon.bmHeight, 32);
    EXPECT_EQ(icon->Icon.bmBitsPixel, 24) << "drawn from SVG";
    EXPECT_EQ(icon->Attr.W, 32);
    // The constructor was given a position but no size, so 32 by 32 can only come from the
    // picture. The client area being equally large shows that no border takes room from it.
    EXPECT_EQ(icon->Attr.H, 32);
    RECT client;
    ASSERT_TRUE(GetClientRect(icon->HWindow, &client));
    EXPECT_EQ(client.right, 32);
    EXPECT_EQ(client.bottom, 32);
  }
  EXPECT_EQ(parent.play->Attr.X, 150);
  EXPECT_EQ(parent.play->Attr.Y, 32);
}

TEST_F(DropIconTest, ADropPassesOnAsOneMessageWithTheIconsJobCode) {
  const std::vector<std::string> files = {"/music/one.wav", "/music/two.csf"};
  ASSERT_TRUE(SimulateFileDrop(parent.play->HWindow, 10, 10, files));
  EXPECT_TRUE(parent.drops.empty()) << "posted, not sent";
  ProcessPendingEvents();
  ASSERT_EQ(parent.drops.size(), 1u);
  EXPECT_NE(parent.drops[0].handle, 0);
  // The job code travels in the low word of the parameter, 4 for play and 1 for compDecomp; the
  // high word stays 0.
  EXPECT_EQ(LOWORD(parent.drops[0].param), 4);
  EXPECT_EQ(HIWORD(parent.drops[0].param), 0);
  EXPECT_EQ(parent.drops[0].files, files) << "the handle holds every dropped file";

  // The point (31, 31) is the last pixel of a 32 by 32 icon, so the whole picture takes drops up
  // to its corner.
  ASSERT_TRUE(SimulateFileDrop(parent.compDecomp->HWindow, 31, 31, {"/music/three.wav"}));
  ProcessPendingEvents();
  ASSERT_EQ(parent.drops.size(), 2u);
  EXPECT_EQ(LOWORD(parent.drops[1].param), 1);
  EXPECT_EQ(parent.drops[1].files, std::vector<std::string>{"/music/three.wav"});
  EXPECT_EQ(parent.ownDrops, 0);
}

TEST_F(DropIconTest, AnIconWithoutAJobCodeTakesNoDrop) {
  EXPECT_FALSE(SimulateFileDrop(parent.inert->HWindow, 10, 10, {"/music/one.wav"}));
  ProcessPendingEvents();
  EXPECT_TRUE(parent.drops.empty());
  // Where the parent takes files, a drop on the inert icon is the parent's own.
  DragAcceptFiles(parent.HWindow, true);
  EXPECT_TRUE(SimulateFileDrop(parent.inert->HWindow, 10, 10, {"/music/one.wav"}));
  ProcessPendingEvents();
  EXPECT_TRUE(parent.drops.empty());
  EXPECT_EQ(parent.ownDrops, 1);
}

TEST_F(DropIconTest, TheIconPaintsItsPictureUnscaledAtItsTopLeftCorner) {
  // These are the test's own copies of the pictures, to compare with what the icons draw; each is
  // deleted at the end of its pass through the loop.
  HBITMAP pictures[2] = {LoadBitmap(GetModuleInstance(), BITMAP_COMPDECOMP),
                         LoadBitmap(GetModuleInstance(), BITMAP_PLAY)};
  CDropIcon* icons[2] = {parent.compDecomp, parent.play};
  SetFocus(parent.inert->HWindow);  // no focus frame on the two
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(pictures[i], nullptr);
    InvalidateRect(icons[i]->HWindow, nullptr, true);
    // Paints at once instead of waiting for the message loop, so the image read next is a fresh
    // one.
    UpdateWindow(icons[i]->HWindow);
    TWindowImage image;
    ASSERT_TRUE(GetWindowImage(icons[i]->HWindow, image));
    ASSERT_EQ(image.Width, 32);
    // The former bitmap is kept to be selected back, because a bitmap must not be deleted while a
    // device context holds it.
    HBITMAP previous = SelectObject(memory, pictures[i]);
    int colours = 0;
    std::vector<COLORREF> seen;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const COLORREF expected = GetPixel(memory, x, y);
        // A COLORREF holds red in its lowest byte, the window's image in its third, so the
        // channels are swapped and full alpha is set: RGB(250, 10, 20) is 0x00140AFA and becomes
        // 0xFFFA0A14.
        const std::uint32_t argb =
            0xFF000000 | (GetRValue(expected) << 16) | (GetGValue(expected) << 8) | GetBValue(expected);
        ASSERT_EQ(image.At(x, y), argb) << "icon " << i << " at " << x << "," << y;
        if (std::find(seen.begin(), seen.end(), expected) == seen.end()) {
          seen.push_back(expected);
          ++colours;
        }
      }
    // Without this, a blank picture painted as a blank icon would pass the pixel comparison.
    EXPECT_GE(colours, 3) << "a picture, not a blank";
    SelectObject(memory, previous);
    DeleteObject(pictures[i]);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

TEST_F(DropIconTest, TheProgramsMenuAndIconAreInTheTable) {
  EXPECT_NE(LoadIcon(GetModuleInstance(), ICON_QUOREL), nullptr);
  EXPECT_EQ(LoadIcon(GetModuleInstance(), 111), nullptr);
  TWindow window(nullptr, "Menu");
  ASSERT_TRUE(window.AssignMenu(MENU_MAIN));
  ASSERT_TRUE(window.Create());
  for (unsigned command : {CM_COMPRESS, CM_PLAY, CM_SMALLEST, CM_SELECTALL, CM_DESELECTALL, CM_SELECTFINISHED,
                           CM_REMOVESELECTED, CM_JOBINFO, CM_FILEINFO, CM_COMPINFO, CM_ABOUT})
    EXPECT_TRUE(SimulateMenuCommand(window.HWindow, command)) << command;
  EXPECT_FALSE(SimulateMenuCommand(window.HWindow, 209));  // no such command
}

TEST_F(DropIconTest, AnIconIsLitWhileFilesItTakesAreDraggedOverIt) {
  // Repaints the icon and returns the pixel halfway down its left edge. The check inside is an
  // EXPECT because ASSERT macros can't be used in a function that returns a value.
  auto edge = [](CDropIcon* icon) {
    InvalidateRect(icon->HWindow, nullptr, true);
    UpdateWindow(icon->HWindow);
    TWindowImage image;
    EXPECT_TRUE(GetWindowImage(icon->HWindow, image));
    return image.At(0, 16);
  };
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  const std::uint32_t lit =
      0xFF000000u | (GetRValue(highlight) << 16) | (GetGValue(highlight) << 8) | GetBValue(highlight);
  const std::uint32_t unlit = edge(parent.play);
  // If the two colours were equal, the comparisons below would prove nothing about lighting.
  ASSERT_NE(unlit, lit);

  ASSERT_TRUE(SimulateFileDragOver(parent.play->HWindow, 10, 10, {"/music/one.wav"}));
  EXPECT_TRUE(parent.play->Lit);
  EXPECT_EQ(edge(parent.play), lit);
  EXPECT_FALSE(parent.compDecomp->Lit);
  ASSERT_TRUE(SimulateDragLeave(parent.play->HWindow));
  EXPECT_FALSE(parent.play->Lit);
  EXPECT_EQ(edge(parent.play), unlit);

  // A drop ends it too; an icon that takes no drop is never lit.
  ASSERT_TRUE(SimulateFileDrop(parent.compDecomp->HWindow, 10, 10, {"/music/one.wav"}));
  // No drag-leave is simulated after the drop, so the drop itself must have put the light out.
  EXPECT_FALSE(parent.compDecomp->Lit);
  EXPECT_FALSE(SimulateFileDragOver(parent.inert->HWindow, 10, 10, {"/music/one.wav"}));
  EXPECT_FALSE(parent.inert->Lit);
  SimulateDragLeave(parent.inert->HWindow);
}

TEST_F(DropIconTest, PressingAnIconByClickEnterOrSpaceSendsItsCommand) {
  ASSERT_TRUE(SimulateClick(parent.compDecomp->HWindow, 10, 10));
  EXPECT_TRUE(parent.commands.empty()) << "posted: the dialog's loop runs outside the click";
  ProcessPendingEvents();
  EXPECT_EQ(parent.commands, (std::vector<unsigned>{CM_COMPRESS}));
  ASSERT_TRUE(SimulateClick(parent.play->HWindow, 10, 10));
  ASSERT_EQ(GetFocus(), parent.play->HWindow) << "a click gives it the keyboard focus";
  ASSERT_TRUE(SimulateKey(parent.play->HWindow, VK_RETURN));
  ASSERT_TRUE(SimulateKey(parent.play->HWindow, VK_SPACE));
  ASSERT_TRUE(SimulateKey(parent.play->HWindow, VK_DOWN));  // not a press
  ProcessPendingEvents();
  // The list is not cleared between presses: after the first CM_COMPRESS come three CM_PLAY, from
  // the click, Enter and Space, and the Down key adds nothing.
  EXPECT_EQ(parent.commands, (std::vector<unsigned>{CM_COMPRESS, CM_PLAY, CM_PLAY, CM_PLAY}));
  // Named for assistive technology by what it does, its tooltip as its description.
  parent.play->Name = "Play";
  parent.play->ToolTip = "Drop sound files here to play them";
  EXPECT_EQ(parent.play->AccessibleRole(), TAccessibleRole::Button);
  EXPECT_EQ(parent.play->AccessibleName(), "Play");
  EXPECT_EQ(parent.play->AccessibleDescription(), parent.play->ToolTip);
}

}  // namespace quorel
