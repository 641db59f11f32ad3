// The idle scheduler: one pass at a time, against real files, the real main window and panel,
// the message-box recorder and the scripted media device.
#include "quorel_fixture.h"

#include "general/cerror.h"
#include "cinfopanel.h"
#include "general/clist.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "platform/drawing.h"
#include "jobs/jobsettings.h"

#include <string>
#include <vector>

namespace quorel {

namespace {
// Marks a pixel of the panel through a device context of its own, outside every row: a
// repaint with erasing wipes it.
constexpr int MarkX = 3;
constexpr COLORREF MarkColour = RGB(250, 10, 10);
constexpr std::uint32_t MarkPixel = 0xFFFA0A0A;

void MarkPanel(CInfoPanel* panel, int y) {
  HDC dc = GetDC(panel->HWindow);
  SetPixel(dc, MarkX, y, MarkColour);
  ReleaseDC(panel->HWindow, dc);
}

using Texts = std::vector<std::string>;
}  // namespace

class SchedulerTest : public ProgramTest {
protected:
  // A pixel below every row the tests make.
  int MarkY() const { return panel->FontHeight * 8; }
  bool MarkStands() { return PanelImage().At(MarkX, MarkY()) == MarkPixel; }
  // Task and status of an item as the Job Status view shows them.
  Texts JobAndStatus(const CWorkItem* item) const {
    return {panel->CellText(*item, 1), StatusStr[item->Status]};  // the cell shows a percentage while active
  }
};

TEST_F(SchedulerTest, AnEmptyListPassChangesNothingAndDoesNotRepaint) {
  MarkPanel(panel, MarkY());
  ASSERT_TRUE(MarkStands());
  EXPECT_FALSE(Pass());
  EXPECT_TRUE(MarkStands());
  EXPECT_EQ(app->CompressWR, nullptr);
  EXPECT_EQ(app->PlayWR, nullptr);
  EXPECT_EQ(app->SetupWR, nullptr);
  EXPECT_TRUE(boxes->Records.empty());

  // A pass that starts or ends a job repaints that job's row, and nothing else.
  WriteMonoWave(folder / "a.wav", 3000);
  Add(folder / "a.wav", JobCompress);
  const int rowY = panel->FontHeight + 3 + 1;
  auto markedPass = [&] {
    MarkPanel(panel, MarkY());
    MarkPanel(panel, rowY);
    Pass();
  };
  markedPass();  // starts the job
  EXPECT_TRUE(MarkStands());
  EXPECT_NE(PanelImage().At(MarkX, rowY), MarkPixel);
  for (int i = 0; i < 10000 && Items()[0]->Status != StatusFinished; ++i) markedPass();
  // The pass that ended it.
  EXPECT_TRUE(MarkStands());
  EXPECT_NE(PanelImage().At(MarkX, rowY), MarkPixel);
  EXPECT_EQ(Items()[0]->Status, StatusFinished);
}

TEST_F(SchedulerTest, TwoCompressJobsAndOnePlayAddedBeforeAPass) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) WriteMonoWave(folder / name, 10000);
  Add(folder / "a.wav", JobCompress);
  Add(folder / "b.wav", JobCompress);
  Add(folder / "c.wav", JobPlay);
  const std::vector<CWorkItem*> items = Items();
  ASSERT_EQ(items.size(), 3u);

  EXPECT_TRUE(Pass());
  // The play and the first compress job were made and both took their first step.
  ASSERT_NE(app->PlayWR, nullptr);
  ASSERT_NE(app->CompressWR, nullptr);
  EXPECT_EQ(app->PlayWR->WItem, items[2]);
  EXPECT_EQ(app->CompressWR->WItem, items[0]);
  EXPECT_GT(app->CompressWR->PercentDone, 0.0f);
  EXPECT_EQ(app->PlayWR->PercentDone, 0.1f);
  EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_OPEN, MCI_SET, MCI_PLAY}));
  EXPECT_EQ(script.Calls()[0].elementName, folder / "c.wav");
  EXPECT_EQ(items[1]->Status, StatusWaiting);

  // The record of the second is made in the pass in which the first ends, and steps next pass.
  PassUntil([&] { return items[0]->Status == StatusFinished; });
  ASSERT_NE(app->CompressWR, nullptr);
  EXPECT_EQ(app->CompressWR->WItem, items[1]);
  EXPECT_EQ(app->CompressWR->PercentDone, 0.0f);
  Pass();
  EXPECT_GT(app->CompressWR->PercentDone, 0.0f);
  EXPECT_TRUE(FileExists(folder / "a.csf"));

  // The play ends with the device's notice; the pass after it stops and closes the device.
  ASSERT_TRUE(script.PostPlayEnd());
  ProcessPendingEvents();
  script.ClearCalls();
  Pass();
  EXPECT_EQ(app->PlayWR, nullptr);
  EXPECT_EQ(items[2]->Status, StatusFinished);
  EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_STOP, MCI_CLOSE}));

  PassUntil([&] { return app->CompressWR == nullptr; });
  EXPECT_EQ(items[1]->Status, StatusFinished);
  EXPECT_TRUE(FileExists(folder / "b.csf"));
  EXPECT_FALSE(Pass());  // nothing left to do
  EXPECT_TRUE(boxes->Records.empty());
}

TEST_F(SchedulerTest, APlayWaitsForTheCompressionOfTheSameFile) {
  WriteMonoWave(folder / "a.wav", 10000);
  Add(folder / "a.wav", JobCompress);
  Pass();
  ASSERT_NE(app->CompressWR, nullptr);
  Add(folder / "a.wav", JobPlay);
  const std::vector<CWorkItem*> items = Items();
  ASSERT_EQ(items.size(), 2u);
  Pass();
  EXPECT_EQ(app->PlayWR, nullptr);
  EXPECT_EQ(items[1]->Status, StatusWaiting);
  PassUntil([&] { return items[0]->Status == StatusFinished; });
  EXPECT_EQ(items[1]->Status, StatusWaiting);
  EXPECT_TRUE(script.Calls().empty());
  Pass();
  ASSERT_NE(app->PlayWR, nullptr);
  EXPECT_EQ(items[1]->Status, StatusActive);
  // Only a play runs: no work is pending (the play is polled after a short delay).
  EXPECT_FALSE(Pass());
}

TEST_F(SchedulerTest, ACompressedFilePlayedWhileACompressJobRuns) {
  const std::string csf = MakeCompressedFile(folder, "x", 6000);
  WriteMonoWave(folder / "a.wav", 20000);
  WriteMonoWave(folder / "b.wav", 3000);
  Add(folder / "a.wav", JobCompress);
  Pass();
  ASSERT_NE(app->CompressWR, nullptr);
  Add(csf, JobPlay);
  Add(folder / "b.wav", JobCompress);
  const std::vector<CWorkItem*> items = Items();
  CWorkItem* x = items[1];
  CWorkItem* b = items[2];

  // The setup record is made at once and waits, untouched, while the compress job runs.
  Pass();
  ASSERT_NE(app->SetupWR, nullptr);
  EXPECT_EQ(app->SetupWR->WItem, x);
  EXPECT_EQ(JobAndStatus(x), (Texts{"Decompress", "Active"}));
  EXPECT_EQ(std::string(app->SetupWR->OFileName), TempFileName);
  const std::string scratch = TempFileName;
  EXPECT_NE(scratch, "temp.wav");
  EXPECT_EQ(scratch.substr(scratch.size() - 9), "/temp.wav");
  PassUntil([&] { return app->CompressWR == nullptr; });
  EXPECT_EQ(items[0]->Status, StatusFinished);
  // No further compress job starts before the setup is over.
  EXPECT_EQ(b->Status, StatusWaiting);
  EXPECT_GT(app->SetupWR->PercentDone, 0.0f);  // stepped in the pass in which the compress job ended

  PassUntil([&] { return app->PlayWR != nullptr; });
  EXPECT_EQ(app->SetupWR, nullptr);
  EXPECT_EQ(JobAndStatus(x), (Texts{"Play", "Active"}));
  EXPECT_TRUE(FileExists(scratch));
  EXPECT_FALSE(FileExists(folder / "x.wav"));  // the scratch file is not written beside the input
  Pass();
  ASSERT_FALSE(script.Calls().empty());
  EXPECT_EQ(script.Calls()[0].command, MCI_OPEN);
  EXPECT_EQ(script.Calls()[0].elementName, scratch);
  // Compress jobs resume beside the play.
  EXPECT_EQ(b->Status, StatusActive);

  ASSERT_TRUE(script.PostPlayEnd());
  ProcessPendingEvents();
  PassUntil([&] { return app->PlayWR == nullptr; });
  EXPECT_EQ(JobAndStatus(x), (Texts{"Play", "Finished"}));
  PassUntil([&] { return b->Status == StatusFinished; });
  EXPECT_TRUE(boxes->Records.empty());
}

TEST_F(SchedulerTest, AFileIsListedOnceForEachJob) {
  WriteMonoWave(folder / "a.wav", 2000);
  Add(folder / "a.wav", JobCompress);
  PassUntil([&] { return Items()[0]->Status == StatusFinished; });
  Add(folder / "a.wav", JobCompress);  // the finished entry still refuses it
  EXPECT_EQ(Items().size(), 1u);
  Add(folder / "a.wav", JobPlay);
  EXPECT_EQ(Items().size(), 2u);
  // Names are compared exactly: another spelling is another file.
  WriteMonoWave(folder / "A.wav", 2000);
  Add(folder / "A.wav", JobCompress);
  EXPECT_EQ(Items().size(), 3u);

  // Once the finished entry is removed, the file can be processed again.
  CWorkItem probe((folder / "a.wav").c_str(), JobCompress);
  app->RemoveItem(&probe);
  EXPECT_EQ(Items().size(), 2u);
  EXPECT_EQ(app->FindNext(&probe, JobPlay), nullptr);  // an item no longer listed has no successor
  Add(folder / "a.wav", JobCompress);
  EXPECT_EQ(Items().size(), 3u);
}

TEST_F(SchedulerTest, AFailedJobIsReportedAndTheNextStartsInALaterPass) {
  WriteBytes(folder / "stereo.wav", WaveFileBytes(2, 8, 11025, SoundSamples(4000)));
  WriteMonoWave(folder / "b.wav", 2000);
  Add(folder / "stereo.wav", JobCompress);
  Add(folder / "b.wav", JobCompress);
  const std::vector<CWorkItem*> items = Items();
  ASSERT_EQ(items.size(), 2u);

  Pass();
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].Text,
            "Cannot process file stereo.wav\n"
            "not supported: 2 channels, 8 bits per sample (only mono, at most 8 bits)");
  EXPECT_EQ(boxes->Records[0].Caption, "Invalid file type!");
  EXPECT_EQ(boxes->Records[0].Owner, main->HWindow);
  EXPECT_EQ(boxes->Records[0].CheckBox, "Don't show further failures");
  EXPECT_EQ(ErrorNumber, -1);
  EXPECT_EQ(items[0]->Status, StatusFailed);
  EXPECT_EQ(JobAndStatus(items[0]), (Texts{"Compress", "Failed"}));
  EXPECT_EQ(app->CompressWR, nullptr);
  EXPECT_EQ(items[1]->Status, StatusWaiting);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(items[1]->Status, StatusActive);
  PassUntil([&] { return items[1]->Status == StatusFinished; });
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"b.csf", "b.wav", "stereo.wav"}));
  EXPECT_EQ(boxes->Records.size(), 1u);
}

// Nobody asked to replace it: a file that appears at the output's name while the job runs
// (so nobody was asked about it) is kept, and the job fails saying so.
TEST_F(SchedulerTest, AFileThatAppearsAtTheOutputsNameIsKeptAndTheJobFails) {
  WriteMonoWave(folder / "b.wav", 6000);
  const std::vector<byte> mine = {'m', 'i', 'n', 'e'};
  Add(folder / "b.wav", JobCompress);
  CWorkItem* b = Items()[0];
  Pass();
  ASSERT_EQ(b->Status, StatusActive);
  WriteBytes(folder / "b.csf", mine);
  PassUntil([&] { return b->Status != StatusActive; });
  ASSERT_EQ(boxes->Records.size(), 1u) << "a failure, not a question";
  EXPECT_EQ(boxes->Records[0].Text,
            "Cannot process file b.wav\n"
            "cannot write b.csf: a file of that name appeared while the job ran, and was kept");
  EXPECT_EQ(boxes->Records[0].Caption, "File exists!");
  EXPECT_EQ(b->Status, StatusFailed);
  EXPECT_EQ(ErrorNumber, -1);
  EXPECT_EQ(app->CompressWR, nullptr);
  EXPECT_EQ(ReadBytes(folder / "b.csf"), mine);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"b.csf", "b.wav"}));
}

// The scratch file is the program's own business: the box names the file the user gave.
TEST_F(SchedulerTest, AScratchPlayThatCannotStartNamesTheCompressedFile) {
  const std::string csf = MakeCompressedFile(folder, "x", 3000);
  script.SetResult(MCI_OPEN, MCIERR_NO_AUDIO_OUTPUT);
  Add(csf, JobPlay);
  CWorkItem* x = Items()[0];
  PassUntil([&] { return !boxes->Records.empty(); });
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].Text,
            "Cannot process file x.csf\ncannot play: no sound output (is a sound server running?)");
  EXPECT_EQ(boxes->Records[0].Caption, "Cannot play file!");
  EXPECT_EQ(app->PlayWR, nullptr);
  EXPECT_EQ(x->Status, StatusFailed);
  EXPECT_EQ(JobAndStatus(x), (Texts{"Play", "Failed"}));
  EXPECT_FALSE(Pass());
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"x.csf"}));
}

TEST_F(SchedulerTest, ShutdownDuringAJobRemovesThePartialOutputAndTheScratchFolder) {
  WriteMonoWave(folder / "long.wav", 60000);
  const std::vector<byte> input = ReadBytes(folder / "long.wav");
  Add(folder / "long.wav", JobCompress);
  PassUntil([&] { return app->CompressWR && app->CompressWR->PercentDone > 60.0f; });
  EXPECT_GT(folder.Entries().size(), 1u);  // the output is being written
  const std::string scratch = TempFileName;
  const std::string scratchFolder = scratch.substr(0, scratch.size() - 9);
  ASSERT_TRUE(FileExists(scratchFolder));

  EndProgram();
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"long.wav"}));
  EXPECT_EQ(ReadBytes(folder / "long.wav"), input);
  EXPECT_FALSE(FileExists(scratchFolder));
  EXPECT_STREQ(TempFileName, "temp.wav");
}

TEST_F(SchedulerTest, ShutdownDuringAScratchPlayRemovesTheScratchFile) {
  const std::string csf = MakeCompressedFile(folder, "x", 3000);
  Add(csf, JobPlay);
  PassUntil([&] { return app->PlayWR != nullptr; });
  Pass();
  const std::string scratch = TempFileName;
  ASSERT_TRUE(FileExists(scratch));
  EndProgram();
  EXPECT_FALSE(FileExists(scratch));
  EXPECT_FALSE(FileExists(scratch.substr(0, scratch.size() - 9)));
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"x.csf"}));
}

}  // namespace quorel
