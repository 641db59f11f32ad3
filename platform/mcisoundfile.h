// A PCM wave file read for the audio output: frames in a sample format the output
// takes (8-bit unsigned, 16-bit, 32-bit signed or float, channels interleaved).
// 24-bit and 32-bit samples come as 32-bit integers, 64-bit floats as 32-bit floats.
#pragma once

#include "platform/postmessage.h"

#include <cstdint>
#include <vector>

struct sf_private_tag;

namespace quorel {

class MciSoundFile {
public:
  enum class SampleKind { UInt8, Int16, Int32, Float };

  MciSoundFile() = default;
  ~MciSoundFile();
  MciSoundFile(const MciSoundFile&) = delete;
  MciSoundFile& operator=(const MciSoundFile&) = delete;

  // Opens `path` read-only. Returns 0, MCIERR_FILE_NOT_FOUND (no such file, not a
  // regular file, unreadable) or MCIERR_INVALID_FILE (not a PCM wave file).
  DWORD Open(const char* path);

  int Rate() const { return rate; }
  int Channels() const { return channels; }
  SampleKind Kind() const { return kind; }
  std::int64_t Frames() const { return frames; }
  int BytesPerFrame() const;

  // Requires: the file is open. Moves to `frame` (0 to Frames()); false if it cannot.
  bool Seek(std::int64_t frame);
  // Requires: the file is open. Reads up to `count` frames into `out`, which holds
  // count * BytesPerFrame() bytes; returns the frames read, 0 at the end of the data.
  std::int64_t Read(void* out, std::int64_t count);

private:
  sf_private_tag* file = nullptr;
  int rate = 0;
  int channels = 0;
  SampleKind kind = SampleKind::UInt8;
  std::int64_t frames = 0;
  std::vector<short> narrow;  // 8-bit samples pass through 16 bits on the way
};

}  // namespace quorel
