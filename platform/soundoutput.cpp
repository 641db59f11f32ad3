// Playback streams to the desktop's sound server over its client library (libpulse, which
// PipeWire's server also answers), on one connection for the whole process.
#include "soundoutput_p.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quorel {

namespace {

constexpr int kAnswerTimeoutMs = 5000;
// The library asks for a report at least every 1.5 s while a stream plays.
constexpr pa_usec_t kReportAgeUs = 2 * PA_USEC_PER_SEC;
// The stream's buffer. A sink with nothing to play may have rendered silence up to its
// longest latency ahead (a null sink: 2 s), and it takes that back for a new stream only as
// far as the stream's own latency reaches: with a short buffer a sound would start up to that
// much late (and a play of two files would have as much silence between them). This
// buffer's latency covers it; a stop still ends the sound at once, as the server drops what
// it has not played.
constexpr pa_usec_t kBufferUs = 2 * PA_USEC_PER_SEC;

pa_sample_format_t SampleFormatOf(SoundOutput::Sample sample) {
  switch (sample) {
    case SoundOutput::Sample::UInt8: return PA_SAMPLE_U8;
    case SoundOutput::Sample::Int16: return PA_SAMPLE_S16NE;
    case SoundOutput::Sample::Int32: return PA_SAMPLE_S32NE;
    case SoundOutput::Sample::Float: return PA_SAMPLE_FLOAT32NE;
  }
  return PA_SAMPLE_INVALID;
}

pa_sample_spec SpecOf(const SoundOutput::Format& format) {
  pa_sample_spec spec{};
  spec.format = SampleFormatOf(format.sample);
  spec.rate = static_cast<std::uint32_t>(std::max(format.rate, 0));
  spec.channels = static_cast<std::uint8_t>(std::clamp(format.channels, 0, 255));
  return spec;
}

// The speaker of each channel as a wave file orders them.
bool ChannelMapOf(const SoundOutput::Format& format, pa_channel_map& map) {
  return format.channels > 0 && format.channels <= static_cast<int>(PA_CHANNELS_MAX) &&
         pa_channel_map_init_auto(&map, static_cast<unsigned>(format.channels), PA_CHANNEL_MAP_WAVEEX);
}

// The process's connection: its loop's thread, and the context, made again when the server
// went away. Kept for the whole process and never torn down.
struct Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
};

Connection& TheConnection() {
  static auto* connection = new Connection;
  return *connection;
}

class Locked {
public:
  Locked() { pa_threaded_mainloop_lock(TheConnection().loop); }
  ~Locked() { pa_threaded_mainloop_unlock(TheConnection().loop); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

void WakeWaiter(void*) { pa_threaded_mainloop_signal(TheConnection().loop, 0); }
void ContextChanged(pa_context*, void*) { WakeWaiter(nullptr); }
void StreamChanged(pa_stream*, void*) { WakeWaiter(nullptr); }

// With the lock held: waits until `done()`, or a deadline has passed. The loop wakes the
// waiter on every change of the context or of a stream.
template <typename Done>
bool WaitUntil(Done done) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(TheConnection().loop);
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), pa_usec_t{kAnswerTimeoutMs} * PA_USEC_PER_MSEC);
  bool passed = false;
  pa_time_event* deadline = api->time_new(
      api, &when,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* flag) {
        *static_cast<bool*>(flag) = true;
        WakeWaiter(nullptr);
      },
      &passed);
  while (!done() && !passed) pa_threaded_mainloop_wait(TheConnection().loop);
  api->time_free(deadline);
  return done();
}

// With the lock held: a context that is ready, connecting a new one when there is none or the
// last one failed. Null when no server answers.
pa_context* ReadyContext() {
  Connection& connection = TheConnection();
  if (connection.context && pa_context_get_state(connection.context) == PA_CONTEXT_READY)
    return connection.context;
  if (connection.context) {
    pa_context_set_state_callback(connection.context, nullptr, nullptr);
    pa_context_disconnect(connection.context);
    pa_context_unref(connection.context);
    connection.context = nullptr;
  }
  pa_context* context =
      pa_context_new(pa_threaded_mainloop_get_api(connection.loop), program_invocation_short_name);
  if (!context) return nullptr;
  pa_context_set_state_callback(context, ContextChanged, nullptr);
  connection.context = context;
  // The user's own server setting ($PULSE_SERVER, client.conf) decides where it goes.
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return nullptr;
  const bool ready = WaitUntil([context] {
    const pa_context_state_t state = pa_context_get_state(context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  return ready && pa_context_get_state(context) == PA_CONTEXT_READY ? context : nullptr;
}

bool StartLoop() {
  Connection& connection = TheConnection();
  if (connection.loop) return true;
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  if (!loop) return false;
  if (pa_threaded_mainloop_start(loop) < 0) {
    pa_threaded_mainloop_free(loop);
    return false;
  }
  connection.loop = loop;
  return true;
}

}  // namespace

bool SoundOutput::ServerAnswers() {
  if (!StartLoop()) return false;
  Locked locked;
  return ReadyContext() != nullptr;
}

bool SoundOutput::Takes(const Format& format) {
  const pa_sample_spec spec = SpecOf(format);
  pa_channel_map map;
  return pa_sample_spec_valid(&spec) && ChannelMapOf(format, map);
}

bool SoundOutput::Start(const Format& format, const std::string& name) {
  Stop();
  if (!Takes(format) || !StartLoop()) return false;
  this->format = format;
  playedUs = 0;
  const pa_sample_spec spec = SpecOf(format);
  pa_channel_map map;
  ChannelMapOf(format, map);
  Locked locked;
  pa_context* context = ReadyContext();
  if (!context) return false;
  stream = pa_stream_new(context, name.c_str(), &spec, &map);
  if (!stream) return false;
  pa_stream_set_state_callback(stream, StreamChanged, nullptr);
  pa_buffer_attr buffer;
  buffer.maxlength = static_cast<std::uint32_t>(-1);
  buffer.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferUs, &spec));
  buffer.prebuf = static_cast<std::uint32_t>(-1);
  buffer.minreq = static_cast<std::uint32_t>(-1);
  buffer.fragsize = static_cast<std::uint32_t>(-1);
  // The server's clock is read between its reports by interpolation, and kept up to date.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
  pa_stream* connecting = stream;
  const bool ready = pa_stream_connect_playback(stream, nullptr, &buffer, flags, nullptr, nullptr) == 0 &&
                     WaitUntil([connecting] {
                       const pa_stream_state_t state = pa_stream_get_state(connecting);
                       return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                     }) &&
                     pa_stream_get_state(stream) == PA_STREAM_READY;
  if (!ready) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }
  return ready;
}

std::size_t SoundOutput::Writable() {
  if (!stream) return 0;
  Locked locked;
  if (pa_stream_get_state(stream) != PA_STREAM_READY) return 0;
  const std::size_t writable = pa_stream_writable_size(stream);
  if (writable == static_cast<std::size_t>(-1)) return 0;
  const std::size_t frame = pa_frame_size(pa_stream_get_sample_spec(stream));
  return writable / frame * frame;
}

bool SoundOutput::Write(const void* data, std::size_t bytes) {
  if (!stream) return false;
  if (bytes == 0) return true;
  Locked locked;
  return pa_stream_get_state(stream) == PA_STREAM_READY &&
         pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0;
}

void SoundOutput::WriteSilence() {
  const std::size_t bytes = Writable();
  if (bytes == 0) return;
  // 8-bit samples are unsigned, with silence in the middle of their range.
  const std::vector<std::uint8_t> silence(bytes, format.sample == Sample::UInt8 ? 0x80 : 0);
  Write(silence.data(), silence.size());
}

std::int64_t SoundOutput::PlayedUs() {
  if (!stream) return playedUs;
  Locked locked;
  pa_usec_t usec = 0;
  // No report from the server yet: nothing has been played.
  if (pa_stream_get_time(stream, &usec) == 0) playedUs = std::max(playedUs, static_cast<std::int64_t>(usec));
  return playedUs;
}

bool SoundOutput::Reporting() {
  if (!stream) return false;
  Locked locked;
  const pa_timing_info* info = pa_stream_get_timing_info(stream);
  return info && pa_timeval_age(&info->timestamp) < kReportAgeUs;
}

bool SoundOutput::Failed() {
  if (!stream) return true;
  Locked locked;
  return pa_stream_get_state(stream) != PA_STREAM_READY;
}

void SoundOutput::Stop() {
  if (!stream) return;
  Locked locked;
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

}  // namespace quorel
