/*
 * Opens a wave file through libsndfile and hands out its frames as interleaved samples in one of
 * four formats. Open has to succeed before Seek or Read, because it sets the handle, rate, channel
 * count, length and sample kind they depend on. The sample kind selects both the library's read
 * call and the size of a frame, so the two must change together. The handle stays open until the
 * destructor closes it.
 */
#include "mcisoundfile.h"

#include "platform/mediadevice.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorel {

namespace {

int SampleBytes(MciSoundFile::SampleKind kind) {
  switch (kind) {
    case MciSoundFile::SampleKind::UInt8: return 1;
    case MciSoundFile::SampleKind::Int16: return 2;
    case MciSoundFile::SampleKind::Int32: return 4;
    case MciSoundFile::SampleKind::Float: return 4;
  }
  return 1;
}

// Subtypes that are neither plain PCM nor floating point, such as mu-law, are refused, and kind
// then keeps its old value.
bool KindOfSubtype(int subtype, MciSoundFile::SampleKind& kind) {
  switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: kind = MciSoundFile::SampleKind::UInt8; return true;
    case SF_FORMAT_PCM_16: kind = MciSoundFile::SampleKind::Int16; return true;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: kind = MciSoundFile::SampleKind::Int32; return true;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: kind = MciSoundFile::SampleKind::Float; return true;
    default: return false;
  }
}

}  // namespace

MciSoundFile::~MciSoundFile() {
  if (file) sf_close(file);
}

DWORD MciSoundFile::Open(const char* path) {
  // Opened without blocking and checked to be a regular file first: a named pipe or a
  // device given as a sound file must not hang the program.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return MCIERR_FILE_NOT_FOUND;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return MCIERR_FILE_NOT_FOUND;
  }
  // Only the opening had to be non-blocking; the library gets an ordinary blocking descriptor.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  SF_INFO info{};
  file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes fd, also on failure
  if (!file) return MCIERR_INVALID_FILE;
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) ||
      !KindOfSubtype(info.format & SF_FORMAT_SUBMASK, kind) || info.samplerate <= 0 || info.channels <= 0 ||
      info.frames < 0) {
    // This closes the descriptor too, since the library owns it. The null keeps the destructor
    // from closing the handle twice.
    sf_close(file);
    file = nullptr;
    return MCIERR_INVALID_FILE;
  }
  rate = info.samplerate;
  channels = info.channels;
  frames = info.frames;
  return 0;
}

int MciSoundFile::BytesPerFrame() const { return channels * SampleBytes(kind); }

bool MciSoundFile::Seek(std::int64_t frame) {
  // A seek to exactly the frame count is allowed; the next read then returns 0.
  return frame >= 0 && frame <= frames && sf_seek(file, frame, SEEK_SET) == frame;
}

std::int64_t MciSoundFile::Read(void* out, std::int64_t count) {
  if (count <= 0) return 0;
  switch (kind) {
    case SampleKind::UInt8: {
      // The library widens 8-bit samples exactly ((u - 128) << 8); undo that.
      narrow.resize(static_cast<std::size_t>(count) * channels);
      const sf_count_t got = sf_readf_short(file, narrow.data(), count);
      auto* bytes = static_cast<std::uint8_t*>(out);
      // A byte of 200 arrives as (200 - 128) << 8 = 18432; shifted back it is 72, and adding 128
      // gives 200.
      for (sf_count_t i = 0; i < got * channels; ++i)
        bytes[i] = static_cast<std::uint8_t>((narrow[i] >> 8) + 128);
      return got;
    }
    case SampleKind::Int16: return sf_readf_short(file, static_cast<short*>(out), count);
    case SampleKind::Int32: return sf_readf_int(file, static_cast<int*>(out), count);
    case SampleKind::Float: return sf_readf_float(file, static_cast<float*>(out), count);
  }
  return 0;
}

}  // namespace quorel
