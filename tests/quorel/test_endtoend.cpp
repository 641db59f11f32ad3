// The whole road of a file: a real ".wav" dropped from a file manager is compressed beside
// itself, the ".csf" dropped on the play icon is decompressed into the scratch file and played
// (by the scripted device), and the panel shows every state. Also the real message loop: it
// runs the jobs by itself and sleeps when there is nothing to do.
#include <QTimer>

#include "quorel_fixture.h"

#include "cdropicon.h"
#include "cinfopanel.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "platform/drawing.h"
#include "jobs/jobsettings.h"
#include "platform/windowops.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace quorel {

namespace {
using State = std::pair<std::string, std::string>;  // task and status as the panel shows them

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}  // namespace

class EndToEndTest : public ProgramTest {
protected:
  int RowTop(int r) const { return panel->FontHeight + 3 + r * panel->FontHeight; }

  // Whether the panel's image shows `text` at (x, y) as the panel's font draws it. The top
  // and bottom lines of the row are left out: the focus row's dotted frame runs there.
  bool PanelShows(int x, int y, const std::string& text) {
    const TWindowImage image = PanelImage();
    HDC screen = GetDC(panel->HWindow);
    HDC memory = CreateCompatibleDC(screen);
    HFONT previousFont = SelectObject(memory, panel->CurrentFont);
    SIZE extent{};
    GetTextExtentPoint(memory, text.c_str(), int(text.size()), &extent);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, extent.cx, panel->FontHeight);
    HBITMAP previousBitmap = SelectObject(memory, bitmap);
    const RECT cell{0, 0, extent.cx, panel->FontHeight};
    FillRect(memory, &cell, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(memory, TRANSPARENT);
    TextOut(memory, 0, 0, text.c_str(), int(text.size()));
    bool same = extent.cx > 0;
    for (int j = 1; j < panel->FontHeight - 1 && same; ++j)
      for (int i = 0; i < extent.cx && same; ++i) {
        const COLORREF c = GetPixel(memory, i, j);
        const std::uint32_t expected =
            0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        same = image.At(x + i, y + j) == expected;
      }
    SelectObject(memory, previousBitmap);
    SelectObject(memory, previousFont);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(panel->HWindow, screen);
    return same;
  }
};

TEST_F(EndToEndTest, AWaveFileIsCompressedBesideItselfAndItsCompressedFilePlaysThroughTheScratchFile) {
  const std::string wave = folder / "Ding.wav";
  WriteMonoWave(wave, 120000);
  const std::vector<byte> original = ReadBytes(wave);

  ASSERT_TRUE(SimulateFileDrop(panel->HWindow, 50, 40, {wave}));
  ProcessPendingEvents();
  ASSERT_EQ(Items().size(), 1u);
  CWorkItem* item = Items()[0];
  EXPECT_TRUE(PanelShows(panel->ColumnX(0), RowTop(0), "Ding.wav"));
  EXPECT_TRUE(PanelShows(panel->ColumnX(1), RowTop(0), "Compress"));
  EXPECT_TRUE(PanelShows(panel->ColumnX(2), RowTop(0), "Waiting"));
  EXPECT_FALSE(PanelShows(panel->ColumnX(2), RowTop(0), "Finished"));
  Pass();
  // Running: a framed bar with the percentage done.
  const std::string percent = panel->CellText(*item, 2);
  ASSERT_FALSE(percent.empty());
  EXPECT_EQ(percent.back(), '%');
  const COLORREF frame = GetSysColor(COLOR_BTNSHADOW);
  EXPECT_EQ(PanelImage().At(panel->ColumnX(2) - 1, RowTop(0) + panel->FontHeight / 2),
            0xFF000000u | (GetRValue(frame) << 16) | (GetGValue(frame) << 8) | GetBValue(frame));
  PassUntil([&] { return item->Status == StatusFinished; });
  EXPECT_TRUE(PanelShows(panel->ColumnX(2), RowTop(0), "Finished"));
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Ding.csf", "Ding.wav"}));
  EXPECT_LT(ReadBytes(folder / "Ding.csf").size(), original.size());
  EXPECT_EQ(ReadBytes(wave), original);

  ASSERT_TRUE(SimulateFileDrop(main->PlayIcon->HWindow, 4, 4, {folder / "Ding.csf"}));
  ProcessPendingEvents();
  ASSERT_EQ(Items().size(), 2u);
  CWorkItem* played = Items()[1];
  const std::string scratch = TempFileName;
  std::vector<State> seen;
  auto note = [&] {
    const State now{panel->CellText(*played, 1), StatusStr[played->Status]};  // a percentage while active
    if (seen.empty() || seen.back() != now) {
      seen.push_back(now);
      // The panel shows each state as it comes.
      EXPECT_TRUE(PanelShows(panel->ColumnX(1), RowTop(1), now.first)) << now.first;
      // While active the cell shows a bar: the percentage decompressed, then the play's position.
      if (now.first != "Decompress" && now.second != "Active") {
        EXPECT_TRUE(PanelShows(panel->ColumnX(2), RowTop(1), now.second)) << now.second;
      }
    }
  };
  note();
  PassUntil([&] {
    note();
    return app->PlayWR != nullptr && app->PlayWR->PercentDone > 0.0f;
  });
  // The scratch file is the original sound, in the program's private folder.
  EXPECT_EQ(ReadBytes(scratch), original);
  ASSERT_FALSE(script.Calls().empty());
  EXPECT_EQ(script.Calls()[0].command, MCI_OPEN);
  EXPECT_EQ(script.Calls()[0].elementName, scratch);
  EXPECT_EQ(script.Calls()[2].command, MCI_PLAY);
  EXPECT_EQ(script.Calls()[2].callback, main->HWindow);

  ASSERT_TRUE(script.PostPlayEnd());
  ProcessPendingEvents();
  PassUntil([&] {
    note();
    return played->Status == StatusFinished;
  });
  note();
  EXPECT_EQ(seen,
            (std::vector<State>{
                {"Play", "Waiting"}, {"Decompress", "Active"}, {"Play", "Active"}, {"Play", "Finished"}}));
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Ding.csf", "Ding.wav"}));
  EXPECT_TRUE(boxes->Records.empty());

  EndProgram();
  EXPECT_FALSE(FileExists(scratch));
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Ding.csf", "Ding.wav"}));
}

TEST_F(EndToEndTest, TheMessageLoopRunsTheJobsAndSleepsWhenThereIsNothingToDo) {
  WriteMonoWave(folder / "a.wav", 50000);
  Add(folder / "a.wav", JobCompress);
  CWorkItem* item = Items()[0];
  double idleCpu = -1;
  double idleFrom = 0;
  const unsigned long callsBefore = app->IdleCalls();
  unsigned long idleCalls = 0;
  QTimer watch;
  watch.setInterval(20);
  int phase = 0;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (phase == 0 && item->Status == StatusFinished) {
      phase = 1;
      idleFrom = CpuSeconds();
      idleCalls = app->IdleCalls();
      QTimer::singleShot(1500, [&] {
        idleCpu = CpuSeconds() - idleFrom;
        idleCalls = app->IdleCalls() - idleCalls;
        PostQuitMessage(0);
      });
    }
  });
  watch.start();
  QTimer::singleShot(30000, [] { PostQuitMessage(1); });  // a safety net
  app->Run();
  EXPECT_EQ(app->Status, 0);
  EXPECT_EQ(item->Status, StatusFinished);
  EXPECT_TRUE(FileExists(folder / "a.csf"));
  EXPECT_GT(app->IdleCalls(), callsBefore);
  // 1.5 s with nothing to do: the idle hook is called only for the events that arrive (the
  // test's own timer), and the process sleeps.
  EXPECT_LT(idleCalls, 200u);
  EXPECT_GE(idleCpu, 0.0);
  EXPECT_LT(idleCpu, 0.3);
}

// A run lists each folder for the temporaries that killed writers left once, at its first
// output there: one left before that is removed, one left after waits for the next run, and
// another folder is listed at its own first output. A run's outputs then cost no more in a
// folder of many files.
TEST_F(EndToEndTest, ARunListsEachFolderForLeftoversOnceAtItsFirstOutput) {
  const std::string other = folder / "other";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  const auto leftover = [](const std::string& dir, const std::string& output) {
    return dir + "/." + output + ".0123456789abcdef.part";
  };
  const auto compress = [&](const std::string& wave) {
    Add(wave, JobCompress);
    PassUntil([&] { return StatusEnded(Items().back()->Status); });
    EXPECT_EQ(Items().back()->Status, StatusFinished) << wave;
  };
  for (const std::string& wave : {folder / "a.wav", folder / "b.wav", other + "/c.wav"})
    WriteMonoWave(wave, 20000);
  const std::string early = leftover(folder.Path(), "a.csf"), late = leftover(folder.Path(), "b.csf"),
                    elsewhere = leftover(other, "c.csf");
  WriteBytes(early, {1});
  WriteBytes(elsewhere, {1});

  compress(folder / "a.wav");
  EXPECT_FALSE(FileExists(early));
  WriteBytes(late, {2});
  compress(folder / "b.wav");
  EXPECT_TRUE(FileExists(late)) << "the folder was listed again in the same run";
  compress(other + "/c.wav");
  EXPECT_FALSE(FileExists(elsewhere));

  EndProgram();
  StartProgram();
  ASSERT_EQ(std::remove((folder / "b.csf").c_str()), 0);
  compress(folder / "b.wav");
  EXPECT_FALSE(FileExists(late)) << "the next run lists the folder again";
}

}  // namespace quorel
