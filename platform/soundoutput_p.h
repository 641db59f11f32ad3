// Private to the platform layer: one playback stream to the desktop's sound server, spoken
// to through the server's own client library, so that how far a sound has played is the
// server's own account of it.
//
// All calls come from one thread (the event loop's); the library's own thread runs the
// connection and is never stopped, so that nothing races with it when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct pa_stream;

namespace quorel {

class SoundOutput {
public:
  enum class Sample { UInt8, Int16, Int32, Float };  // native byte order, channels interleaved
  struct Format {
    Sample sample = Sample::UInt8;
    int rate = 0;
    int channels = 0;
  };

  // Whether a sound server answers: the process connects on first use, and again after the
  // server went away. Waits a few seconds at most.
  static bool ServerAnswers();
  // Whether the server can take sound of `format`.
  static bool Takes(const Format& format);

  SoundOutput() = default;
  ~SoundOutput() { Stop(); }
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Connects a stream named `name`. False when the server refuses it or does not answer.
  bool Start(const Format& format, const std::string& name);
  // Bytes the server takes now; 0 when the stream failed.
  std::size_t Writable();
  // Hands `bytes` bytes of whole frames to the server. False when the stream failed.
  bool Write(const void* data, std::size_t bytes);
  // Hands the server silence as far as it takes it.
  void WriteSilence();
  // Microseconds of the stream the server has played by its own clock; never goes back.
  std::int64_t PlayedUs();
  // Whether the server's last report on the stream is recent: between reports the clock above
  // runs on by itself, also when the server has stopped.
  bool Reporting();
  // The stream or the connection to the server failed.
  bool Failed();
  // Ends the stream at once: what the server has not played yet is dropped.
  void Stop();

private:
  pa_stream* stream = nullptr;
  Format format;
  std::int64_t playedUs = 0;
};

}  // namespace quorel
