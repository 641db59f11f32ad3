// The real media device: a wave file read through libsndfile and played to the desktop's
// sound server, and mciSendCommand, which hands each command to the installed script or to
// the device of that number.
//
// A device holds a stream only while it plays. A timer of its own watches the play (a few
// milliseconds apart): it hands the server the file's frames, then silence after them, and
// ends the play from the event loop when the server's own clock has passed the last frame,
// whatever the program's own idle work is doing. The silence keeps that clock going: a stream
// that ran dry would stop it short of the end, by as much silence as the server had put out
// in the meantime.
#include "seamhooks_p.h"
#include "mcisoundfile.h"
#include "mediadevice_p.h"
#include "platform/mediadevice.h"
#include "platform/msgtarget.h"
#include "soundoutput_p.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorel {

namespace {

constexpr int kWatchIntervalMs = 5;
// The server's clock is interpolated between its reports; the stream stays this much past the
// last frame, so that ending it (the server drops what it has not played) takes nothing of
// the sound back.
constexpr std::int64_t kTailUs = 30000;
// After the last frame was handed over, no progress for this long also counts as the end,
// so that a server that stops reporting cannot keep a play open for ever.
constexpr int kStallMs = 2000;
// Before that, a server that plays nothing for this long has stopped taking the sound (or
// never started it); the play fails then instead of lasting for ever. Longer than a sink
// takes to wake from suspend.
constexpr int kNoProgressMs = 5000;
// A rate this low is no real sound but a damaged header: refused rather than played for hours.
constexpr int kMinPlayableRate = 1000;
// Speaker layouts are known for at most 8 channels.
constexpr int kMaxPlayableChannels = 8;
constexpr UINT kLastDeviceId = 0xFFFF;  // device numbers fit the 16 bits callers keep
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

DWORD ClampToDword(std::int64_t value) {
  return static_cast<DWORD>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<DWORD>::max()));
}

// A play with MCI_WAIT runs this loop until its device ends the play.
struct PlayWait {
  QEventLoop loop;
  DWORD result = 0;
};

class WaveDevice {
public:
  explicit WaveDevice(UINT id) : id(id) {
    watch.setInterval(kWatchIntervalMs);
    QObject::connect(&watch, &QTimer::timeout, [this] { Watch(); });
  }
  ~WaveDevice() { Stop(); }
  WaveDevice(const WaveDevice&) = delete;
  WaveDevice& operator=(const WaveDevice&) = delete;

  DWORD Open(const char* path) {
    if (!SoundOutput::ServerAnswers()) return MCIERR_NO_AUDIO_OUTPUT;
    if (const DWORD result = file.Open(path)) return result;
    if (file.Rate() < kMinPlayableRate || file.Channels() > kMaxPlayableChannels)
      return MCIERR_UNSUITABLE_OUTPUT;
    format.rate = file.Rate();
    format.channels = file.Channels();
    switch (file.Kind()) {
      case MciSoundFile::SampleKind::UInt8: format.sample = SoundOutput::Sample::UInt8; break;
      case MciSoundFile::SampleKind::Int16: format.sample = SoundOutput::Sample::Int16; break;
      case MciSoundFile::SampleKind::Int32: format.sample = SoundOutput::Sample::Int32; break;
      case MciSoundFile::SampleKind::Float: format.sample = SoundOutput::Sample::Float; break;
    }
    if (!SoundOutput::Takes(format)) return MCIERR_UNSUITABLE_OUTPUT;
    const std::string whole(path);
    name = whole.substr(whole.rfind('/') + 1);  // what the server shows for the stream
    return 0;
  }

  // Plays from the current position to the end. A play already running is replaced,
  // and its notice cancelled.
  DWORD Play(HWND notifyTo) {
    Stop();
    if (position >= file.Frames()) {  // nothing left to play: done at once
      if (notifyTo) PostMessage(notifyTo, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, id);
      return 0;
    }
    if (!file.Seek(position)) return MCIERR_INVALID_FILE;
    output = std::make_unique<SoundOutput>();
    if (!output->Start(format, name)) {
      output.reset();
      return MCIERR_OUTPUT_FAILED;
    }
    delivered = 0;
    exhausted = false;
    notifyTarget = notifyTo;
    lastPlayedUs = -1;
    sinceProgress.start();
    Feed();
    watch.start();
    return 0;
  }

  // Stops play where it is; a pending notice is dropped.
  void Stop() {
    if (output) position = CurrentFrame();
    notifyTarget = nullptr;
    ReleaseOutput();
    EndWait(0);
  }

  bool Playing() const { return output != nullptr; }
  void WaitWith(PlayWait* playWait) {
    EndWait(0);
    wait = playWait;
  }

  DWORD SetTimeFormat(DWORD timeFormat) {
    if (timeFormat != MCI_FORMAT_MILLISECONDS && timeFormat != MCI_FORMAT_SAMPLES)
      return MCIERR_BAD_TIME_FORMAT;
    this->timeFormat = timeFormat;
    return 0;
  }

  DWORD Status(DWORD item, DWORD& value) const {
    switch (item) {
      case MCI_STATUS_POSITION: value = InTimeFormat(CurrentFrame()); return 0;
      case MCI_STATUS_LENGTH: value = InTimeFormat(file.Frames()); return 0;
      case MCI_STATUS_MODE: value = Playing() ? MCI_MODE_PLAY : MCI_MODE_STOP; return 0;
      default: return MCIERR_BAD_STATUS_ITEM;
    }
  }

private:
  // Where the play ends: the file's end, or where its data really stopped.
  std::int64_t PlayEnd() const { return exhausted ? position + delivered : file.Frames(); }

  // While playing: what the server has played, kept short of the end until play is over.
  std::int64_t CurrentFrame() const {
    if (!output) return position;
    const std::int64_t played =
        position + (output->PlayedUs() * file.Rate() + kMicrosecondsPerSecond / 2) / kMicrosecondsPerSecond;
    return std::clamp(played, position, std::max(position, PlayEnd() - 1));
  }

  DWORD InTimeFormat(std::int64_t frame) const {
    if (timeFormat == MCI_FORMAT_SAMPLES) return ClampToDword(frame);
    return ClampToDword(frame * 1000 / file.Rate());
  }

  // Hands the server as much as it takes: the file's frames, then silence.
  void Feed() {
    const std::size_t frameBytes = static_cast<std::size_t>(file.BytesPerFrame());
    if (!exhausted) {
      const std::size_t writable = output->Writable();
      const std::int64_t wanted = static_cast<std::int64_t>(writable / frameBytes);
      if (wanted <= 0) return;
      frames.resize(writable);
      const std::int64_t got = std::max<std::int64_t>(file.Read(frames.data(), wanted), 0);
      delivered += got;
      if (got < wanted) exhausted = true;
      output->Write(frames.data(), static_cast<std::size_t>(got) * frameBytes);
    }
    if (exhausted) output->WriteSilence();
  }

  void Watch() {
    if (output->Failed()) {
      position = CurrentFrame();
      FinishPlay(MCI_NOTIFY_FAILURE);
      return;
    }
    Feed();
    const std::int64_t playedUs = output->PlayedUs();
    if (playedUs != lastPlayedUs && output->Reporting()) {
      lastPlayedUs = playedUs;
      sinceProgress.restart();
    }
    if (!exhausted && sinceProgress.elapsed() >= kNoProgressMs) {
      position = CurrentFrame();
      FinishPlay(MCI_NOTIFY_FAILURE);
      return;
    }
    if (!exhausted) return;
    const std::int64_t end = PlayEnd();
    const std::int64_t endUs = (end - position) * kMicrosecondsPerSecond / file.Rate();
    if (playedUs < endUs + kTailUs && sinceProgress.elapsed() < kStallMs) return;
    position = end;
    FinishPlay(MCI_NOTIFY_SUCCESSFUL);
  }

  void FinishPlay(WPARAM code) {
    const HWND target = notifyTarget;
    notifyTarget = nullptr;
    ReleaseOutput();
    if (target) PostMessage(target, MM_MCINOTIFY, code, id);
    EndWait(code == MCI_NOTIFY_SUCCESSFUL ? 0 : MCIERR_OUTPUT_FAILED);
  }

  void ReleaseOutput() {
    watch.stop();
    output.reset();
  }

  void EndWait(DWORD result) {
    if (!wait) return;
    wait->result = result;
    wait->loop.quit();
    wait = nullptr;
  }

  const UINT id;
  SoundOutput::Format format;
  std::string name;
  MciSoundFile file;
  std::unique_ptr<SoundOutput> output;
  std::vector<char> frames;    // the frames of one feed
  std::int64_t delivered = 0;  // frames handed to the server since the play began
  bool exhausted = false;      // the file had no more frames to give
  QTimer watch;
  std::int64_t position = 0;  // where play starts, and where it stands when not playing
  DWORD timeFormat = MCI_FORMAT_MILLISECONDS;
  HWND notifyTarget = nullptr;
  std::int64_t lastPlayedUs = -1;
  QElapsedTimer sinceProgress;
  PlayWait* wait = nullptr;
};

// Open devices by number. Kept on the heap for the whole process and emptied when the
// application object goes, so that no sink outlives Qt.
std::map<UINT, std::unique_ptr<WaveDevice>>& Devices() {
  static auto* devices = new std::map<UINT, std::unique_ptr<WaveDevice>>;
  return *devices;
}

void CloseAllDevices() { Devices().clear(); }

UINT lastDeviceId = 0;

// The next free number after the last one given, so that a closed device's number is
// not handed out again at once.
UINT NewDeviceId() {
  for (UINT tries = 0; tries < kLastDeviceId; ++tries) {
    lastDeviceId = lastDeviceId >= kLastDeviceId ? 1 : lastDeviceId + 1;
    if (!Devices().count(lastDeviceId)) return lastDeviceId;
  }
  return 0;
}

DWORD FieldFlagOf(UINT command) {
  switch (command) {
    case MCI_OPEN: return MCI_OPEN_ELEMENT;
    case MCI_SET: return MCI_SET_TIME_FORMAT;
    case MCI_STATUS: return MCI_STATUS_ITEM;
    default: return 0;
  }
}

bool IsCommand(UINT command) {
  switch (command) {
    case MCI_OPEN:
    case MCI_CLOSE:
    case MCI_PLAY:
    case MCI_STOP:
    case MCI_SET:
    case MCI_STATUS: return true;
    default: return false;
  }
}

DWORD OpenDevice(MCI_OPEN_PARMS& open) {
  if (!open.lpstrElementName) return MCIERR_MISSING_PARAMETER;
  EnsureMessageQueue();  // the device lives on the event loop
  static bool closeAtExit = false;
  if (!closeAtExit) {
    qAddPostRoutine(CloseAllDevices);
    closeAtExit = true;
  }
  const UINT id = NewDeviceId();
  if (!id) return MCIERR_OUT_OF_DEVICES;
  auto device = std::make_unique<WaveDevice>(id);
  if (const DWORD result = device->Open(open.lpstrElementName)) return result;
  Devices().emplace(id, std::move(device));
  open.wDeviceID = id;
  return 0;
}

DWORD DeviceCommand(UINT deviceId, UINT command, DWORD flags, void* params) {
  if (command == MCI_OPEN) return OpenDevice(*static_cast<MCI_OPEN_PARMS*>(params));
  auto found = Devices().find(deviceId);
  if (found == Devices().end()) return MCIERR_INVALID_DEVICE_ID;
  WaveDevice& device = *found->second;
  switch (command) {
    case MCI_CLOSE: Devices().erase(found); return 0;
    case MCI_STOP: device.Stop(); return 0;
    case MCI_SET: return device.SetTimeFormat(static_cast<MCI_SET_PARMS*>(params)->dwTimeFormat);
    case MCI_STATUS: {
      auto* status = static_cast<MCI_STATUS_PARMS*>(params);
      return device.Status(status->dwItem, status->dwReturn);
    }
    case MCI_PLAY: {
      const HWND callback = params ? static_cast<MCI_PLAY_PARMS*>(params)->dwCallback : nullptr;
      if (const DWORD result = device.Play((flags & MCI_NOTIFY) ? callback : nullptr)) return result;
      if (!(flags & MCI_WAIT) || !device.Playing()) return 0;
      // The device may be closed while this loop runs: it is not touched afterwards.
      PlayWait wait;
      device.WaitWith(&wait);
      wait.loop.exec();
      return wait.result;
    }
  }
  return MCIERR_UNRECOGNIZED_COMMAND;
}

}  // namespace

TMediaCommandStandIn MediaCommandStandIn = nullptr;

DWORD mciSendCommand(UINT deviceId, UINT command, DWORD flags, void* params) {
  if (MediaCommandStandIn) return MediaCommandStandIn(deviceId, command, flags, params);

  if (!IsCommand(command)) return MCIERR_UNRECOGNIZED_COMMAND;
  const DWORD fieldFlag = FieldFlagOf(command);
  if (flags & ~(MCI_NOTIFY | MCI_WAIT | fieldFlag)) return MCIERR_BAD_FLAGS;
  if (fieldFlag && !(flags & fieldFlag)) return MCIERR_MISSING_PARAMETER;
  if (fieldFlag && !params) return MCIERR_NULL_PARAMETER_BLOCK;

  const DWORD result = DeviceCommand(deviceId, command, flags, params);
  // A play posts its own notice when it ends; every other command is done now.
  if (result == 0 && command != MCI_PLAY && (flags & MCI_NOTIFY) && params) {
    const UINT device = command == MCI_OPEN ? static_cast<MCI_OPEN_PARMS*>(params)->wDeviceID : deviceId;
    PostMessage(static_cast<MCI_GENERIC_PARMS*>(params)->dwCallback, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL,
                device);
  }
  return result;
}

}  // namespace quorel
