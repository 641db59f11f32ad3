#include "failure.h"

#include "ccompressedsound.h"
#include "cerror.h"
#include "cwave.h"
#include "cworkitem.h"
#include "mmsystem.h"
#include "pendingoutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// What the engine takes: one channel of at most this many bits.
constexpr unsigned MaxBits = 8;
// The compressor needs neighbouring samples that differ by at least this much somewhere.
constexpr int MinCodedDifference = 4;
constexpr ulong ScanFrames = 2500;
constexpr unsigned PcmTag = 1;
constexpr size_t RiffHeaderBytes = 12;

// The originators that a reason is told by. They are the lower layers' own texts.
const char NotSupportedOrigin[] = "CWorkRecord::Work()\nWave file type not Supported";
const char NoDecompressOrigin[] = "CWorkRecord::Work()\nCannot initiate decompress routines!";
const char NoSamplesOrigin[] = "CWorkRecord::Work()\nThe sound holds no samples";
const char SelfOutputOrigin[] = "CPendingOutput::Begin\nThe output would replace its input";
const char PendingOrigin[] = "CPendingOutput::";
const char ReadOrigin[] = "Cfile::Get";
const char WordsBeyondEndOrigin[] = "CCompressedSound::CCompressedSound\nData words beyond the end of the file";
const char NotFiniteOrigin[] = "CCompressedSound::CCompressedSound\nCompression is not a finite number";
const char NoRateOrSizeOrigin[] = "CCompressedSound::CCompressedSound\nNo sample rate or no sample size";
const char CompressedOrigin[] = "CCompressedSound::CCompressedSound";
const char CompressSetupOrigin[] = "CompressSetup()";
const char DecompressSetupOrigin[] = "DeCompressSetup";
const char MciSetOrigin[] = "CWorkRecord::Work()\nMCI_SET did not succeed!";
const char NotPlayingOrigin[] = "CWorkRecord::Work()\nThe file is not playing!";
const char TooOldText[] = "This version is too old";

std::string Originator() { return ErrorOriginator ? ErrorOriginator : ""; }

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string Shape(unsigned channels, unsigned bits) {
  return std::to_string(channels) + (channels == 1 ? " channel, " : " channels, ") +
         std::to_string(bits) + (bits == 1 ? " bit per sample" : " bits per sample");
}

std::string NotSupported(unsigned channels, unsigned bits) {
  return "not supported: " + Shape(channels, bits) + " (only mono, at most 8 bits)";
}

bool EngineTakes(unsigned channels, unsigned bits) {
  return channels == 1 && bits >= 1 && bits <= MaxBits;
}

std::string SystemText(int err) { return err ? std::strerror(err) : "unknown cause"; }

// The bytes at the start of the file; fewer when it is shorter.
std::string FileStart(const std::string& path, size_t bytes) {
  std::string start(bytes, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return "";
  const ssize_t got = ::read(fd, start.data(), bytes);
  ::close(fd);
  start.resize(got > 0 ? size_t(got) : 0);
  return start;
}

long long FileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
}

bool IsEmptyFile(const std::string& path) { return FileSize(path) == 0; }

bool HasExtension(const std::string& path, const char* ext) {
  const size_t n = std::strlen(ext);
  return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

// Looks into a file while an error is pending, and leaves that error as it was.
class PendingErrorKept {
public:
  PendingErrorKept() : code(ErrorNumber), origin(Originator()) { ErrorNumber = -1; }
  ~PendingErrorKept() {
    ErrorNumber = -1;
    if (code != -1) SignalError(uchar(code), origin.c_str());
  }

private:
  short code;
  std::string origin;
};

// CompressSetup refuses a sound whose coding would need more than the engine's buffers:
// too few samples, no difference large enough to code, or a sound that is all noise.
std::string ExplainUncodable(const std::string& path) {
  PendingErrorKept kept;
  Cwave wave(path.c_str());
  if (!wave.isCorrectFormat()) return "cannot be compressed: its samples cannot be read";
  if (wave.nSamples < 2) return "cannot be compressed: it has fewer than two samples";
  int largest = 0;
  int previous = -1;
  for (ulong pos = 0; pos < wave.nSamples && ErrorNumber == -1; pos += ScanFrames) {
    const ulong count = std::min(ScanFrames, wave.nSamples - pos);
    const byte* samples = static_cast<const byte*>(wave.getSamples(pos, count));
    if (!samples) break;
    for (ulong i = 0; i < count; ++i) {
      if (previous >= 0) largest = std::max(largest, std::abs(int(samples[i]) - previous));
      previous = samples[i];
    }
  }
  if (largest < MinCodedDifference)
    return "cannot be compressed: it is too quiet (no two neighbouring samples differ by " +
           std::to_string(MinCodedDifference) + " or more)";
  return "cannot be compressed: it is too noisy for the coder (it would not get smaller)";
}
}  // namespace

std::string ExplainUnusableWave(const std::string& path) {
  PendingErrorKept kept;
  Cwave wave(path.c_str());
  if (wave.Tag == 0) return "damaged: it has no usable format chunk";
  if (wave.Tag != PcmTag) return "not supported: not PCM sound (format tag " + std::to_string(wave.Tag) + ")";
  return "damaged: its format or data chunk is missing or invalid";
}

std::string ErrorLine(const std::string& file, const std::string& reason) {
  return "csf: " + file + ": " + reason + "\n";
}

std::string ExplainOpenFailure(int err) { return "cannot open: " + SystemText(err); }

std::string ExplainNotRegular(unsigned mode) {
  if (S_ISDIR(mode)) return ExplainOpenFailure(EISDIR);
  const char* kind = S_ISFIFO(mode) ? "not a regular file (a named pipe)"
                     : S_ISSOCK(mode) ? "not a regular file (a socket)"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "not a regular file (a device)"
                                                      : "not a regular file";
  return std::string("cannot open: ") + kind;
}

std::string ExplainItemFailure(const std::string& path, const CWorkItem& item) {
  const std::string origin = Originator();
  const size_t l = path.size();
  if (l < 5 || path[l - 4] != '.')
    return "not a sound file (a name ending in .wav or .csf is expected)";

  if (item.Type == TypeWav) {
    if (origin == Cwave::TooLargeText) return TooLargeReason();
    if (IsEmptyFile(path)) return "not a WAVE file (it is empty)";
    const std::string start = FileStart(path, RiffHeaderBytes);
    if (start.size() < RiffHeaderBytes || start.compare(0, 4, "RIFF") != 0 ||
        start.compare(8, 4, "WAVE") != 0)
      return "not a WAVE file (no RIFF WAVE header)";
    return "damaged: its RIFF chunks cannot be read";
  }

  const std::string signature = FileStart(path, 3);
  if (signature != "csf") {
    if (IsEmptyFile(path) && HasExtension(path, ".csf")) return "not a compressed sound file (it is empty)";
    if (HasExtension(path, ".csf")) return "not a compressed sound file (no \"csf\" signature)";
    return "not a sound file (neither a WAVE file nor a compressed sound file)";
  }
  if (FileSize(path) < (long long)(CCompressedSound::MainHeaderBytes + CCompressedSound::TypeHeaderBytes(item.CType)))
    return "damaged: the header is cut short";
  if (origin == WordsBeyondEndOrigin) return "damaged: the file is shorter than its header says";
  if (origin == NotFiniteOrigin) return "damaged: its compression ratio is not a number";
  if (origin == NoRateOrSizeOrigin) return "damaged: its sample rate or sample size is 0";
  if (ErrorNumber == 3 && origin == CompressedOrigin)
    return "damaged: unknown compression type " + std::to_string(item.CType);
  return "damaged: the header is cut short";
}

std::string ExplainJobFailure(const CWorkItem& item, const std::string& outputName, int savedErrno) {
  const std::string origin = Originator();
  const short code = ErrorNumber;
  if (origin == SelfOutputOrigin) return "cannot write " + outputName + ": it is the input itself";
  if (origin == OutputExistsText) return outputName + ": " + ExistsReason();
  if (StartsWith(origin, PendingOrigin)) return "cannot write " + outputName + ": " + SystemText(savedErrno);
  if (code == 1 && StartsWith(origin, ReadOrigin)) return "cannot read: " + SystemText(savedErrno);

  if (item.Job == JobCompress) {
    if (origin == NotSupportedOrigin && code == 4) {
      if (item.Bits == 0) return ExplainUnusableWave(item.Item);
      return NotSupported(item.Channels, item.Bits);
    }
    if (origin == NoSamplesOrigin) return "cannot be compressed: it holds no samples";
    if (code == 5 && origin == CompressSetupOrigin) return ExplainUncodable(item.Item);
    if (code == 1) return "cannot write " + outputName + ": " + SystemText(savedErrno);
    return "cannot be compressed: the coder failed on it";
  }

  // Decompress, also of a test and of a play's scratch copy.
  if (origin == NoDecompressOrigin) {
    if (!EngineTakes(item.Channels, item.Bits)) return NotSupported(item.Channels, item.Bits);
    return "damaged: the compressed data does not decode";
  }
  if (origin == NoSamplesOrigin) return "damaged: it holds no compressed data";
  if (origin == Cwave::TooLargeText) return "cannot be decompressed: it decodes to more than a WAVE file can hold";
  if (code == 5 && origin == DecompressSetupOrigin) return "damaged: its coding parameters are out of range";
  if (code == 1 && !StartsWith(origin, "DeCompress"))
    return "cannot write " + outputName + ": " + SystemText(savedErrno);
  return "damaged: the compressed data does not decode";
}

std::string ExplainPlayFailure(unsigned long openError) {
  const std::string origin = Originator();
  if (origin == MciSetOrigin) return "cannot play: the sound device refused to count in samples";
  if (origin == NotPlayingOrigin) return "cannot play: the sound stopped before its end (did the sound server go away?)";
  switch (openError) {
    case MCIERR_NO_AUDIO_OUTPUT: return "cannot play: no sound output (is a sound server running?)";
    case MCIERR_INVALID_FILE: return "cannot play: the player cannot read it as a PCM WAVE file";
    case MCIERR_FILE_NOT_FOUND: return "cannot play: the player cannot open it";
    case MCIERR_UNSUITABLE_OUTPUT: return "cannot play: the sound output cannot take its format";
    default: return "cannot play: the sound device did not start";
  }
}

std::string TooLargeReason() {
  return "too large: a WAVE file holds at most " + std::to_string(Cwave::MaxDataBytes) +
         " bytes of samples";
}

std::string ClampedDataWarning(unsigned long declared, unsigned long held) {
  return "warning: the header says " + std::to_string(declared) + " samples, the file holds " +
         std::to_string(held);
}

std::string ExistsReason() { return "exists (use -f to replace it)"; }

std::string VerifyMismatchReason(const std::string& detail) {
  return "verify failed: " + detail + "; the output was removed";
}

std::string NoScratchReason(int err) { return "cannot make a scratch folder: " + SystemText(err); }

std::string LostWorkerReason(int status) {
  if (WIFSIGNALED(status)) return "failed: its worker process ended by signal " + std::to_string(WTERMSIG(status));
  return "failed: its worker process ended without a report";
}

std::string WarningReason(const std::string& text) {
  if (text.find(TooOldText) != std::string::npos)
    return "warning: written by a newer version of the format; it may not decode correctly";
  // The first line of a box's text is the error's own text.
  return "warning: " + text.substr(0, text.find('\n'));
}
