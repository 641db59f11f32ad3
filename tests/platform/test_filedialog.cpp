// The file dialog: a real QFileDialog hands back a chosen path of any length; the answerer
// seam stands in for it; cancelling leaves the path alone.
#include "window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Ends whatever modal loop runs, so that a failing test cannot hang.
void CloseModal() {
  if (QWidget* modal = QApplication::activeModalWidget())
    QMetaObject::invokeMethod(modal, "reject");
}

}  // namespace

TEST_F(WindowTest, TheRealDialogReturnsAPathLongerThanEightyCharacters) {
  QTemporaryDir directory;
  ASSERT_TRUE(directory.isValid());
  const QString longName = QString("a sound file with a name that is longer than eighty characters "
                                   "all by itself, and more.wav");
  const QString chosen = directory.filePath(longName);
  {
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_GT(chosen.toUtf8().size(), 80);

  TApplication application("PlatformDialogTest");
  TWindow owner(nullptr, "Owner");
  ASSERT_TRUE(owner.Create());
  owner.Show(SW_SHOW);
  std::string path = directory.path().toStdString() + "/*.*";
  QString title;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    if (!name) {
      ADD_FAILURE() << "no file dialog with a file name field";
      CloseModal();
      return;
    }
    title = dialog->windowTitle();
    // As the user would: the name typed into the dialog's file name field, then Open.
    name->setText(chosen);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  EXPECT_EQ(application.ExecDialog(new TFileDialog(&owner, SD_FILEOPEN, path)), IDOK);
  EXPECT_EQ(title, "File Open");
  EXPECT_EQ(path, chosen.toStdString());

  std::string unchanged = directory.path().toStdString() + "/*.*";
  const std::string before = unchanged;
  QTimer::singleShot(100, [] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    EXPECT_NE(dialog, nullptr);
    CloseModal();
  });
  EXPECT_EQ(application.ExecDialog(new TFileDialog(&owner, SD_FILEOPEN, unchanged)), IDCANCEL);
  EXPECT_EQ(unchanged, before);
}

TEST_F(WindowTest, TheAnswererStandsInForTheDialog) {
  TApplication application("PlatformAnswererTest");
  std::string seenTitle, seenPath;
  bool confirm = true;
  SetFileDialogAnswerer([&](const char* title, std::string& path) {
    seenTitle = title;
    seenPath = path;
    path = "/a/chosen/file.wav";
    return confirm;
  });
  std::string path = "*.*";
  EXPECT_EQ(application.ExecDialog(new TFileDialog(nullptr, SD_FILEOPEN, path)), IDOK);
  EXPECT_EQ(seenTitle, "File Open");
  EXPECT_EQ(seenPath, "*.*");
  EXPECT_EQ(path, "/a/chosen/file.wav");
  confirm = false;
  std::string kept = "*.*";
  EXPECT_EQ(application.ExecDialog(new TFileDialog(nullptr, SD_FILEOPEN, kept)), IDCANCEL);
  EXPECT_EQ(kept, "*.*");
  SetFileDialogAnswerer(nullptr);
}
