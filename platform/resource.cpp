// Resource lookup: the program's table, and the few resources of the layer itself.
#include "platform/resource.h"

#include "gdi_p.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>

#include <map>

struct HINSTANCE__ {};

namespace {

const TMenuResource* NoMenu(int) { return nullptr; }
const TPictureResource* NoPicture(int) { return nullptr; }

TResourceTable& Table() {
  static TResourceTable table{NoMenu, NoPicture, NoPicture};
  return table;
}

}  // namespace

void SetResourceTable(const TResourceTable& table) {
  Table().FindMenu = table.FindMenu ? table.FindMenu : NoMenu;
  Table().FindIcon = table.FindIcon ? table.FindIcon : NoPicture;
  Table().FindBitmap = table.FindBitmap ? table.FindBitmap : NoPicture;
}

const TResourceTable& GetResourceTable() { return Table(); }

HINSTANCE GetModuleInstance() {
  static HINSTANCE__ module;
  return &module;
}

HICON LoadIcon(HINSTANCE instance, int id) {
  static std::map<std::pair<bool, int>, HICON__> loaded;  // (program's, id)
  const auto key = std::make_pair(instance != nullptr, id);
  auto found = loaded.find(key);
  if (found != loaded.end()) return &found->second;
  QIcon icon;
  if (instance) {
    const TPictureResource* picture = Table().FindIcon(id);
    if (!picture) return nullptr;
    const QImage image = ImageFromPicture(*picture);
    if (image.isNull()) return nullptr;
    icon = QIcon(QPixmap::fromImage(image));
  } else {
    if (id != IDI_APPLICATION || !qApp) return nullptr;
    icon = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
  }
  return &loaded.emplace(key, HICON__{icon}).first->second;
}

HCURSOR LoadCursor(HINSTANCE instance, int id) {
  static HCURSOR__ arrow{Qt::ArrowCursor};
  return !instance && id == IDC_ARROW ? &arrow : nullptr;
}
