// The C door: handles, statuses and messages over the decoding and encoding of csfcodec.h.
// Nothing here knows the format; every exported name starts with quorel_ (quorel.map).
#include "quorel/quorel.h"

#include "csfcodec.h"
#include "general/cerror.h"
#include "jobs/failuretext.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorel {

namespace {
// The texts of the statuses, indexed by code.
const char* const StatusTexts[] = {
    "success",
    "invalid argument",
    "out of memory",
    "cannot open the file",
    "cannot read the file",
    "cannot write the output",
    "not a regular file",
    "not a compressed sound file",
    "sound not supported",
    "damaged file",
    "file cut short",
    "sound too large for the format",
    "too few samples to encode",
    "sound too quiet to encode",
    "sound too noisy to encode",
    "the encoder failed",
};
constexpr std::size_t StatusCount = sizeof StatusTexts / sizeof StatusTexts[0];
constexpr std::size_t TransferBytes = 1 << 16;

thread_local std::string LastError;

// The library never shows anything: a warning (a file of a newer format version) is no
// failure, and the texts of failures reach the caller through quorel_last_error.
void ShowNothing(const char*, const char*) {}
void CloseNothing() {}
const bool HooksSet = (SetErrorHooks({ShowNothing, CloseNothing}), true);

quorel_status StatusOf(const FailureReason& reason, quorel_status otherwise) {
  switch (reason.cause) {
    case FailureCause::CannotOpen: return QUOREL_ERROR_CANNOT_OPEN;
    case FailureCause::CannotRead: return QUOREL_ERROR_CANNOT_READ;
    case FailureCause::CannotWrite: return QUOREL_ERROR_CANNOT_WRITE;
    case FailureCause::NotRegularFile: return QUOREL_ERROR_NOT_REGULAR_FILE;
    case FailureCause::TooLarge: return QUOREL_ERROR_TOO_LARGE;
    case FailureCause::NotWave:
    case FailureCause::NotSoundFile:
    case FailureCause::NotCompressedSound: return QUOREL_ERROR_NOT_COMPRESSED_SOUND;
    case FailureCause::NotSupported: return QUOREL_ERROR_NOT_SUPPORTED;
    case FailureCause::Damaged: return QUOREL_ERROR_DAMAGED;
    case FailureCause::CutShort: return QUOREL_ERROR_CUT_SHORT;
    case FailureCause::NoSamples:
    case FailureCause::FewerThanTwoSamples: return QUOREL_ERROR_TOO_FEW_SAMPLES;
    case FailureCause::TooQuiet: return QUOREL_ERROR_TOO_QUIET;
    case FailureCause::TooNoisy: return QUOREL_ERROR_TOO_NOISY;
    case FailureCause::CoderFailed: return QUOREL_ERROR_CODER_FAILED;
    default: return otherwise;
  }
}

quorel_status Fail(quorel_status status, const std::string& text) {
  LastError = text;
  return status;
}

// The failure of `reason`, its text prefixed with `name` when one is given.
quorel_status Fail(const FailureReason& reason, quorel_status otherwise, const char* name = nullptr) {
  std::string text = FailureText(reason);
  if (name) text = std::string(name) + ": " + text;
  return Fail(StatusOf(reason, otherwise), text);
}

quorel_status ArgumentFailure(const char* what) { return Fail(QUOREL_ERROR_ARGUMENT, what); }

// Reads fd from where it stands to its end.
bool ReadToEnd(int fd, std::string& into, int& err) {
  char piece[TransferBytes];
  for (;;) {
    const ssize_t got = read(fd, piece, sizeof piece);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    into.append(piece, std::size_t(got));
  }
}

bool WriteAll(int fd, const void* data, std::size_t size, int& err) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(fd, p, std::min(size, std::size_t(1) << 30));
    if (put < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    p += put;
    size -= std::size_t(put);
  }
  return true;
}

// An empty anonymous file in memory, for the sound files' classes, which read and write files;
// -1 with err when it cannot be made.
int MemoryFile(int& err) {
  const int fd = memfd_create("quorel", MFD_CLOEXEC);
  if (fd == -1) err = errno;
  return fd;
}

// A memory file holding `size` bytes at data; -1 with err when it cannot be made.
int MemoryFile(const void* data, std::size_t size, int& err) {
  const int fd = MemoryFile(err);
  if (fd != -1 && !WriteAll(fd, data, size, err)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A memory file holding what fd gives from where it stands to its end (a pipe, a socket), so
// that the sound can be read again from its start; -1 with err when it cannot be made.
int SpooledFile(int fd, int& err) {
  const int spool = MemoryFile(err);
  if (spool == -1) return -1;
  char piece[TransferBytes];
  for (;;) {
    const ssize_t got = read(fd, piece, sizeof piece);
    if (got == 0) return spool;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got < 0 || !WriteAll(spool, piece, std::size_t(got), err)) {
      close(spool);
      return -1;
    }
  }
}

// Reads `size` bytes of fd from its start into `into`; false with err on a failure or an early end.
bool ReadWhole(int fd, unsigned char* into, std::size_t size, int& err) {
  for (std::size_t at = 0; at < size;) {
    const ssize_t got = pread(fd, into + at, size - at, off_t(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      err = got < 0 ? errno : EIO;
      return false;
    }
    at += std::size_t(got);
  }
  return true;
}

// Writes all of fd, from its start, to descriptor out at out's offset.
bool CopyWhole(int fd, int out, int& err) {
  char piece[TransferBytes];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, piece, sizeof piece, at);
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      err = errno;
      return false;
    }
    if (!WriteAll(out, piece, std::size_t(got), err)) return false;
    at += got;
  }
}

// A memory file that could not be made or filled: no memory, or what the system says.
quorel_status MemoryFileFailure(FailureCause cause, int err) {
  if (err == ENOMEM) return Fail(QUOREL_ERROR_NO_MEMORY, quorel_status_text(QUOREL_ERROR_NO_MEMORY));
  return Fail(SystemReason(cause, err),
              cause == FailureCause::CannotWrite ? QUOREL_ERROR_CANNOT_WRITE : QUOREL_ERROR_CANNOT_READ);
}
}  // namespace

}  // namespace quorel

using quorel::FailureCause;
using quorel::FailureReason;

struct quorel_decoder {
  quorel::CsfDecoding decoding;
  std::uint64_t samples = 0;
  std::uint64_t position = 0;
  // The rest of the block last decoded: the next `left` samples are at `next`.
  const unsigned char* next = nullptr;
  std::size_t left = 0;
  bool broken = false;  // a read failed: only a seek decodes again
};

namespace quorel {
namespace {
// Skips `count` samples from the decoder's position; false with why when the stream fails.
bool Skip(quorel_decoder& d, std::uint64_t count, FailureReason& why) {
  while (count > 0) {
    if (d.left == 0) {
      if (!d.decoding.NextBlock(&d.next, &d.left, why)) return false;
      if (d.left == 0) return true;  // the end
    }
    const std::size_t step = std::size_t(std::min<std::uint64_t>(count, d.left));
    d.next += step;
    d.left -= step;
    d.position += step;
    count -= step;
  }
  return true;
}

bool Rewind(quorel_decoder& d, FailureReason& why) {
  d.position = 0;
  d.next = nullptr;
  d.left = 0;
  return d.decoding.Restart(why);
}

// Opens the file (a path, or a regular file's descriptor) and counts the samples by decoding the
// stream once. `name` names the file in a failure's text (null: none).
template <class File>
quorel_status OpenDecoder(File file, const char* name, quorel_decoder** out) {
  *out = nullptr;
  quorel_decoder* d = new (std::nothrow) quorel_decoder;
  if (!d) return Fail(QUOREL_ERROR_NO_MEMORY, quorel_status_text(QUOREL_ERROR_NO_MEMORY));
  FailureReason why;
  // The count is where a first pass over the whole stream ends.
  const bool counted = d->decoding.Open(file, why) && Rewind(*d, why) && Skip(*d, ~std::uint64_t(0), why);
  d->samples = d->position;
  if (!counted || !Rewind(*d, why)) {
    delete d;
    return Fail(why, QUOREL_ERROR_DAMAGED, name);
  }
  *out = d;
  return QUOREL_OK;
}

// Opens the memory file fd, which is closed: the decoder holds its own descriptor of it.
quorel_status OpenMemoryFile(int fd, quorel_decoder** out) {
  const quorel_status status = OpenDecoder(fd, nullptr, out);
  close(fd);
  return status;
}

// Encodes the samples into a new memory file, *csf, which the caller closes; `flags` are the
// QUOREL_ENCODE_ flags.
quorel_status Encode(const unsigned char* samples, std::size_t count, unsigned rate, unsigned bits,
                     unsigned flags, int* csf) {
  *csf = -1;
  if (rate == 0 || rate > MaxRate) return ArgumentFailure("the rate must be 1 to 65535 samples per second");
  if (flags & ~unsigned(QUOREL_ENCODE_NO_TRAILER)) return ArgumentFailure("unknown encoding flags");
  const bool withTrailer = !(flags & QUOREL_ENCODE_NO_TRAILER);
  int err = 0;
  const int file = MemoryFile(err);
  if (file == -1) return MemoryFileFailure(FailureCause::CannotWrite, err);
  FailureReason why;
  if (!EncodeSound(samples, count, rate, bits, withTrailer, file, why)) {
    close(file);
    return Fail(why, QUOREL_ERROR_CODER_FAILED);
  }
  // No success without a readable output: decode what was made and compare.
  quorel_decoder* check = nullptr;
  const quorel_status opened = OpenDecoder(file, nullptr, &check);
  if (opened == QUOREL_ERROR_NO_MEMORY || opened == QUOREL_ERROR_CANNOT_READ) {
    close(file);
    return opened;
  }
  // With its trailer, the file must carry the check that reading it verified.
  bool same =
      opened == QUOREL_OK && check->samples == count && quorel_has_check(check) == (withTrailer ? 1 : 0);
  std::vector<unsigned char> piece(TransferBytes);
  for (std::size_t at = 0; same && at < count;) {
    std::size_t got = 0;
    if (quorel_read(check, piece.data(), piece.size(), &got) != QUOREL_OK || got == 0) {
      same = false;
      break;
    }
    same = std::memcmp(piece.data(), samples + at, got) == 0;
    at += got;
  }
  quorel_close(check);
  if (!same) {
    close(file);
    return Fail(Reason(FailureCause::CoderFailed), QUOREL_ERROR_CODER_FAILED);
  }
  *csf = file;
  return QUOREL_OK;
}

// quorel_encode_to_memory and its flags' variant, `name` in the message of a bad argument.
quorel_status EncodeToMemory(const char* name, const unsigned char* samples, std::size_t count, unsigned rate,
                             unsigned bits, unsigned flags, unsigned char** out, std::size_t* out_size) {
  if (!out || !out_size || (!samples && count > 0))
    return Fail(QUOREL_ERROR_ARGUMENT, std::string(name) + ": no samples or no place for the file");
  *out = nullptr;
  *out_size = 0;
  int csf = -1;
  const quorel_status status = Encode(samples, count, rate, bits, flags, &csf);
  if (status != QUOREL_OK) return status;
  struct stat st;
  int err = 0;
  if (fstat(csf, &st) != 0) {
    err = errno;
    close(csf);
    return MemoryFileFailure(FailureCause::CannotRead, err);
  }
  const std::size_t size = std::size_t(st.st_size);
  unsigned char* block = static_cast<unsigned char*>(std::malloc(size));
  if (!block || !ReadWhole(csf, block, size, err)) {
    std::free(block);
    close(csf);
    return MemoryFileFailure(FailureCause::CannotRead, block ? err : ENOMEM);
  }
  close(csf);
  *out = block;
  *out_size = size;
  return QUOREL_OK;
}

}  // namespace
}  // namespace quorel

extern "C" {

const char* quorel_version(void) { return QUOREL_LIBRARY_VERSION; }

const char* quorel_status_text(quorel_status status) {
  const auto code = static_cast<std::size_t>(status);
  return code < quorel::StatusCount ? quorel::StatusTexts[code] : "unknown status";
}

const char* quorel_last_error(void) { return quorel::LastError.c_str(); }

quorel_status quorel_open_path(const char* path, quorel_decoder** out) {
  if (!out) return quorel::ArgumentFailure("quorel_open_path: no place for the decoder");
  *out = nullptr;
  if (!path) return quorel::ArgumentFailure("quorel_open_path: no path");
  return quorel::OpenDecoder(path, path, out);
}

quorel_status quorel_open_fd(int fd, quorel_decoder** out) {
  if (!out) return quorel::ArgumentFailure("quorel_open_fd: no place for the decoder");
  *out = nullptr;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return quorel::ArgumentFailure("quorel_open_fd: not an open descriptor");
  if (S_ISREG(st.st_mode)) return quorel::OpenDecoder(fd, nullptr, out);
  int err = 0;
  const int spool = quorel::SpooledFile(fd, err);
  if (spool == -1) return quorel::MemoryFileFailure(FailureCause::CannotRead, err);
  return quorel::OpenMemoryFile(spool, out);
}

quorel_status quorel_open_memory(const void* data, size_t size, quorel_decoder** out) {
  if (!out) return quorel::ArgumentFailure("quorel_open_memory: no place for the decoder");
  *out = nullptr;
  if (!data && size > 0) return quorel::ArgumentFailure("quorel_open_memory: no data");
  int err = 0;
  const int file = quorel::MemoryFile(data, size, err);
  if (file == -1) return quorel::MemoryFileFailure(FailureCause::CannotRead, err);
  return quorel::OpenMemoryFile(file, out);
}

void quorel_close(quorel_decoder* decoder) { delete decoder; }

unsigned quorel_rate(const quorel_decoder* decoder) { return decoder->decoding.Rate(); }
unsigned quorel_bits(const quorel_decoder* decoder) { return decoder->decoding.Bits(); }
unsigned quorel_channels(const quorel_decoder* decoder) { return decoder->decoding.Channels(); }
uint64_t quorel_samples(const quorel_decoder* decoder) { return decoder->samples; }
unsigned quorel_compression_type(const quorel_decoder* decoder) {
  return decoder->decoding.CompressionType();
}
int quorel_has_check(const quorel_decoder* decoder) { return decoder->decoding.HasCheck() ? 1 : 0; }

quorel_status quorel_read(quorel_decoder* decoder, unsigned char* buffer, size_t capacity, size_t* got) {
  if (got) *got = 0;
  if (!decoder || !got || (!buffer && capacity > 0))
    return quorel::ArgumentFailure("quorel_read: no decoder or buffer");
  if (decoder->broken)
    return quorel::Fail(QUOREL_ERROR_DAMAGED, "quorel_read: an earlier read failed; seek to decode again");
  while (*got < capacity) {
    if (decoder->left == 0) {
      FailureReason why;
      if (!decoder->decoding.NextBlock(&decoder->next, &decoder->left, why)) {
        decoder->broken = true;
        return quorel::Fail(why, QUOREL_ERROR_DAMAGED);
      }
      if (decoder->left == 0) break;  // the end
    }
    const std::size_t n = std::min(capacity - *got, decoder->left);
    std::memcpy(buffer + *got, decoder->next, n);
    decoder->next += n;
    decoder->left -= n;
    decoder->position += n;
    *got += n;
  }
  return QUOREL_OK;
}

quorel_status quorel_seek(quorel_decoder* decoder, uint64_t sample) {
  if (!decoder) return quorel::ArgumentFailure("quorel_seek: no decoder");
  if (sample > decoder->samples) return quorel::ArgumentFailure("quorel_seek: beyond the end of the sound");
  FailureReason why;
  if (decoder->broken || sample < decoder->position) {
    decoder->broken = true;
    if (!quorel::Rewind(*decoder, why)) return quorel::Fail(why, QUOREL_ERROR_DAMAGED);
    decoder->broken = false;
  }
  if (!quorel::Skip(*decoder, sample - decoder->position, why)) {
    decoder->broken = true;
    return quorel::Fail(why, QUOREL_ERROR_DAMAGED);
  }
  return QUOREL_OK;
}

uint64_t quorel_tell(const quorel_decoder* decoder) { return decoder->position; }

quorel_status quorel_encode_to_memory(const unsigned char* samples, size_t count, unsigned rate,
                                      unsigned bits, unsigned char** out, size_t* out_size) {
  return quorel::EncodeToMemory("quorel_encode_to_memory", samples, count, rate, bits, 0, out, out_size);
}

quorel_status quorel_encode_to_memory_flags(const unsigned char* samples, size_t count, unsigned rate,
                                            unsigned bits, unsigned flags, unsigned char** out,
                                            size_t* out_size) {
  return quorel::EncodeToMemory("quorel_encode_to_memory_flags", samples, count, rate, bits, flags, out,
                                out_size);
}

quorel_status quorel_encode_memory(const unsigned char* samples, size_t count, unsigned rate, unsigned bits,
                                   int out_fd) {
  if (!samples && count > 0) return quorel::ArgumentFailure("quorel_encode_memory: no samples");
  int csf = -1;
  const quorel_status status = quorel::Encode(samples, count, rate, bits, 0, &csf);
  if (status != QUOREL_OK) return status;
  int err = 0;
  const bool written = quorel::CopyWhole(csf, out_fd, err);
  close(csf);
  if (!written)
    return quorel::Fail(quorel::SystemReason(FailureCause::CannotWrite, err), QUOREL_ERROR_CANNOT_WRITE);
  return QUOREL_OK;
}

quorel_status quorel_encode_fd(int in_fd, unsigned rate, unsigned bits, int out_fd) {
  std::string samples;
  int err = 0;
  if (!quorel::ReadToEnd(in_fd, samples, err))
    return quorel::Fail(quorel::SystemReason(FailureCause::CannotRead, err), QUOREL_ERROR_CANNOT_READ);
  return quorel_encode_memory(reinterpret_cast<const unsigned char*>(samples.data()), samples.size(), rate,
                              bits, out_fd);
}

void quorel_free(void* block) { std::free(block); }

}  // extern "C"
