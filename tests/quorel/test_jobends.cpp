// How jobs end, as the user sees it through the real window: an output that exists is asked
// about and never replaced unasked; a failure says why, in its box and afterwards in the
// Status cell's tooltip; many refused files make one box; failure boxes can be silenced until
// the list is done; Edit > Stop stops running jobs. Real Qt events, offscreen.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "box_up.h"
#include "quorel_fixture.h"

#include "general/cerror.h"
#include "cinfopanel.h"
#include "general/clist.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "jobs/jobsettings.h"
#include "resources.h"
#include "platform/windowops.h"
#include "seams/msgboxrecorder.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorel {

namespace {
constexpr int Replace = AnswerReplace, ReplaceAll = AnswerReplaceAll, Skip = AnswerSkip,
              SkipAll = AnswerSkipAll;
constexpr int StopIt = AnswerStop, GoOn = AnswerGoOn;

const char QuietText[] = "Don't show further failures";
const std::vector<byte> Mine = {'m', 'i', 'n', 'e'};

}  // namespace

class JobEndTest : public ProgramTest {
protected:
  int RowMiddle(int r) const { return panel->FontHeight + 3 + r * panel->FontHeight + panel->FontHeight / 2; }
  std::string StatusTip(int r) {
    return SimulateToolTip(panel->HWindow, panel->ColumnX(2) + 3, RowMiddle(r));
  }
  std::string Status(const CWorkItem* item) const { return StatusStr[item->Status]; }
  bool AllEnded() {
    for (const CWorkItem* item : Items())
      if (!StatusEnded(item->Status)) return false;
    return true;
  }
  void Drop(const std::vector<std::string>& paths) {
    ASSERT_TRUE(SimulateFileDrop(panel->HWindow, 30, 30, paths));
    ProcessPendingEvents();
  }
  // Sound files a.wav, b.wav, ... and a file of mine at each one's ".csf" name.
  std::vector<std::string> WavesWithOutputs(int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
      const std::string stem(1, char('a' + i));
      WriteMonoWave(folder / (stem + ".wav"), 3000, unsigned(i + 1));
      WriteBytes(folder / (stem + ".csf"), Mine);
      paths.push_back(folder / (stem + ".wav"));
    }
    return paths;
  }
};

// Asked before the job writes anything: Skip keeps the file and shows no failure; Replace
// replaces it; an "All" answer holds for the other waiting entries and no question follows.
TEST_F(JobEndTest, AnExistingOutputIsReplacedOnlyWhenTheUserSaysSo) {
  struct Case {
    std::vector<int> answers;
    size_t questions;
    std::vector<bool> replaced;
  };
  const Case cases[] = {
      {{Skip, Replace}, 2, {false, true}},
      {{ReplaceAll}, 1, {true, true}},
      {{SkipAll}, 1, {false, false}},
      {{Replace, SkipAll}, 2, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.front());
    for (const std::string& entry : folder.Entries()) std::remove((folder / entry).c_str());
    while (app->WorkItems->nItems > 0) {
      CWorkItem* item = static_cast<CWorkItem*>(app->WorkItems->FirstItem());
      app->WorkItems->Detach();
      DestroyWorkItem(item);
    }
    boxes.reset();  // before the next one: recorders nest
    boxes = std::make_unique<TMessageBoxRecorder>();
    boxes->Answers = c.answers;
    Drop(WavesWithOutputs(2));
    PassUntil([&] { return AllEnded(); });
    ASSERT_EQ(boxes->Records.size(), c.questions) << "questions only, no failure box";
    EXPECT_EQ(boxes->Records[0].Text,
              "a.csf already exists. Replace it?\n\nThe new file would be compressed from a.wav, in " +
                  folder.Path() + ".");
    EXPECT_EQ(boxes->Records[0].Caption, "Replace file?");
    EXPECT_EQ(boxes->Records[0].EscapeId, Skip);
    const std::vector<CWorkItem*> items = Items();
    for (size_t i = 0; i < 2; ++i) {
      const std::string output = folder / (std::string(1, char('a' + i)) + ".csf");
      EXPECT_EQ(ReadBytes(output) == Mine, !c.replaced[i]) << output;
      EXPECT_EQ(Status(items[i]), c.replaced[i] ? "Finished" : "Skipped");
      EXPECT_EQ(StatusTip(int(i)), c.replaced[i] ? ""
                                                 : "skipped: " + std::string(1, char('a' + i)) +
                                                       ".csf already exists and was kept");
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"a.csf", "a.wav", "b.csf", "b.wav"}));
  }

  // With the list done, an "All" answer no longer holds: the next drop asks again.
  boxes.reset();  // before the next one: recorders nest
  boxes = std::make_unique<TMessageBoxRecorder>();
  WriteBytes(folder / "c.csf", Mine);
  WriteMonoWave(folder / "c.wav", 2000);
  Drop({folder / "c.wav"});
  PassUntil([&] { return AllEnded(); });
  EXPECT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(ReadBytes(folder / "c.csf"), Mine) << "the recorder's OK is no answer: kept";
}

// The real box: Escape keeps the file, and so does closing the box.
TEST_F(JobEndTest, EscapeOnTheRealQuestionSkips) {
  boxes.reset();
  const std::string song = folder / "song.csf";
  MakeCompressedFile(folder, "song", 4000);  // writes song.wav, compresses it, removes song.wav
  WriteBytes(folder / "song.wav", Mine);
  Drop({song});
  std::string asked, escapeButton;
  WhenABoxIsUp([&](QMessageBox& box) {
    asked = box.text().toStdString();
    if (box.escapeButton()) escapeButton = box.escapeButton()->text().toStdString();
    QTest::keyClick(&box, Qt::Key_Escape);
  });
  PassUntil([&] { return AllEnded(); });
  EXPECT_EQ(asked.substr(0, 36), "song.wav already exists. Replace it?");
  EXPECT_EQ(escapeButton, "&Skip");
  EXPECT_EQ(ReadBytes(folder / "song.wav"), Mine);
  EXPECT_EQ(Status(Items()[0]), "Skipped");
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"song.csf", "song.wav"}));
}

// The scratch file is the program's own: playing a ".csf" beside a ".wav" of its name asks
// nothing and touches neither.
TEST_F(JobEndTest, APlayAsksNothingAboutTheScratchFile) {
  const std::string csf = MakeCompressedFile(folder, "tune", 3000);
  WriteBytes(folder / "tune.wav", Mine);
  script.SetNotifyOnPlay(true);
  script.QueuePositions({100, 3000});
  Add(csf, JobPlay);
  PassUntil([&] { return AllEnded(); });
  EXPECT_TRUE(boxes->Records.empty());
  EXPECT_EQ(Status(Items()[0]), "Finished");
  EXPECT_EQ(ReadBytes(folder / "tune.wav"), Mine);
}

// A refused file ends Failed; its reason is in the box and stays in the Status cell's tooltip.
TEST_F(JobEndTest, AFailedJobReadsFailedAndItsTooltipSaysWhy) {
  WriteBytes(folder / "stereo8.wav", WaveFileBytes(2, 8, 11025, SoundSamples(4000)));
  WriteMonoWave(folder / "fine.wav", 2000);
  Drop({folder / "stereo8.wav", folder / "fine.wav"});
  PassUntil([&] { return AllEnded(); });
  const std::string why = "not supported: 2 channels, 8 bits per sample (only mono, at most 8 bits)";
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].Text, "Cannot process file stereo8.wav\n" + why);
  EXPECT_EQ(Status(Items()[0]), "Failed");
  EXPECT_EQ(Status(Items()[1]), "Finished");
  EXPECT_EQ(StatusTip(0), why);
  EXPECT_EQ(StatusTip(1), "");

  // Select Finished marks every entry that has ended, failed ones too.
  Add(folder / "fine.wav", JobPlay);
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_SELECTFINISHED));
  std::vector<int> marks;
  for (const CWorkItem* item : Items()) marks.push_back(item->Selected);
  EXPECT_EQ(marks, (std::vector<int>{1, 1, 0}));
}

// Each failure box offers to stay quiet for the rest of the session; the entries still fail
// with their reasons, also those of a later drop once the list was done. The next run shows
// failures again: the choice is not kept.
TEST_F(JobEndTest, FailureBoxesCanBeSilencedForTheSession) {
  std::vector<std::string> stereo;
  for (const char* name : {"s1.wav", "s2.wav", "s3.wav", "s4.wav"}) {
    WriteBytes(folder / name, WaveFileBytes(2, 8, 11025, SoundSamples(3000)));
    stereo.push_back(folder / name);
  }
  boxes->Checked = true;
  Drop({stereo[0], stereo[1], stereo[2]});
  PassUntil([&] { return AllEnded(); });
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].CheckBox, QuietText);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Status(Items()[r]), "Failed");
    EXPECT_EQ(StatusTip(r), "not supported: 2 channels, 8 bits per sample (only mono, at most 8 bits)");
  }
  boxes->Checked = false;
  Drop({stereo[3]});
  PassUntil([&] { return AllEnded(); });
  EXPECT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(Status(Items()[3]), "Failed");

  EndProgram();
  StartProgram();
  Drop({stereo[0]});
  PassUntil([&] { return AllEnded(); });
  EXPECT_EQ(boxes->Records.size(), 2u);
}

// Files of one drop that cannot be added make one box: the first ten, then how many more.
TEST_F(JobEndTest, ManyRefusedFilesOfOneDropMakeOneBox) {
  std::vector<std::string> paths;
  for (int i = 0; i < 13; ++i) {
    paths.push_back(folder / ("note" + std::to_string(i) + ".txt"));
    WriteBytes(paths.back(), {'x'});
  }
  WriteMonoWave(folder / "good.wav", 2000);
  paths.push_back(folder / "good.wav");
  Drop(paths);
  ASSERT_EQ(boxes->Records.size(), 1u);
  const std::string& text = boxes->Records[0].Text;
  EXPECT_EQ(text.substr(0, 26), "13 files were not added:\n\n");
  EXPECT_NE(text.find(paths[9] + ": not a sound file"), std::string::npos);
  EXPECT_EQ(text.find(paths[10]), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 11), "\nand 3 more");
  EXPECT_EQ(boxes->Records[0].Caption, "Cannot open files!");
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Items()[0]->Item, folder / "good.wav");
}

// Edit > Stop, after asking: the running compress job of the focus row (none marked) ends
// Stopped with no output left; "Go on" leaves it running; Delete never removes it.
TEST_F(JobEndTest, StopEndsARunningJobWithNothingLeftBehind) {
  WriteMonoWave(folder / "long.wav", 80000);
  WriteMonoWave(folder / "next.wav", 2000);
  Drop({folder / "long.wav", folder / "next.wav"});
  CWorkItem* running = Items()[0];
  PassUntil([&] { return app->CompressWR && app->CompressWR->PercentDone > 60.0f; });
  ASSERT_GT(folder.Entries().size(), 2u) << "the output is being written";

  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_SPACE));
  ASSERT_EQ(running->Selected, 1);
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_DELETE));
  EXPECT_EQ(Items().size(), 2u) << "a running entry is never removed";
  ASSERT_TRUE(SimulateKey(panel->HWindow, VK_SPACE));
  ASSERT_EQ(running->Selected, 0);

  boxes->Answers = {GoOn, StopIt};
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_STOP));
  Pass();
  EXPECT_EQ(running->Status, StatusActive);
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].Text,
            "Stop the running job of long.wav?\n\nWhat a stopped compression or decompression has written so "
            "far is "
            "removed.");
  EXPECT_EQ(boxes->Records[0].EscapeId, GoOn);

  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_STOP));
  Pass();
  EXPECT_EQ(Status(running), "Stopped");
  EXPECT_EQ(StatusTip(0), "stopped by the user");
  PassUntil([&] { return AllEnded(); });
  EXPECT_EQ(Status(Items()[1]), "Finished");
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"long.wav", "next.csf", "next.wav"}));
  EXPECT_EQ(boxes->Records.size(), 2u) << "no failure box";
}

// Stop on a marked ".csf" that plays through the scratch file closes the device and ends the
// entry Stopped; a sound server that goes away mid-play fails the entry, which says so.
TEST_F(JobEndTest, StoppedAndBrokenPlays) {
  const std::string csf = MakeCompressedFile(folder, "voice", 3000);
  WriteMonoWave(folder / "bell.wav", 3000);
  Add(csf, JobPlay);
  PassUntil([&] { return app->PlayWR && app->PlayWR->wDeviceID != 0; });
  ASSERT_TRUE(SimulateClick(panel->HWindow, panel->ColumnX(0) + 3, RowMiddle(0)));
  ASSERT_EQ(Items()[0]->Selected, 1);
  boxes->Answers = {StopIt};
  script.ClearCalls();
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_STOP));
  Pass();
  EXPECT_EQ(Status(Items()[0]), "Stopped");
  EXPECT_EQ(app->PlayWR, nullptr);
  EXPECT_EQ(app->ScratchItem, nullptr);
  EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_STOP, MCI_CLOSE}));

  Add(folder / "bell.wav", JobPlay);
  PassUntil([&] { return app->PlayWR && app->PlayWR->wDeviceID != 0; });
  script.QueuePositions({500});
  Pass();
  ASSERT_TRUE(script.PostPlayEnd(MCI_NOTIFY_FAILURE));
  PassUntil([&] { return AllEnded(); });
  EXPECT_EQ(Status(Items()[1]), "Failed");
  ASSERT_EQ(boxes->Records.size(), 2u);
  EXPECT_EQ(boxes->Records[1].Text,
            "Cannot process file bell.wav\ncannot play: no sound output (is a sound server running?)");
  EXPECT_EQ(boxes->Records[1].Caption, "Cannot play file!");

  // Stopped while still being decompressed for its play: it reads Play, Stopped, and the
  // scratch folder holds nothing new.
  const std::string speech = MakeCompressedFile(folder, "speech", 60000);
  const std::string scratch = TempFileName, scratchFolder = scratch.substr(0, scratch.rfind('/'));
  const std::vector<std::string> scratchBefore = testkit::SortedNames(scratchFolder);
  Add(speech, JobPlay);
  PassUntil([&] { return app->SetupWR && app->SetupWR->PercentDone > 10.0f; });
  ASSERT_GT(testkit::SortedNames(scratchFolder).size(), scratchBefore.size())
      << "the scratch file is being written";
  ASSERT_TRUE(SimulateClick(panel->HWindow, panel->ColumnX(0) + 3, RowMiddle(2)));
  boxes->Answers = {StopIt};
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_STOP));
  Pass();
  EXPECT_EQ(app->SetupWR, nullptr);
  EXPECT_EQ(panel->CellText(*Items()[2], 1), "Play");
  EXPECT_EQ(Status(Items()[2]), "Stopped");
  EXPECT_EQ(testkit::SortedNames(scratchFolder), scratchBefore);
}

}  // namespace quorel
