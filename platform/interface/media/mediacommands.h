// The media command interface: a wave-file player addressed by device number.
//
//   MCI_OPEN  (device 0)  opens a device for the file named in the record's element name
//                         and returns its number in the record; the device is stopped at
//                         position 0, with its own time format until MCI_SET.
//   MCI_SET               sets the time format in which positions and lengths are given.
//   MCI_PLAY              plays from the current position to the end. With MCI_NOTIFY the
//                         device posts MM_MCINOTIFY to the record's callback once the sound
//                         has really been played out; with MCI_WAIT the call returns then.
//   MCI_STATUS            returns the position or the mode in dwReturn.
//   MCI_STOP              stops play; the position stays where play was.
//   MCI_CLOSE             stops and frees the device number.
//
// Every command returns 0 on success and an error code otherwise (the MCIERR_ codes below
// are those a caller tells apart; a wrong command, record or flag has codes of its own, and
// so has a device that cannot start or a number that names no open device). A command with
// MCI_NOTIFY that succeeds posts MM_MCINOTIFY (wParam MCI_NOTIFY_SUCCESSFUL, lParam the
// device number) when it is done: at once for every command but play. STOP, CLOSE and a
// new PLAY cancel the notice of a play still running, without posting anything.
// While playing, the position stays short of the end until the sound is over, so that a
// position equal to the length means the whole sound has been heard.
//
// With no sound server or no audio output, MCI_OPEN fails with MCIERR_NO_AUDIO_OUTPUT.
// All calls are made on the thread that runs the event loop; the notices come from it.
// Header-only: the device itself is in the platform layer (mediadevice.h).
#pragma once

#include "media/handles.h"

namespace quorel {

// Commands.
constexpr UINT MCI_OPEN = 0x0803;
constexpr UINT MCI_CLOSE = 0x0804;
constexpr UINT MCI_PLAY = 0x0806;
constexpr UINT MCI_STOP = 0x0808;
constexpr UINT MCI_SET = 0x080D;
constexpr UINT MCI_STATUS = 0x0814;

// Flags common to all commands.
constexpr DWORD MCI_NOTIFY = 0x00000001;  // post MM_MCINOTIFY to dwCallback when done
constexpr DWORD MCI_WAIT = 0x00000002;    // return when the command is done

// Flags of single commands: which record fields are valid.
constexpr DWORD MCI_STATUS_ITEM = 0x00000100;      // MCI_STATUS: dwItem
constexpr DWORD MCI_OPEN_ELEMENT = 0x00000200;     // MCI_OPEN: lpstrElementName
constexpr DWORD MCI_SET_TIME_FORMAT = 0x00000400;  // MCI_SET: dwTimeFormat

// Status items (dwItem).
constexpr DWORD MCI_STATUS_POSITION = 2;  // the current position, in the time format
constexpr DWORD MCI_STATUS_MODE = 4;      // MCI_MODE_STOP or MCI_MODE_PLAY

// Modes (dwReturn of MCI_STATUS_MODE).
constexpr DWORD MCI_MODE_STOP = 525;
constexpr DWORD MCI_MODE_PLAY = 526;

// Time format (dwTimeFormat).
constexpr DWORD MCI_FORMAT_SAMPLES = 9;  // sample frames

// The completion notice: wParam one of the codes below, lParam the device number.
constexpr UINT MM_MCINOTIFY = 0x03B9;
constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 1;  // the command finished; for play: the end was heard
constexpr WPARAM MCI_NOTIFY_FAILURE = 8;     // play broke off (the sound server went away)

// Results.
constexpr DWORD MCIERR_FILE_NOT_FOUND = 262;     // the file cannot be opened
constexpr DWORD MCIERR_INVALID_FILE = 263;       // not a PCM wave file
constexpr DWORD MCIERR_NO_AUDIO_OUTPUT = 264;    // no sound server or output device
constexpr DWORD MCIERR_UNSUITABLE_OUTPUT = 265;  // the output cannot take the format
constexpr DWORD MCIERR_BAD_TIME_FORMAT = 266;    // MCI_SET: not a time format of the device

// Parameter records. Every record starts with the callback; fields a command does not
// use are ignored. Value-initialise them (`MCI_OPEN_PARMS open{};`).
struct MCI_GENERIC_PARMS {
  HWND dwCallback = nullptr;  // target of MM_MCINOTIFY
};

struct MCI_OPEN_PARMS {
  HWND dwCallback = nullptr;
  UINT wDeviceID = 0;                      // out: the new device's number, never 0
  const char* lpstrElementName = nullptr;  // the file's path, as given (any length)
};

struct MCI_SET_PARMS {
  HWND dwCallback = nullptr;
  DWORD dwTimeFormat = 0;  // MCI_FORMAT_SAMPLES
};

struct MCI_PLAY_PARMS {
  HWND dwCallback = nullptr;
};

struct MCI_STATUS_PARMS {
  HWND dwCallback = nullptr;
  DWORD dwReturn = 0;  // out: the value asked for
  DWORD dwItem = 0;    // MCI_STATUS_POSITION or MCI_STATUS_MODE
};

}  // namespace quorel
