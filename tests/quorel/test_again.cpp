// An entry that has ended runs again: the file dropped or handed over again, Edit > Retry and
// the list's context menu's Retry; an entry that waits or runs is never listed twice. Real
// drops, menus and boxes, offscreen.
#include "quorel_fixture.h"

#include "cdropicon.h"
#include "cinfopanel.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "jobs/jobsettings.h"
#include "resources.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorel {

namespace {
const std::vector<byte> Mine = {'m', 'i', 'n', 'e'};
}  // namespace

class AgainTest : public ProgramTest {
protected:
  void Drop(const std::vector<std::string>& paths) {
    ASSERT_TRUE(SimulateFileDrop(panel->HWindow, 30, 30, paths));
    ProcessPendingEvents();
  }
  int RowMiddle(int r) const { return panel->FontHeight + 3 + r * panel->FontHeight + panel->FontHeight / 2; }
  bool Ended(const CWorkItem* item) const { return StatusEnded(item->Status); }
  void RunToEnd() {
    PassUntil([&] {
      for (const CWorkItem* item : Items())
        if (!Ended(item)) return false;
      return true;
    });
  }
};

// However its job ended, the entry runs again in its place when its file comes again, by a
// drop or handed over from the command line, with the file as it is now.
TEST_F(AgainTest, AFileWhoseEntryEndedRunsAgainWhenItComesAgain) {
  const std::string wave = folder / "a.wav", output = folder / "a.csf";
  const struct {
    const char* how;
    uchar ended;
    std::function<void()> end;     // makes the entry end so
    std::function<void()> repair;  // makes the next run succeed
    bool handedOver;               // from the command line, not dropped
  } cases[] = {
      {"finished, its output deleted", StatusFinished, [&] { RunToEnd(); },
       [&] { std::filesystem::remove(output); }, false},
      {"failed", StatusFailed,
       [&] {
         WriteBytes(wave, WaveFileBytes(2, 8, 11025, SoundSamples(3000)));
         RunToEnd();
       },
       [&] { WriteMonoWave(wave, 3000); }, true},
      {"stopped", StatusStopped,
       [&] {
         PassUntil([&] { return app->CompressWR != nullptr; });
         boxes->Answers = {AnswerStop};
         ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_STOP));
         RunToEnd();
       },
       [] {}, false},
      {"skipped", StatusSkipped,
       [&] {
         WriteBytes(output, Mine);
         boxes->Answers = {AnswerSkip};
         RunToEnd();
       },
       [&] { std::filesystem::remove(output); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    WriteMonoWave(wave, 60000);
    std::filesystem::remove(output);
    Drop({wave});
    ASSERT_EQ(Items().size(), 1u);
    c.end();
    ASSERT_EQ(Items()[0]->Status, c.ended);
    c.repair();
    boxes->Records.clear();
    if (c.handedOver) {
      app->OpenFiles({wave}, JobCompress);
      ProcessPendingEvents();
    } else {
      Drop({wave});
    }
    ASSERT_EQ(Items().size(), 1u) << "in the ended entry's place";
    EXPECT_EQ(Items()[0]->Status, StatusWaiting);
    EXPECT_TRUE(Items()[0]->Why.empty());
    RunToEnd();
    EXPECT_EQ(Items()[0]->Status, StatusFinished);
    EXPECT_TRUE(FileExists(output));
    EXPECT_TRUE(boxes->Records.empty());
    app->RemoveItem(Items()[0]);
  }
}

// A file whose entry waits is not listed again, and nothing is said; one whose job runs keeps
// the box that says so.
TEST_F(AgainTest, AWaitingOrRunningEntryIsNotListedTwice) {
  WriteMonoWave(folder / "long.wav", 200000);
  WriteMonoWave(folder / "next.wav", 2000);
  Drop({folder / "long.wav", folder / "next.wav"});
  Pass();
  ASSERT_NE(app->CompressWR, nullptr);
  Drop({folder / "next.wav"});
  EXPECT_EQ(Items().size(), 2u);
  EXPECT_TRUE(boxes->Records.empty());
  Drop({folder / "long.wav"});
  EXPECT_EQ(Items().size(), 2u);
  ASSERT_EQ(boxes->Records.size(), 1u);
  EXPECT_EQ(boxes->Records[0].Caption, "File in use");
}

// Edit > Retry and the context menu's Retry run the marked ended entries again; they are greyed
// out while nothing marked has ended.
TEST_F(AgainTest, RetryRunsTheMarkedEndedEntriesAgain) {
  WriteBytes(folder / "bad.wav", WaveFileBytes(2, 8, 11025, SoundSamples(3000)));
  WriteMonoWave(folder / "good.wav", 3000);
  Drop({folder / "bad.wav", folder / "good.wav"});
  EXPECT_FALSE(MenuItemState(main->HWindow, CM_RETRY).Enabled);
  RunToEnd();
  ASSERT_EQ(Items()[0]->Status, StatusFailed);
  ASSERT_EQ(boxes->Records.size(), 1u);

  // Marked alone by a click: the failed one.
  ASSERT_TRUE(SimulateClick(panel->HWindow, 30, RowMiddle(0)));
  ASSERT_TRUE(MenuItemState(main->HWindow, CM_RETRY).Enabled);
  WriteMonoWave(folder / "bad.wav", 3000);
  ASSERT_TRUE(SimulateMenuCommand(main->HWindow, CM_RETRY));
  EXPECT_EQ(Items()[0]->Status, StatusWaiting);
  EXPECT_EQ(Items()[0]->Selected, 1) << "the entry keeps its mark";
  EXPECT_EQ(Items()[1]->Status, StatusFinished) << "not marked";
  EXPECT_FALSE(MenuItemState(main->HWindow, CM_RETRY).Enabled);
  RunToEnd();
  EXPECT_EQ(Items()[0]->Status, StatusFinished);
  EXPECT_TRUE(FileExists(folder / "bad.csf"));

  // The context menu of the other row: it alone is marked, and Retry runs it.
  std::filesystem::remove(folder / "good.csf");
  ASSERT_TRUE(SimulateClick(panel->HWindow, 30, RowMiddle(1), true));
  EXPECT_EQ(Items()[0]->Selected, 0);
  EXPECT_EQ(Items()[1]->Selected, 1);
  ASSERT_TRUE(ChoosePopupMenuItem(CM_RETRY));
  EXPECT_EQ(Items()[1]->Status, StatusWaiting);
  RunToEnd();
  EXPECT_TRUE(FileExists(folder / "good.csf"));
  EXPECT_EQ(boxes->Records.size(), 1u);
}

// A compressed file whose play failed while it was decompressed stays a play: run again, it plays.
TEST_F(AgainTest, APlayThatFailedWhileDecompressingRunsAgainAsAPlay) {
  const std::string compressed = MakeCompressedFile(folder, "x", 3000);
  ASSERT_TRUE(SimulateFileDrop(main->PlayIcon->HWindow, 4, 4, {compressed}));
  ProcessPendingEvents();
  std::vector<byte> bytes = ReadBytes(compressed);
  std::vector<byte> damaged(bytes.begin(), bytes.begin() + 40);
  WriteBytes(compressed, damaged);
  RunToEnd();
  ASSERT_EQ(Items()[0]->Status, StatusFailed);
  EXPECT_EQ(Items()[0]->Job, JobPlay);
}

}  // namespace quorel
