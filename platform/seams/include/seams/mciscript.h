// A scripted media device for tests of code that plays sound. While a script is
// installed, mciSendCommand goes to it instead of the real device: every command is
// recorded with the fields it was given, and answered as the script says.
//
//   MciScript script;
//   script.SetResult(MCI_SET, MCIERR_BAD_TIME_FORMAT);   // MCI_SET fails from now on
//   script.QueuePositions({0});                          // the first position query answers 0
//   ScopedMciScript installed(script);
//   ... run the code ...
//   EXPECT_EQ(script.Commands(), (std::vector<UINT>{MCI_OPEN, MCI_SET, MCI_PLAY}));
//   EXPECT_EQ(script.Calls()[0].flags, MCI_OPEN_ELEMENT | MCI_WAIT);
#pragma once

#include "platform/mediadevice.h"

#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace quorel {

// One command as it was sent. Fields that the command's record does not have stay 0.
struct MciCall {
  UINT deviceId = 0;
  UINT command = 0;
  DWORD flags = 0;
  bool hasParams = false;   // a record was passed
  HWND callback = nullptr;  // every record's dwCallback
  std::string elementName;  // MCI_OPEN: lpstrElementName, "" when null
  bool elementNameNull = true;
  DWORD timeFormat = 0;  // MCI_SET: dwTimeFormat
  DWORD statusItem = 0;  // MCI_STATUS: dwItem
};

class MciScript {
public:
  // The number MCI_OPEN returns in wDeviceID when it succeeds (1 unless set).
  void SetOpenDeviceId(UINT id) { openDeviceId = id; }
  // Every later `command` returns `result` (0, success, for all commands unless set).
  // A failing MCI_OPEN returns no device number; a failing command posts no notice.
  void SetResult(UINT command, DWORD result) { results[command] = result; }
  // Answers of MCI_STATUS, taken one per query in order; when used up, the last one
  // given repeats (0 when none was given). Other items answer SetLength and SetMode.
  void QueuePositions(std::initializer_list<DWORD> positions);
  void SetLength(DWORD frames) { length = frames; }
  // MCI_STATUS_MODE answers this (MCI_MODE_PLAY unless set).
  void SetMode(DWORD value) { mode = value; }
  // A successful command other than play with MCI_NOTIFY posts its notice at once, as
  // the real device does. When on, a successful MCI_PLAY with MCI_NOTIFY posts MM_MCINOTIFY
  // (MCI_NOTIFY_SUCCESSFUL, device number) to its callback, as a real play's end would;
  // it arrives from the event loop. Off unless set: the test then decides when play ends,
  // for example with PostPlayEnd.
  void SetNotifyOnPlay(bool on) { notifyOnPlay = on; }
  // Posts the end-of-play notice of the last MCI_PLAY with MCI_NOTIFY; false if there was none.
  bool PostPlayEnd(WPARAM code = MCI_NOTIFY_SUCCESSFUL);

  const std::vector<MciCall>& Calls() const { return calls; }
  std::vector<UINT> Commands() const;  // just the command of each call, in order
  void ClearCalls() { calls.clear(); }

  // Called by mciSendCommand while the script is installed.
  DWORD Answer(UINT deviceId, UINT command, DWORD flags, void* params);

private:
  UINT openDeviceId = 1;
  std::map<UINT, DWORD> results;
  std::deque<DWORD> positions;
  DWORD lastPosition = 0;
  DWORD length = 0;
  DWORD mode = MCI_MODE_PLAY;
  bool notifyOnPlay = false;
  HWND playCallback = nullptr;
  UINT playDevice = 0;
  std::vector<MciCall> calls;
};

// Installs `script` in place of the real device (null puts the real device back), and
// returns the script installed before.
MciScript* MciSetScript(MciScript* script);

// The script installed now, or null when commands go to the real device.
MciScript* MciInstalledScript();

// Installs a script for the lifetime of the object, then puts back what was there.
class ScopedMciScript {
public:
  explicit ScopedMciScript(MciScript& script);
  ~ScopedMciScript();
  ScopedMciScript(const ScopedMciScript&) = delete;
  ScopedMciScript& operator=(const ScopedMciScript&) = delete;

private:
  MciScript* previous;
};

}  // namespace quorel
