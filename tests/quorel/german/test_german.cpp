// The window under a German locale (LANG=de_DE.UTF-8, set by ctest for this suite): its menus,
// headers, statuses, tooltips and boxes in German from the program's translation, and the
// toolkit's own texts (its dialogs' buttons) from Qt's. Kept out of the folder's glob: the
// translation is loaded in main, before any window is made.
#include "quorel_fixture.h"

#include "cdropicon.h"
#include "cinfopanel.h"
#include "cmainwin.h"
#include "jobs/cworkitem.h"
#include "jobs/jobsettings.h"
#include "languages.h"
#include "platform/accessible.h"

#include <QApplication>

#include <algorithm>
#include <cstdlib>

namespace quorel {

class GermanWindowTest : public ProgramTest {};

TEST_F(GermanWindowTest, MenusHeadersStatusesAndBoxesAreGerman) {
  const std::vector<std::string> menu = GetMenuTexts(main->HWindow);
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu.front(), "&Datei");
  for (const char* text :
       {"(De)&Komprimieren…", "&Beenden", "&Ansicht", "&Aufgabenstatus", "&Wiederholen", "Ü&ber"})
    EXPECT_NE(std::find(menu.begin(), menu.end(), text), menu.end()) << text;

  WriteMonoWave(folder / "ding.wav", 3000);
  Add(folder / "ding.wav", JobCompress);
  TAccessibleTable table;
  panel->AccessibleContents(table);
  EXPECT_EQ(table.Headers, (std::vector<std::string>{"Dateiname", "Aufgabe", "Status"}));
  ASSERT_EQ(table.Rows.size(), 1u);
  EXPECT_EQ(table.Rows[0].Cells, (std::vector<std::string>{"ding.wav", "Komprimieren", "Wartet"}));
  panel->ChangeView(CompressInfoView);
  EXPECT_EQ(panel->CellText(*Items()[0], 3), "k. A.");  // a wave file not yet compressed
  panel->ChangeView(JobStatusView);
  ASSERT_TRUE(PassUntil([&] { return Items()[0]->Status == StatusFinished; }));
  EXPECT_EQ(panel->CellText(*Items()[0], 2), "Fertig");
  EXPECT_EQ(main->StatusText(), "1 von 1 fertig");
  EXPECT_EQ(main->PlayIcon->AccessibleName(), "Abspielen");
  EXPECT_EQ(main->PlayIcon->ToolTip, "Klangdateien hier ablegen, um sie abzuspielen");

  // A file that is not a sound: the box and its reason.
  WriteBytes(folder / "notes.txt", {'h', 'i'});
  main->AddFile((folder / "notes.txt").c_str(), JobCompress);
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].Caption, "Datei kann nicht geöffnet werden!");
  EXPECT_NE(boxes->Records[0].Text.find("keine Klangdatei"), std::string::npos) << boxes->Records[0].Text;

  // The toolkit's own words, as its file dialog and boxes show them.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Suchen in:"));
}

int Main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_NO_GLIB", "1", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  LoadProgramTranslations();
  return RUN_ALL_TESTS();
}

}  // namespace quorel

int main(int argc, char** argv) { return quorel::Main(argc, argv); }
