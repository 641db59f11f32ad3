// Resource lookup: the program's table, and the few resources of the layer itself.
#include "platform/resource.h"

#include "drawing_p.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>

#include <map>

namespace quorel {

struct HINSTANCE__ {};

namespace {

const TMenuResource* NoMenu(int) { return nullptr; }
const TPictureResource* NoPicture(int) { return nullptr; }

// The table starts with functions that find nothing, so a lookup made before SetResourceTable can
// call its entry without a null check.
TResourceTable& Table() {
  static TResourceTable table{NoMenu, NoPicture, NoPicture};
  return table;
}

}  // namespace

void SetResourceTable(const TResourceTable& table) {
  // A null entry is replaced in the same way, which keeps each entry callable.
  Table().FindMenu = table.FindMenu ? table.FindMenu : NoMenu;
  Table().FindIcon = table.FindIcon ? table.FindIcon : NoPicture;
  Table().FindBitmap = table.FindBitmap ? table.FindBitmap : NoPicture;
}

const TResourceTable& GetResourceTable() { return Table(); }

HINSTANCE GetModuleInstance() {
  static HINSTANCE__ module;
  return &module;
}

// Icons are made once per id and handed out by address; a std::map does not move its elements, so
// earlier handles survive later loads. A failed lookup is not remembered and is tried again at the
// next call.
HICON LoadIcon(HINSTANCE instance, int id) {
  static std::map<int, HICON__> loaded;
  if (!instance) return nullptr;
  auto found = loaded.find(id);
  if (found != loaded.end()) return &found->second;
  const TPictureResource* picture = Table().FindIcon(id);
  if (!picture) return nullptr;
  const QImage image = ImageFromPicture(*picture);
  if (image.isNull()) return nullptr;
  return &loaded.emplace(id, HICON__{QIcon(QPixmap::fromImage(image))}).first->second;
}

HICON ApplicationIcon() {
  static HICON__ standard{QIcon()};
  // The style needs the application object, so the icon is fetched on the first call made once
  // that exists; until then the result is null.
  if (standard.icon.isNull() && qApp)
    standard.icon = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
  return qApp ? &standard : nullptr;
}

}  // namespace quorel
