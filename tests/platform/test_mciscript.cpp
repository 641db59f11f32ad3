/*
 * Sends media commands through mciSendCommand while a MciScript answers in place of the real
 * device, and checks both what the script records and what it replies. A ScopedMciScript installs
 * the script for one scope, so the script is declared first and outlives its guard. Notices of a
 * finished play travel through the event loop to a NoticeTarget, which is why the tests call
 * processEvents before they expect one.
 */
#include "seams/mciscript.h"
#include "mediadevice_p.h"
#include "platform/mediadevice.h"
#include "platform/msgtarget.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <vector>

namespace quorel {

namespace {

// The defaulted comparison lets a test check a whole list of notices at once, so an extra or
// missing notice fails as surely as a wrong field.
struct Notice {
  WPARAM code;
  LPARAM device;
  bool operator==(const Notice&) const = default;
};

class NoticeTarget : public TMessageTarget {
public:
  void ReceivePostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The notice code travels in wParam and the device id in lParam; messages with another number
    // are ignored.
    if (message == MM_MCINOTIFY) notices.push_back({wParam, lParam});
  }
  std::vector<Notice> notices;
};

TEST(MciScript, RecordsEachCommandWithItsFlagsAndFields) {
  MciScript script;
  // The open below hands out this id. A value other than 1 shows that the script's setting reaches
  // wDeviceID.
  script.SetOpenDeviceId(7);
  ScopedMciScript installed(script);
  NoticeTarget window;

  MCI_OPEN_PARMS open{};
  open.lpstrElementName = "/home/Ann/Music/Ding.wav";
  ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &open), 0u);
  EXPECT_EQ(open.wDeviceID, 7u);
  MCI_SET_PARMS set{};
  set.dwTimeFormat = MCI_FORMAT_SAMPLES;
  EXPECT_EQ(mciSendCommand(7, MCI_SET, MCI_SET_TIME_FORMAT, &set), 0u);
  MCI_PLAY_PARMS play{};
  play.dwCallback = window.Handle();
  EXPECT_EQ(mciSendCommand(7, MCI_PLAY, MCI_NOTIFY, &play), 0u);
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_STATUS_POSITION;
  EXPECT_EQ(mciSendCommand(7, MCI_STATUS, MCI_STATUS_ITEM, &status), 0u);
  // Stop works without a parameter record; the script notes this as hasParams being false in
  // calls[4].
  EXPECT_EQ(mciSendCommand(7, MCI_STOP, MCI_WAIT, nullptr), 0u);

  EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_OPEN, MCI_SET, MCI_PLAY, MCI_STATUS, MCI_STOP}));
  const std::vector<MciCall>& calls = script.Calls();
  EXPECT_EQ(calls[0].deviceId, 0u);
  // 0x0202 is MCI_OPEN_ELEMENT (0x0200) together with MCI_WAIT (0x0002): the flags are recorded
  // exactly as sent.
  EXPECT_EQ(calls[0].flags, 0x0202u);
  EXPECT_EQ(calls[0].elementName, "/home/Ann/Music/Ding.wav");
  EXPECT_FALSE(calls[0].elementNameNull);
  EXPECT_EQ(calls[1].deviceId, 7u);
  // MCI_SET_TIME_FORMAT alone, because this command was sent without MCI_WAIT.
  EXPECT_EQ(calls[1].flags, 0x0400u);
  EXPECT_EQ(calls[1].timeFormat, MCI_FORMAT_SAMPLES);
  EXPECT_EQ(calls[2].flags, 0x0001u);
  EXPECT_EQ(calls[2].callback, window.Handle());
  EXPECT_EQ(calls[3].statusItem, MCI_STATUS_POSITION);
  EXPECT_FALSE(calls[4].hasParams);

  // Notices only when asked for: nothing has ended the play yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.notices.empty());
  // With no automatic notice set up, the test ends the play itself. The notice goes to the
  // callback of the recorded play and carries device 7.
  ASSERT_TRUE(script.PostPlayEnd());
  EXPECT_TRUE(window.notices.empty()) << "a notice comes from the event loop";
  QCoreApplication::processEvents();
  EXPECT_EQ(window.notices, (std::vector<Notice>{{MCI_NOTIFY_SUCCESSFUL, 7}}));
}

TEST(MciScript, AnswersAsScripted) {
  MciScript script;
  // Each position query takes the next value, and the last one stays once the queue runs out, as a
  // finished sound stays at its end.
  script.QueuePositions({0, 1200, 10000});
  script.SetLength(10000);
  // 300 is an arbitrary nonzero result, which the caller must receive unchanged.
  script.SetResult(MCI_SET, 300);
  ScopedMciScript installed(script);

  MCI_SET_PARMS set{};
  set.dwTimeFormat = MCI_FORMAT_SAMPLES;
  EXPECT_EQ(mciSendCommand(1, MCI_SET, MCI_SET_TIME_FORMAT, &set), 300u);
  EXPECT_EQ(mciSendCommand(1, MCI_SET, MCI_SET_TIME_FORMAT, &set), 300u) << "a result holds until changed";
  script.SetResult(MCI_SET, 0);
  EXPECT_EQ(mciSendCommand(1, MCI_SET, MCI_SET_TIME_FORMAT, &set), 0u);

  std::vector<DWORD> positions;
  for (int i = 0; i < 5; ++i) {
    // A fresh zeroed record in each round keeps an old dwReturn from passing for a new answer.
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_POSITION;
    mciSendCommand(1, MCI_STATUS, MCI_STATUS_ITEM, &status);
    positions.push_back(status.dwReturn);
  }
  // Five queries against three queued values: 0, 1200, 10000, and then 10000 twice more.
  EXPECT_EQ(positions, (std::vector<DWORD>{0, 1200, 10000, 10000, 10000}));
  MCI_STATUS_PARMS length{};
  length.dwItem = MCI_STATUS_LENGTH;
  mciSendCommand(1, MCI_STATUS, MCI_STATUS_ITEM, &length);
  EXPECT_EQ(length.dwReturn, 10000u);

  // A failed open names no device.
  script.SetResult(MCI_OPEN, MCIERR_NO_AUDIO_OUTPUT);
  MCI_OPEN_PARMS open{};
  open.lpstrElementName = "x.wav";
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &open), MCIERR_NO_AUDIO_OUTPUT);
  EXPECT_EQ(open.wDeviceID, 0u);
}

TEST(MciScript, NotifyOnPlayPostsTheEndOfPlayFromTheEventLoop) {
  MciScript script;
  // The play command now posts its own notice, so PostPlayEnd is not needed here.
  script.SetNotifyOnPlay(true);
  script.SetOpenDeviceId(3);
  ScopedMciScript installed(script);
  NoticeTarget window;

  MCI_PLAY_PARMS play{};
  play.dwCallback = window.Handle();
  mciSendCommand(3, MCI_PLAY, 0, &play);  // no MCI_NOTIFY: no notice
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.notices.empty());

  // The same record is sent again with MCI_NOTIFY, so the flag alone decides whether the callback
  // is used.
  mciSendCommand(3, MCI_PLAY, MCI_NOTIFY, &play);
  EXPECT_TRUE(window.notices.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(window.notices, (std::vector<Notice>{{MCI_NOTIFY_SUCCESSFUL, 3}}));
}

TEST(MciScript, LeavingTheScopePutsTheRealDeviceBack) {
  {
    MciScript script;
    // Destroyed before the script, as locals go in reverse order, so the installed pointer does
    // not outlive what it points to.
    ScopedMciScript installed(script);
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_POSITION;
    // Device 42 was never opened. The script accepts it while the real device refuses it, so the
    // same query tells which of them is answering.
    EXPECT_EQ(mciSendCommand(42, MCI_STATUS, MCI_STATUS_ITEM, &status), 0u);
    EXPECT_EQ(MciInstalledScript(), &script);
  }
  EXPECT_EQ(MciInstalledScript(), nullptr);
  MCI_STATUS_PARMS status{};
  status.dwItem = MCI_STATUS_POSITION;
  EXPECT_EQ(mciSendCommand(42, MCI_STATUS, MCI_STATUS_ITEM, &status), MCIERR_INVALID_DEVICE_ID);
}

}  // namespace

}  // namespace quorel
