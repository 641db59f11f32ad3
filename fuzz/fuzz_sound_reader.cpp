// Any bytes as the sound file that the media device plays from (MciSoundFile): it opens as a
// PCM wave file or is refused with MCIERR_INVALID_FILE, and an opened file reads and seeks
// within what it says it holds.
#include "harness.h"
#include "mcisoundfile.h"
#include "platform/mediadevice.h"

#include <string>
#include <vector>

namespace quorel {

namespace {
constexpr std::int64_t ChunkFrames = 1024;
const char Name[] = "input.wav";

void Check(bool holds, const char* problem) {
  if (!holds) FuzzBrokenPromise(Name, problem);
}

// Reads from the current position to the end; the frames read.
std::int64_t ReadToEnd(MciSoundFile& sound, std::vector<unsigned char>& buffer) {
  std::int64_t total = 0;
  for (;;) {
    const std::int64_t got = sound.Read(buffer.data(), ChunkFrames);
    Check(got >= 0 && got <= ChunkFrames, "a read gave more frames than asked for");
    if (got == 0) return total;
    total += got;
    Check(total <= sound.Frames(), "the reads gave more frames than the file says it holds");
  }
}
}  // namespace

int TestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = FuzzInputFile(Name, data, size);
  MciSoundFile sound;
  const DWORD opened = sound.Open(path.c_str());
  Check(opened == 0 || opened == MCIERR_INVALID_FILE,
        "a readable regular file was not refused as an invalid file");
  if (opened != 0) return 0;
  Check(sound.Rate() > 0 && sound.Channels() > 0 && sound.Frames() >= 0 && sound.BytesPerFrame() > 0,
        "an opened file has no rate, no channels or a negative length");

  std::vector<unsigned char> buffer(std::size_t(ChunkFrames) * std::size_t(sound.BytesPerFrame()));
  const std::int64_t frames = sound.Frames();
  ReadToEnd(sound, buffer);
  Check(!sound.Seek(-1) && !sound.Seek(frames + 1), "a seek outside the sound succeeded");
  // Where the media device seeks: the start, the middle, the last frame, the end.
  for (const std::int64_t at : {std::int64_t(0), frames / 2, frames > 0 ? frames - 1 : 0, frames})
    if (sound.Seek(at))
      Check(ReadToEnd(sound, buffer) <= frames - at, "a read after a seek went past the end");
  return 0;
}

}  // namespace quorel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorel::TestOneInput(data, size);
}
