#include "jobs/failuretext.h"

#include <cstring>

namespace quorel {

namespace {
std::string SystemText(int err) { return err ? std::strerror(err) : "unknown cause"; }

std::string Shape(unsigned channels, unsigned bits) {
  return std::to_string(channels) + (channels == 1 ? " channel, " : " channels, ") + std::to_string(bits) +
         (bits == 1 ? " bit per sample" : " bits per sample");
}

std::string Damage(const FailureReason& reason) {
  switch (reason.part) {
    case FailurePart::FormatChunk: return "it has no usable format chunk";
    case FailurePart::FormatOrData: return "its format or data chunk is missing or invalid";
    case FailurePart::RiffChunks: return "its RIFF chunks cannot be read";
    case FailurePart::UnknownType: return "unknown compression type " + std::to_string(reason.value);
    case FailurePart::Ratio: return "its compression ratio is not a number";
    case FailurePart::RateOrSize: return "its sample rate or sample size is 0";
    case FailurePart::NoData: return "it holds no compressed data";
    case FailurePart::Samples: return "its samples do not match the check it carries";
    case FailurePart::Restored: return "the file it gives back does not match the check it carries";
    default: return "the compressed data does not decode";
  }
}

std::string CutShort(FailurePart part) {
  switch (part) {
    case FailurePart::Header: return "it ends inside its header";
    case FailurePart::Data: return "it holds less than its header says";
    default: return "it ends before all of it is read";
  }
}

std::string PlayProblem(FailurePart part) {
  switch (part) {
    case FailurePart::TimeFormat: return "the sound device refused to count in samples";
    case FailurePart::PlayerCannotRead: return "the player cannot read it as a PCM WAVE file";
    case FailurePart::PlayerCannotOpen: return "the player cannot open it";
    case FailurePart::UnsuitableOutput: return "the sound output cannot take its format";
    case FailurePart::Silent: return "it holds no samples";
    default: return "the sound device did not start";
  }
}

std::string TooLarge(const FailureReason& reason) {
  if (reason.part == FailurePart::Decoded)
    return "cannot be decompressed: it decodes to more than a WAVE file can hold";
  if (reason.limit == 0) return "too large for the file format";
  return "too large: a WAVE file holds at most " + std::to_string(reason.limit) + " bytes of samples";
}

std::string NotRegular(FailurePart part) {
  switch (part) {
    case FailurePart::NamedPipe: return "cannot open: not a regular file (a named pipe)";
    case FailurePart::Socket: return "cannot open: not a regular file (a socket)";
    case FailurePart::Device: return "cannot open: not a regular file (a device)";
    default: return "cannot open: not a regular file";
  }
}
}  // namespace

std::string FailureText(const FailureReason& reason, const std::string& outputName) {
  const std::string output = outputName.empty() ? "the output" : outputName;
  switch (reason.cause) {
    case FailureCause::None: return "failed";
    case FailureCause::CannotOpen: return "cannot open: " + SystemText(reason.err);
    case FailureCause::CannotRead:
      if (reason.part == FailurePart::Folder) return "cannot read the folder: " + SystemText(reason.err);
      return "cannot read: " + SystemText(reason.err);
    case FailureCause::CannotWrite:
      if (reason.part == FailurePart::TooManyOutputs)
        return "cannot write " + output + ": too many outputs at once";
      if (reason.part == FailurePart::ScratchCopy)
        return "cannot keep a copy in the scratch folder: " + SystemText(reason.err);
      return "cannot write " + output + ": " + SystemText(reason.err);
    case FailureCause::NotRegularFile: return NotRegular(reason.part);
    case FailureCause::TooLarge: return TooLarge(reason);
    case FailureCause::Exists:
      return (outputName.empty() ? "" : outputName + ": ") + "exists (use -f to replace it)";
    case FailureCause::SameAsInput: return "cannot write " + output + ": it is the input itself";
    case FailureCause::NotSoundName: return "not a sound file (a name ending in .wav or .csf is expected)";
    case FailureCause::NotWave:
      if (reason.part == FailurePart::Empty) return "not a WAVE file (it is empty)";
      if (reason.part == FailurePart::CompressedFile)
        return "not a WAVE file (it is a compressed sound file; -z compresses WAVE files only)";
      return "not a WAVE file (no RIFF WAVE header)";
    case FailureCause::NotCompressedSound:
      if (reason.part == FailurePart::Empty) return "not a compressed sound file (it is empty)";
      if (reason.part == FailurePart::WaveFile)
        return "not a compressed sound file (it is a WAVE file; -d decompresses compressed sound files only)";
      return "not a compressed sound file (no \"csf\" signature)";
    case FailureCause::NotSoundFile:
      if (reason.part == FailurePart::Empty) return "not a sound file (it is empty)";
      return "not a sound file (neither a WAVE file nor a compressed sound file)";
    case FailureCause::NotSupported:
      if (reason.part == FailurePart::NotPcm)
        return "not supported: not PCM sound (format tag " + std::to_string(reason.tag) + ")";
      return "not supported: " + Shape(reason.channels, reason.bits) + " (only mono, at most 8 bits)";
    case FailureCause::Damaged: return "damaged: " + Damage(reason);
    case FailureCause::CutShort: return "cut short: " + CutShort(reason.part);
    case FailureCause::NoSamples: return "cannot be compressed: it holds no samples";
    case FailureCause::FewerThanTwoSamples: return "cannot be compressed: it has fewer than two samples";
    case FailureCause::TooQuiet:
      return "cannot be compressed: it is too quiet (no two neighbouring samples differ by " +
             std::to_string(reason.limit) + " or more)";
    case FailureCause::TooNoisy:
      return "cannot be compressed: it is too noisy for the coder (it would not get smaller)";
    case FailureCause::CoderFailed: return "cannot be compressed: the coder failed on it";
    case FailureCause::NoSoundOutput: return "cannot play: no sound output (is a sound server running?)";
    case FailureCause::CannotPlay: return "cannot play: " + PlayProblem(reason.part);
    case FailureCause::Stopped:
      return "cannot play: the sound stopped before its end (did the sound server go away?)";
    case FailureCause::NoScratchFolder: return "cannot make a scratch folder: " + SystemText(reason.err);
    case FailureCause::OutputIsTerminal:
      return "standard output is a terminal: sound data is not written there (redirect it, or use -o FILE)";
    case FailureCause::CannotRemoveInput:
      return "the output is complete, but the input cannot be removed: " + SystemText(reason.err);
    case FailureCause::NewerVersion:
      return "written by a newer version of the format; it may not decode correctly";
    case FailureCause::DamagedCheck:
      return "the check it carries is damaged; decoded without it, with a plain header";
    case FailureCause::UnfitHeader:
      return "the original header it carries does not describe its samples; decoded with a plain header";
    case FailureCause::FewerSamplesThanDeclared:
      return "cut short: the header says " + std::to_string(reason.value) + " samples, the file holds " +
             std::to_string(reason.limit);
  }
  return "failed";
}

}  // namespace quorel
