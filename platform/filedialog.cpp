// The file dialog over QFileDialog.
#include "platform/filedialog.h"

#include "modal_p.h"
#include "platform/msgbox.h"
#include "platform/translation.h"
#include "seamhooks_p.h"
#include "windowimpl_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QStringList>

namespace quorel {

namespace {

// Room for the name, size, type and date columns of the detailed list, within the screen.
constexpr int DialogWidth = 820;
constexpr int DialogHeight = 520;

// Splits a file pattern into the folder to show and the name filter to use.
void SplitFilePattern(const std::string& pattern, QString& directory, QString& filter, QString& name) {
  const QString spec = QString::fromStdString(pattern);
  const QFileInfo info(spec);
  if (!spec.isEmpty() && info.isDir()) {
    directory = info.absoluteFilePath();
    return;
  }
  const int slash = spec.lastIndexOf('/');
  directory = slash >= 0 ? spec.left(slash + 1) : QString();
  if (directory.isEmpty()) directory = QDir::currentPath();
  const QString last = spec.mid(slash + 1);
  if (last.contains('*') || last.contains('?')) {
    // "*.*" means every file, also those without a dot in their names.
    filter = last == "*.*" ? QString("*") : last;
  } else {
    name = last;
  }
}

}  // namespace

TFileDialogStandIn& FileDialogStandIn() {
  static TFileDialogStandIn answerer;
  return answerer;
}

const char* FileDialogTitle(const TFileDialog&) {
  return TranslateText("TFileDialog", QT_TRANSLATE_NOOP("TFileDialog", "File Open"));
}

TFileDialog::TFileDialog(TWindow* AParent, int AResourceId, std::string& AFilePath)
    : Parent(AParent), ResourceId(AResourceId), FilePath(AFilePath) {}

TFileDialog::~TFileDialog() = default;

int TFileDialog::Execute() {
  const bool multiple = AllowMultiple;
  if (FileDialogStandIn()) {
    ModalScope modal;
    FilePaths.clear();
    if (!FileDialogStandIn()(*this) || FilePaths.empty()) return IDCANCEL;
    if (!multiple) FilePaths.resize(1);
    FilePath = FilePaths.front();
    return IDOK;
  }

  QWidget* parent = nullptr;
  if (TWindowImpl* impl = WindowImpl(Parent); impl && impl->frame) parent = impl->frame->window();
  QString directory, filter, name;
  SplitFilePattern(FilePath, directory, filter, name);
  QFileDialog dialog(parent, QString::fromUtf8(FileDialogTitle(*this)), directory);
  // Qt's own dialog everywhere: the same behaviour on every desktop, and under test.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setViewMode(QFileDialog::Detail);
  if (!Filters.empty()) {
    QStringList filters;
    for (const std::string& f : Filters) filters << QString::fromStdString(f);
    dialog.setNameFilters(filters);
  } else if (!filter.isEmpty()) {
    dialog.setNameFilter(filter);
  }
  if (!name.isEmpty()) dialog.selectFile(name);
  QSize size(DialogWidth, DialogHeight);
  if (const QScreen* screen = parent ? parent->screen() : dialog.screen())
    size = size.boundedTo(screen->availableGeometry().size());
  dialog.resize(size);
  int result;
  {
    ModalScope modal;
    result = dialog.exec();
  }
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  FilePaths.clear();
  for (const QString& chosen : dialog.selectedFiles()) FilePaths.push_back(chosen.toStdString());
  FilePath = FilePaths.front();
  return IDOK;
}

}  // namespace quorel
