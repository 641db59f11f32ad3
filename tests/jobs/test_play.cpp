// Play jobs against the scripted media device: the commands, their flags and records, and
// how the job ends by the device's notice or by polling.
#include "general/cerror.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "jobs/jobsettings.h"
#include "job_fixture.h"
#include "seams/mciscript.h"
#include "platform/msgtarget.h"

#include <memory>
#include <string>
#include <vector>

namespace quorel {

namespace {

// ErrorOriginator may be null, and building a std::string from null is undefined, so null reads as
// the empty text in comparisons and failure messages.
std::string Originator() { return ErrorOriginator ? ErrorOriginator : ""; }

// The id the script hands out on open. It is not 0, so calls that carry it can be told from the
// MCI_OPEN, which carries 0.
constexpr UINT Device = 7;
constexpr ulong Frames = 4000;

class PlayJob : public JobTest {
protected:
  // The wave file is written before the item is built on it, and the script's id and the notice
  // window are set before any record exists to use them.
  void SetUp() override {
    JobTest::SetUp();
    EnsureMessageQueue();
    WriteMonoWave(name, Frames);
    script.SetOpenDeviceId(Device);
    SetPlayNotifyWindow(target.Handle());
    item = std::make_unique<CWorkItem>(name.c_str(), JobPlay);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
  }
  // Fixture members outlive TearDown, so the window setting is cleared while target still exists
  // and no later play is given its handle.
  void TearDown() override {
    SetPlayNotifyWindow(nullptr);
    JobTest::TearDown();
  }
  // Ties a new record to the shared item and points target at it, so that a pumped notice reaches
  // this record. The caller owns the record, and target gets only its address.
  std::unique_ptr<CWorkRecord> Start() {
    auto record = std::make_unique<CWorkRecord>(item.get());
    target.record = record.get();
    return record;
  }

  const std::string name = folder / "Bell.WAV";
  MciScript script;
  // Declared after script because it refers to it: members are destroyed in reverse order, so the
  // script outlives its installation.
  ScopedMciScript installed{script};
  NoticeTarget target;
  std::unique_ptr<CWorkItem> item;
};

TEST_F(PlayJob, FirstStepOpensSetsSamplesAndPlaysWithANoticeToTheTarget) {
  auto record = Start();
  EXPECT_EQ(record->IFile, nullptr);
  EXPECT_EQ(record->OFileName, nullptr);
  EXPECT_EQ(record->Work(), 0);
  ASSERT_EQ(ErrorNumber, -1) << Originator();
  EXPECT_EQ(record->PercentDone, 0.1f);
  EXPECT_EQ(record->wDeviceID, Device);

  ASSERT_EQ(script.Commands(), (std::vector<UINT>{MCI_OPEN, MCI_SET, MCI_PLAY}));
  const std::vector<MciCall>& calls = script.Calls();
  // No device id exists until the open has succeeded, so this call carries 0 and the later ones
  // the id it gave.
  EXPECT_EQ(calls[0].deviceId, 0u);
  EXPECT_EQ(calls[0].flags, 0x0202u);
  EXPECT_EQ(calls[0].elementName, name);
  EXPECT_EQ(calls[1].deviceId, Device);
  EXPECT_EQ(calls[1].flags, 0x0400u);
  EXPECT_EQ(calls[1].timeFormat, MCI_FORMAT_SAMPLES);
  EXPECT_EQ(calls[2].deviceId, Device);
  EXPECT_EQ(calls[2].flags, 0x0001u);
  EXPECT_EQ(calls[2].callback, target.Handle());
}

TEST_F(PlayJob, PollsUntilTheNoticeThenStopsAndClosesOnTheNextStep) {
  auto record = Start();
  script.QueuePositions({0, 1000, 2500});  // 0: only just started, still playing
  record->Work();
  // The first Work only started the play. Each further one takes one queued position, and as 0,
  // 1000 and 2500 all lie below 4000, PercentDone stays at its playing mark of 0.1.
  for (int poll = 0; poll < 3; ++poll) {
    EXPECT_EQ(record->Work(), 0);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
    EXPECT_EQ(record->PercentDone, 0.1f);
  }
  script.ClearCalls();
  ASSERT_TRUE(script.PostPlayEnd());
  // The notice is posted, not called, so it takes effect only when the queue is pumped. It moves
  // PercentDone to 200, and the next Work closes the device and returns 1, meaning no step is
  // left.
  PumpMessages(200);
  ASSERT_EQ(target.notices, 1);
  EXPECT_EQ(record->PercentDone, 200.0f);

  EXPECT_EQ(record->Work(), 1);
  EXPECT_EQ(ErrorNumber, -1);
  EXPECT_EQ(record->PercentDone, 255.0f);
  ASSERT_EQ(script.Commands(), (std::vector<UINT>{MCI_STOP, MCI_CLOSE}));
  for (const MciCall& call : script.Calls()) {
    EXPECT_EQ(call.deviceId, Device);
    EXPECT_EQ(call.flags, MCI_WAIT);
    EXPECT_EQ(call.callback, nullptr);
  }
  script.ClearCalls();
  record.reset();
  EXPECT_TRUE(script.Calls().empty()) << "a closed device is not closed again";
  EXPECT_EQ(item->Status, StatusFinished);
}

TEST_F(PlayJob, PollReachingTheEndFinishesWithoutANotice) {
  SetPlayNotifyWindow(nullptr);
  auto record = Start();
  // Without a window only polling can end the play. Position 3999 leaves the mark at 0.1, 4000
  // raises it to 100, the next step sets 200 without asking the device, and the one after stops,
  // closes and returns 1.
  script.QueuePositions({Frames - 1, Frames});
  record->Work();
  EXPECT_EQ(script.Calls().back().callback, nullptr);
  EXPECT_EQ(record->Work(), 0);
  EXPECT_EQ(record->PercentDone, 0.1f);
  script.ClearCalls();
  EXPECT_EQ(record->Work(), 0);
  EXPECT_EQ(record->PercentDone, 100.0f);
  EXPECT_EQ(script.Commands(), std::vector<UINT>{MCI_STATUS});
  EXPECT_EQ(script.Calls()[0].flags, MCI_STATUS_ITEM);
  EXPECT_EQ(script.Calls()[0].statusItem, MCI_STATUS_POSITION);
  script.ClearCalls();
  EXPECT_EQ(record->Work(), 0);
  EXPECT_EQ(record->PercentDone, 200.0f);
  EXPECT_TRUE(script.Calls().empty());
  EXPECT_EQ(record->Work(), 1);
  EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_STOP, MCI_CLOSE}));
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(PlayJob, PositionZeroOnAStoppedDeviceIsError2AndTheDeviceIsClosedAfterwards) {
  auto record = Start();
  script.QueuePositions({0});
  // Position 0 alone is ambiguous, since a play that has just started reports it too. The stopped
  // mode is what turns it into an error.
  script.SetMode(MCI_MODE_STOP);
  record->Work();
  record->Work();
  EXPECT_EQ(ErrorNumber, 2);
  EXPECT_EQ(Originator(), "CWorkRecord::Work()\nThe file is not playing!");
  EXPECT_EQ(record->Failure().cause, FailureCause::Stopped);
  script.ClearCalls();
  // The failed step left the device open, so destroying the record has to stop and close it.
  record.reset();
  EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_STOP, MCI_CLOSE}));
}

TEST_F(PlayJob, DeviceFailuresEndTheFirstStepWithError3) {
  {
    script.SetResult(MCI_OPEN, MCIERR_NO_AUDIO_OUTPUT);
    auto record = Start();
    EXPECT_EQ(record->Work(), 1);
    EXPECT_EQ(ErrorNumber, 3);
    EXPECT_EQ(Originator(), "CWorkRecord::Work()\nMCI_OPEN did not succeed!");
    EXPECT_EQ(record->Failure().cause, FailureCause::NoSoundOutput);
    record.reset();
    EXPECT_EQ(script.Commands(), std::vector<UINT>{MCI_OPEN}) << "no device to close";
  }
  // ErrorNumber is global and the script keeps its results, so both are put back before the second
  // case. Otherwise the open would fail again and MCI_SET would never be reached.
  ErrorNumber = -1;
  script.ClearCalls();
  script.SetResult(MCI_OPEN, 0);
  script.SetResult(MCI_SET, MCIERR_BAD_TIME_FORMAT);
  auto record = Start();
  EXPECT_EQ(record->Work(), 1);
  EXPECT_EQ(ErrorNumber, 3);
  EXPECT_EQ(Originator(), "CWorkRecord::Work()\nMCI_SET did not succeed!");
  EXPECT_EQ(record->Failure().cause, FailureCause::CannotPlay);
  EXPECT_EQ(record->Failure().part, FailurePart::TimeFormat);
  record.reset();
  // Here the open had succeeded, so unlike in the first case there is a device to stop and close
  // by the time the record is gone.
  EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_OPEN, MCI_SET, MCI_STOP, MCI_CLOSE}));
}

TEST_F(PlayJob, WithoutAMediaDeviceTheOpenFailsWithError3AndNothingReachesTheDevice) {
  // With no device function set, the job reports the same error as for a refused open, and the
  // script sees no call.
  SetMediaDevice(nullptr);
  auto record = Start();
  EXPECT_EQ(record->Work(), 1);
  EXPECT_EQ(ErrorNumber, 3);
  EXPECT_EQ(Originator(), "CWorkRecord::Work()\nMCI_OPEN did not succeed!");
  record.reset();
  SetMediaDevice(mciSendCommand);
  EXPECT_TRUE(script.Calls().empty());
  EXPECT_EQ(item->Status, StatusFailed);
}

TEST_F(PlayJob, EmptySoundFailsBeforeAnyCommand) {
  const std::string empty = folder / "silence.wav";
  // A valid header with no samples: the item accepts it without error, and only the record's first
  // step refuses it.
  WriteFile(empty, WaveBytes(1, 8, 8000, {}));
  CWorkItem none(empty.c_str(), JobPlay);
  ASSERT_EQ(ErrorNumber, -1) << Originator();
  CWorkRecord record(&none);
  EXPECT_EQ(record.Work(), 1);
  EXPECT_EQ(ErrorNumber, 4);
  EXPECT_EQ(record.Failure().part, FailurePart::Silent);
  EXPECT_TRUE(script.Calls().empty());
}

// The device's notice that play ended early (the sound server went away) fails the job,
// where a normal end would have finished it; the device is closed.
TEST_F(PlayJob, AFailureNoticeFailsThePlayWithNoSoundOutput) {
  auto record = Start();
  script.QueuePositions({1000});
  EXPECT_EQ(record->Work(), 0);
  EXPECT_EQ(record->Work(), 0);
  ASSERT_EQ(ErrorNumber, -1) << Originator();
  record->PlayFailed();
  script.ClearCalls();
  EXPECT_EQ(record->Work(), 1);
  EXPECT_EQ(ErrorNumber, 3);
  EXPECT_EQ(record->Failure().cause, FailureCause::NoSoundOutput);
  // Clearing the global error before the record goes shows that the item's Failed status comes
  // from the record's own state, not from ErrorNumber.
  ErrorNumber = -1;
  record.reset();
  EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_STOP, MCI_CLOSE}));
  EXPECT_EQ(item->Status, StatusFailed);
}

// Stopped by the user: the record does nothing more, closes its device and ends the item
// Stopped; a job that is over cannot be stopped any more.
TEST_F(PlayJob, AStoppedPlayClosesItsDeviceAndEndsStopped) {
  auto record = Start();
  EXPECT_EQ(record->Work(), 0);
  record->Stop();
  EXPECT_TRUE(record->Stopped());
  script.ClearCalls();
  // After Stop, Work returns 1 without sending a command. Stop and close come only when the record
  // is destroyed, and no error is set.
  EXPECT_EQ(record->Work(), 1);
  EXPECT_TRUE(script.Calls().empty());
  record.reset();
  EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_STOP, MCI_CLOSE}));
  EXPECT_EQ(item->Status, StatusStopped);
  EXPECT_EQ(ErrorNumber, -1);

  auto again = Start();
  again->Work();
  again->PlayFinished();
  EXPECT_EQ(again->Work(), 1);
  // Work has already returned 1, so this Stop comes too late: Stopped stays false and the item,
  // Stopped after the first record, ends Finished.
  again->Stop();
  EXPECT_FALSE(again->Stopped());
  again.reset();
  EXPECT_EQ(item->Status, StatusFinished);
}

TEST_F(PlayJob, ANoticeBeforeThePlayStartedIsIgnored) {
  auto record = Start();
  record->PlayFinished();  // a late notice of an earlier play
  EXPECT_EQ(record->PercentDone, 0.0f);
  // The early notice left no trace: the first step still opens, sets and plays instead of treating
  // the play as over.
  EXPECT_EQ(record->Work(), 0);
  EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_OPEN, MCI_SET, MCI_PLAY}));
}

}  // namespace

}  // namespace quorel
