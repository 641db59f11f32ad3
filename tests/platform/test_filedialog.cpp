// The file dialog: a real QFileDialog hands back a chosen path of any length; the answerer
// seam stands in for it; cancelling leaves the path alone.
#include "window_fixture.h"
#include "seams/filedialoganswerer.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QScreen>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

namespace quorel {

namespace {

// Ends whatever modal loop runs, so that a failing test cannot hang.
void CloseModal() {
  // Calls the slot by name, so any modal widget that has a reject slot will do; with no modal
  // widget open nothing happens.
  if (QWidget* modal = QApplication::activeModalWidget()) QMetaObject::invokeMethod(modal, "reject");
}

// ExecDialog destroys the dialog: this one leaves its chosen files behind.
class Keeping : public TFileDialog {
public:
  // Both path and out are the caller's own variables and have to outlive the dialog.
  Keeping(TWindow* owner, std::string& path, std::vector<std::string>& out)
      : TFileDialog(owner, SD_FILEOPEN, path), out(out) {}
  // This body runs before the base class is destroyed, so FilePaths still holds the chosen files.
  ~Keeping() override { out = FilePaths; }
  std::vector<std::string>& out;
};

}  // namespace

TEST_F(WindowTest, TheRealDialogReturnsAPathLongerThanEightyCharacters) {
  QTemporaryDir directory;
  ASSERT_TRUE(directory.isValid());
  const QString longName = QString(
      "a sound file with a name that is longer than eighty characters "
      "all by itself, and more.wav");
  const QString chosen = directory.filePath(longName);
  {
    // The file must really exist, as the dialog is asked to open one; leaving the block closes it.
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_GT(chosen.toUtf8().size(), 80);

  TApplication application("PlatformDialogTest");
  TWindow owner(nullptr, "Owner");
  ASSERT_TRUE(owner.Create());
  owner.Show(SW_SHOW);
  // The path goes both ways: it tells the dialog where to start and receives the chosen file.
  std::string path = directory.path().toStdString() + "/*.*";
  QString title;
  // Set before ExecDialog, which does not return until the dialog ends; the timer fires inside the
  // dialog's own event loop. Every way through it has to end the dialog, or the test would wait
  // for ever.
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // This is the object name of the field in Qt's own dialog widget. If it is not found, the test
    // fails and closes whatever is open.
    auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    if (!name) {
      ADD_FAILURE() << "no file dialog with a file name field";
      CloseModal();
      return;
    }
    // Copied now, because the dialog no longer exists once ExecDialog has returned.
    title = dialog->windowTitle();
    // As the user would: the name typed into the dialog's file name field, then Open.
    name->setText(chosen);
    // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  EXPECT_EQ(application.ExecDialog(new TFileDialog(&owner, SD_FILEOPEN, path)), IDOK);
  EXPECT_EQ(title, "File Open");
  EXPECT_EQ(path, chosen.toStdString());

  // The same start again, this time cancelled: the caller's string must keep its pattern to the
  // last character.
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

TEST_F(WindowTest, TheRealDialogTakesSeveralFilesUnderItsFiltersAtASizeForItsColumns) {
  QTemporaryDir directory;
  ASSERT_TRUE(directory.isValid());
  for (const char* name : {"a.wav", "b.csf", "notes.txt"}) {
    QFile file(directory.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  TApplication application("PlatformDialogTest");
  TWindow owner(nullptr, "Owner");
  ASSERT_TRUE(owner.Create());
  owner.Show(SW_SHOW);
  std::string path = directory.path().toStdString() + "/";
  std::vector<std::string> chosen;
  QStringList filters;
  QString shownFolder;
  // Starts as a mode other than the one expected, so the check below cannot pass if the timer's
  // function did not get that far.
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  QSize size;
  QTimer::singleShot(100, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    if (!name) {
      ADD_FAILURE() << "no file dialog with a file name field";
      CloseModal();
      return;
    }
    filters = dialog->nameFilters();
    shownFolder = dialog->directory().absolutePath();
    mode = dialog->fileMode();
    size = dialog->size();
    // Each name stands in quotes with a blank between them, relative to the folder shown.
    name->setText("\"a.wav\" \"b.csf\"");  // two files chosen, as the dialog writes them
    QMetaObject::invokeMethod(dialog, "accept");
  });
  auto* keeping = new Keeping(&owner, path, chosen);
  // Set before ExecDialog, which is where the dialog is built from them. After that call keeping
  // is a dead pointer and only chosen may be read.
  keeping->Filters = {"Sound files (*.wav *.csf)", "All files (*)"};
  keeping->AllowMultiple = true;
  EXPECT_EQ(application.ExecDialog(keeping), IDOK);
  EXPECT_EQ(filters, (QStringList{"Sound files (*.wav *.csf)", "All files (*)"}));
  EXPECT_EQ(shownFolder, QDir(directory.path()).absolutePath());
  EXPECT_EQ(mode, QFileDialog::ExistingFiles);
  // Wide and high enough for the name, size, type and date columns, as far as the screen allows.
  const QSize room = QSize(800, 500).boundedTo(QApplication::primaryScreen()->availableGeometry().size());
  // boundedTo takes the smaller value in each direction: where 640 by 480 is available, the dialog
  // need only be that large.
  EXPECT_GE(size.width(), room.width());
  EXPECT_GE(size.height(), room.height());
  const std::string folder = QDir(directory.path()).absolutePath().toStdString();
  EXPECT_EQ(chosen, (std::vector<std::string>{folder + "/a.wav", folder + "/b.csf"}));
  // With several files chosen, the single path gets the first.
  EXPECT_EQ(path, folder + "/a.wav");
}

TEST_F(WindowTest, TheAnswererStandsInForTheDialog) {
  TApplication application("PlatformAnswererTest");
  std::string seenTitle, seenPath;
  std::vector<std::string> answer{"/a/chosen/file.wav", "/a/chosen/other.csf"};
  bool confirm = true;
  // The function holds references to this test's locals, which is why it is taken out again at the
  // end of the test.
  SetFileDialogAnswerer([&](TFileDialog& dialog) {
    seenTitle = FileDialogTitle(dialog);
    seenPath = dialog.FilePath;
    // Offers both files in every case, whether or not the dialog allows several.
    dialog.FilePaths = answer;
    return confirm;
  });
  // Where several files are not allowed, only the first of the answer may be left in FilePaths.
  const struct {
    bool multiple;
    std::vector<std::string> paths;
  } cases[] = {{false, {"/a/chosen/file.wav"}}, {true, answer}};
  for (const auto& c : cases) {
    std::string path = "*.*";
    std::vector<std::string> paths;
    auto* dialog = new Keeping(nullptr, path, paths);
    dialog->AllowMultiple = c.multiple;
    EXPECT_EQ(application.ExecDialog(dialog), IDOK);
    EXPECT_EQ(seenTitle, "File Open");
    EXPECT_EQ(seenPath, "*.*");
    EXPECT_EQ(path, "/a/chosen/file.wav");
    EXPECT_EQ(paths, c.paths) << c.multiple;
  }
  // The answer still holds two files, so it is the refusal alone that must keep them from reaching
  // the path.
  confirm = false;
  std::string kept = "*.*";
  EXPECT_EQ(application.ExecDialog(new TFileDialog(nullptr, SD_FILEOPEN, kept)), IDCANCEL);
  EXPECT_EQ(kept, "*.*");
  // Confirmed without a file: cancelled.
  confirm = true;
  answer.clear();
  EXPECT_EQ(application.ExecDialog(new TFileDialog(nullptr, SD_FILEOPEN, kept)), IDCANCEL);
  EXPECT_EQ(kept, "*.*");
  SetFileDialogAnswerer(nullptr);
}

}  // namespace quorel
