// Resource lookup: the program's table, and the few resources of the layer itself.
#include "platform/resource.h"

#include "drawing_p.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>

#include <map>

namespace quorel {

// An empty type is enough: only the address of its one object matters, as a handle that is not
// null.
struct HINSTANCE__ {};

namespace {

// These stand in for absent finders, so a lookup can call through the table without testing for
// null.
const TMenuResource* NoMenu(int) { return nullptr; }
const TPictureResource* NoPicture(int) { return nullptr; }

TResourceTable& Table() {
  static TResourceTable table{NoMenu, NoPicture, NoPicture};
  return table;
}

}  // namespace

void SetResourceTable(const TResourceTable& table) {
  // Each finder falls back by itself, so a table may supply menus alone and leave icons and
  // bitmaps finding nothing.
  Table().FindMenu = table.FindMenu ? table.FindMenu : NoMenu;
  Table().FindIcon = table.FindIcon ? table.FindIcon : NoPicture;
  Table().FindBitmap = table.FindBitmap ? table.FindBitmap : NoPicture;
}

const TResourceTable& GetResourceTable() { return Table(); }

HINSTANCE GetModuleInstance() {
  static HINSTANCE__ module;
  return &module;
}

// Returns a pointer into the map, which stays valid as more icons are added because map nodes do
// not move. Failures are not stored, so a later call with the same id looks again.
HICON LoadIcon(HINSTANCE instance, int id) {
  static std::map<int, HICON__> loaded;
  if (!instance) return nullptr;
  auto found = loaded.find(id);
  if (found != loaded.end()) return &found->second;
  const TPictureResource* picture = Table().FindIcon(id);
  if (!picture) return nullptr;
  QIcon icon;
  if (picture->Svg) {
    // The sizes desktops ask for, each drawn from the picture itself.
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
      // A copy, so that setting the size leaves the table's own picture as it was.
      TPictureResource sized = *picture;
      sized.Width = sized.Height = side;
      const QImage image = ImageFromPicture(sized);
      // One size that cannot be drawn gives up the whole icon, and nothing is cached.
      if (image.isNull()) return nullptr;
      icon.addPixmap(QPixmap::fromImage(image));
    }
  } else {
    const QImage image = ImageFromPicture(*picture);
    if (image.isNull()) return nullptr;
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return &loaded.emplace(id, HICON__{icon}).first->second;
}

HICON ApplicationIcon() {
  static HICON__ standard{QIcon()};
  // The style needs an application object. Until one exists the result is null and the icon stays
  // empty, so a later call can still fill it.
  if (standard.icon.isNull() && qApp)
    standard.icon = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
  return qApp ? &standard : nullptr;
}

}  // namespace quorel
