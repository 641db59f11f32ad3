/*
 * Diverts media commands to a scripted device while a script is installed. MciSetScript keeps the
 * current script in one global pointer and points the command hook at a forwarder, which calls
 * Answer on it. Answer records the command, then returns the scripted error, or fills the caller's
 * record and posts the notice. Scoped installs each remember their predecessor, so they must end
 * in the reverse order of their start.
 */
#include "seams/mciscript.h"

#include "mediadevice_p.h"
#include "seamhooks_p.h"

namespace quorel {

namespace {

MciScript* installed = nullptr;

DWORD AnswerByScript(UINT deviceId, UINT command, DWORD flags, void* params) {
  return installed->Answer(deviceId, command, flags, params);
}

}  // namespace

MciScript* MciSetScript(MciScript* script) {
  MciScript* previous = installed;
  installed = script;
  // Pointer and hook change together, so the forwarder does not run with a null script.
  MediaCommandStandIn = script ? AnswerByScript : nullptr;
  return previous;
}

MciScript* MciInstalledScript() { return installed; }

ScopedMciScript::ScopedMciScript(MciScript& script) : previous(MciSetScript(&script)) {}

ScopedMciScript::~ScopedMciScript() { MciSetScript(previous); }

void MciScript::QueuePositions(std::initializer_list<DWORD> values) {
  positions.insert(positions.end(), values.begin(), values.end());
}

bool MciScript::PostPlayEnd(WPARAM code) {
  // Set by a successful MCI_PLAY with MCI_NOTIFY; a failed play returns from Answer before
  // reaching that step.
  if (!playCallback) return false;
  return PostMessage(playCallback, MM_MCINOTIFY, code, playDevice);
}

std::vector<UINT> MciScript::Commands() const {
  std::vector<UINT> commands;
  for (const MciCall& call : calls) commands.push_back(call.command);
  return commands;
}

DWORD MciScript::Answer(UINT deviceId, UINT command, DWORD flags, void* params) {
  MciCall call;
  call.deviceId = deviceId;
  call.command = command;
  call.flags = flags;
  call.hasParams = params != nullptr;
  if (params)
    call.callback = static_cast<MCI_GENERIC_PARMS*>(params)->dwCallback;  // first field of every record
  if (command == MCI_OPEN && params) {
    const char* name = static_cast<MCI_OPEN_PARMS*>(params)->lpstrElementName;
    call.elementNameNull = name == nullptr;
    call.elementName = name ? name : "";
  }
  if (command == MCI_SET && params) call.timeFormat = static_cast<MCI_SET_PARMS*>(params)->dwTimeFormat;
  if (command == MCI_STATUS && params) call.statusItem = static_cast<MCI_STATUS_PARMS*>(params)->dwItem;
  // Recorded before the result is looked up, so failing commands show up in Calls too.
  calls.push_back(call);

  const auto scripted = results.find(command);
  const DWORD result = scripted == results.end() ? 0 : scripted->second;
  if (result != 0) return result;

  switch (command) {
    case MCI_OPEN:
      if (params) static_cast<MCI_OPEN_PARMS*>(params)->wDeviceID = openDeviceId;
      // The notice below then carries the opened device's number, not the one passed in.
      deviceId = openDeviceId;
      break;
    case MCI_STATUS:
      if (params) {
        auto* status = static_cast<MCI_STATUS_PARMS*>(params);
        if (status->dwItem == MCI_STATUS_LENGTH) {
          status->dwReturn = length;
        } else if (status->dwItem == MCI_STATUS_MODE) {
          status->dwReturn = mode;
        } else {
          // With 5 and 9 queued, successive queries answer 5, 9, 9.
          if (!positions.empty()) {
            lastPosition = positions.front();
            positions.pop_front();
          }
          status->dwReturn = lastPosition;
        }
      }
      break;
    case MCI_PLAY:
      if (flags & MCI_NOTIFY) {
        // Kept even when notifyOnPlay is off, for a later PostPlayEnd by the test.
        playCallback = call.callback;
        playDevice = deviceId;
        if (notifyOnPlay) PostPlayEnd();
      }
      // Returns here so that play skips the immediate notice below.
      return 0;
  }
  if (flags & MCI_NOTIFY) PostMessage(call.callback, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, deviceId);
  return 0;
}

}  // namespace quorel
