// The file dialog over QFileDialog.
#include "filedialog.h"

#include "modal_p.h"
#include "msgbox.h"
#include "windowimpl_p.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

TFileDialogAnswerer& Answerer() {
  static TFileDialogAnswerer answerer;
  return answerer;
}

const char* TitleOf(int resourceId) { return resourceId == SD_FILESAVE ? "File Save As" : "File Open"; }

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
  if (directory.isEmpty())
    directory = QDir::currentPath();
  const QString last = spec.mid(slash + 1);
  if (last.contains('*') || last.contains('?')) {
    // "*.*" means every file, also those without a dot in their names.
    filter = last == "*.*" ? QString("*") : last;
  } else {
    name = last;
  }
}

}  // namespace

void SetFileDialogAnswerer(TFileDialogAnswerer answerer) { Answerer() = std::move(answerer); }

TFileDialog::TFileDialog(TWindow* AParent, int AResourceId, std::string& AFilePath)
    : Parent(AParent), ResourceId(AResourceId), FilePath(AFilePath) {}

TFileDialog::~TFileDialog() = default;

int TFileDialog::Execute() {
  const char* title = TitleOf(ResourceId);
  if (Answerer()) {
    ModalScope modal;
    std::string path = FilePath;
    if (!Answerer()(title, path))
      return IDCANCEL;
    FilePath = path;
    return IDOK;
  }

  QWidget* parent = nullptr;
  if (Parent && Parent->Impl() && Parent->Impl()->frame)
    parent = Parent->Impl()->frame->window();
  QString directory, filter, name;
  SplitFilePattern(FilePath, directory, filter, name);
  QFileDialog dialog(parent, QString::fromUtf8(title), directory);
  // Qt's own dialog everywhere: the same behaviour on every desktop, and under test.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(ResourceId == SD_FILESAVE ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setAcceptMode(ResourceId == SD_FILESAVE ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!filter.isEmpty())
    dialog.setNameFilter(filter);
  if (!name.isEmpty())
    dialog.selectFile(name);
  int result;
  {
    ModalScope modal;
    result = dialog.exec();
  }
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return IDCANCEL;
  FilePath = dialog.selectedFiles().front().toStdString();
  return IDOK;
}
