/*
 * Turns a structured failure reason into one line of text for the user. FailureText picks the
 * sentence by the reason's cause; where one cause covers several cases, the reason's part picks
 * finer words, either in place or in a helper of the unnamed namespace. Some helpers return a
 * clause to be set into a frame such as "damaged: %1", others the whole sentence. Each sentence is
 * translated before its numbers, names and clauses are filled in, so a translation may place them
 * differently. The functions keep no state between calls.
 */
#include "jobs/failuretext.h"

#include "general/translate.h"

#include <cstring>

namespace quorel {

namespace {
// Every text here is looked up in the user's language where a translation is installed (the
// window); csf installs none and keeps these words.
const char* T(const char* text) { return Translate("FailureText", text); }
// The lookup uses the text with its placeholders still in it, and only then are the arguments put
// in. File names and numbers therefore never become part of the lookup key, and an argument that
// is itself a text must arrive already translated, as those from Damage, Shape and SystemText's
// own wording do.
std::string F(const char* format, std::initializer_list<std::string> arguments) {
  return FormatText(T(format), arguments);
}

// An err of 0 means no system error was recorded; strerror would describe that as a success, so it
// gets its own words. The strerror text comes from the C library, not from the translations here,
// and is copied into the returned string because a later strerror call may overwrite its buffer.
std::string SystemText(int err) {
  return err ? std::strerror(err) : T(TRANSLATE_NOOP("FailureText", "unknown cause"));
}

// Four whole sentences instead of a plural "s" added to parts, so that each can be translated as a
// unit. 2 and 16 give "2 channels, 16 bits per sample"; 0 takes the plural too.
std::string Shape(unsigned channels, unsigned bits) {
  const std::string c = std::to_string(channels), b = std::to_string(bits);
  // Must come before the test of channels alone, which would also match here and give "1 bits".
  if (channels == 1 && bits == 1)
    return F(TRANSLATE_NOOP("FailureText", "%1 channel, %2 bit per sample"), {c, b});
  if (channels == 1) return F(TRANSLATE_NOOP("FailureText", "%1 channel, %2 bits per sample"), {c, b});
  if (bits == 1) return F(TRANSLATE_NOOP("FailureText", "%1 channels, %2 bit per sample"), {c, b});
  return F(TRANSLATE_NOOP("FailureText", "%1 channels, %2 bits per sample"), {c, b});
}

// Gives the clause that follows "damaged: ". It takes the whole reason, not just the part, because
// an unknown type also shows reason.value: 7 gives "damaged: unknown compression type 7".
std::string Damage(const FailureReason& reason) {
  switch (reason.part) {
    case FailurePart::FormatChunk: return T(TRANSLATE_NOOP("FailureText", "it has no usable format chunk"));
    case FailurePart::FormatOrData:
      return T(TRANSLATE_NOOP("FailureText", "its format or data chunk is missing or invalid"));
    case FailurePart::RiffChunks: return T(TRANSLATE_NOOP("FailureText", "its RIFF chunks cannot be read"));
    case FailurePart::UnknownType:
      return F(TRANSLATE_NOOP("FailureText", "unknown compression type %1"), {std::to_string(reason.value)});
    case FailurePart::Ratio: return T(TRANSLATE_NOOP("FailureText", "its compression ratio is not a number"));
    case FailurePart::RateOrSize:
      return T(TRANSLATE_NOOP("FailureText", "its sample rate or sample size is 0"));
    case FailurePart::NoData: return T(TRANSLATE_NOOP("FailureText", "it holds no compressed data"));
    // Also the answer for a part with no case above, so a new part that needs other words must get
    // its own case.
    default: return T(TRANSLATE_NOOP("FailureText", "the compressed data does not decode"));
  }
}

std::string CutShort(FailurePart part) {
  switch (part) {
    case FailurePart::Header: return T(TRANSLATE_NOOP("FailureText", "it ends inside its header"));
    case FailurePart::Data: return T(TRANSLATE_NOOP("FailureText", "it holds less than its header says"));
    default: return T(TRANSLATE_NOOP("FailureText", "it ends before all of it is read"));
  }
}

std::string PlayProblem(FailurePart part) {
  switch (part) {
    case FailurePart::TimeFormat:
      return T(TRANSLATE_NOOP("FailureText", "the sound device refused to count in samples"));
    case FailurePart::PlayerCannotRead:
      return T(TRANSLATE_NOOP("FailureText", "the player cannot read it as a PCM WAVE file"));
    case FailurePart::PlayerCannotOpen: return T(TRANSLATE_NOOP("FailureText", "the player cannot open it"));
    case FailurePart::UnsuitableOutput:
      return T(TRANSLATE_NOOP("FailureText", "the sound output cannot take its format"));
    case FailurePart::Silent: return T(TRANSLATE_NOOP("FailureText", "it holds no samples"));
    default: return T(TRANSLATE_NOOP("FailureText", "the sound device did not start"));
  }
}

// Decoded is tested first, so its text is used whatever the limit is. For other parts a limit of 0
// means that no number is given; without that test the text would claim "at most 0 bytes".
std::string TooLarge(const FailureReason& reason) {
  if (reason.part == FailurePart::Decoded)
    return T(TRANSLATE_NOOP("FailureText",
                            "cannot be decompressed: it decodes to more than a WAVE file can hold"));
  if (reason.limit == 0) return T(TRANSLATE_NOOP("FailureText", "too large for the file format"));
  return F(TRANSLATE_NOOP("FailureText", "too large: a WAVE file holds at most %1 bytes of samples"),
           {std::to_string(reason.limit)});
}

// Returns the complete sentence, "cannot open" included, so FailureText passes it on without a
// frame. A kind of file not listed gets the sentence without the bracketed detail.
std::string NotRegular(FailurePart part) {
  switch (part) {
    case FailurePart::NamedPipe:
      return T(TRANSLATE_NOOP("FailureText", "cannot open: not a regular file (a named pipe)"));
    case FailurePart::Socket:
      return T(TRANSLATE_NOOP("FailureText", "cannot open: not a regular file (a socket)"));
    case FailurePart::Device:
      return T(TRANSLATE_NOOP("FailureText", "cannot open: not a regular file (a device)"));
    default: return T(TRANSLATE_NOOP("FailureText", "cannot open: not a regular file"));
  }
}
}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// cause added without a text.
std::string FailureText(const FailureReason& reason, const std::string& outputName) {
  const std::string output = outputName.empty() ? T(TRANSLATE_NOOP("FailureText", "the output")) : outputName;
  switch (reason.cause) {
    case FailureCause::None: return T(TRANSLATE_NOOP("FailureText", "failed"));
    case FailureCause::CannotOpen:
      return F(TRANSLATE_NOOP("FailureText", "cannot open: %1"), {SystemText(reason.err)});
    case FailureCause::CannotRead:
      if (reason.part == FailurePart::Folder)
        return F(TRANSLATE_NOOP("FailureText", "cannot read the folder: %1"), {SystemText(reason.err)});
      return F(TRANSLATE_NOOP("FailureText", "cannot read: %1"), {SystemText(reason.err)});
    // The parts tested first have sentences of their own; two of them leave reason.err out
    // altogether. Any other part reaches the last line, which joins name and system error: with
    // "a.csf" and ENOSPC, "cannot write a.csf: " and the system's words for a full disk.
    case FailureCause::CannotWrite:
      if (reason.part == FailurePart::TooManyOutputs)
        return F(TRANSLATE_NOOP("FailureText", "cannot write %1: too many outputs at once"), {output});
      if (reason.part == FailurePart::ScratchCopy)
        return F(TRANSLATE_NOOP("FailureText", "cannot keep a copy in the scratch folder: %1"),
                 {SystemText(reason.err)});
      if (reason.part == FailurePart::NothingWritten)
        return F(TRANSLATE_NOOP("FailureText",
                                "cannot write %1: the system took none of the data (no room left?)"),
                 {output});
      return F(TRANSLATE_NOOP("FailureText", "cannot write %1: %2"), {output, SystemText(reason.err)});
    case FailureCause::NotRegularFile: return NotRegular(reason.part);
    case FailureCause::TooLarge: return TooLarge(reason);
    case FailureCause::Exists:
      // Without a name the text starts at "exists", so that it reads on from a file name printed
      // before it.
      if (outputName.empty()) return T(TRANSLATE_NOOP("FailureText", "exists (use -f to replace it)"));
      return F(TRANSLATE_NOOP("FailureText", "%1: exists (use -f to replace it)"), {outputName});
    case FailureCause::SameAsInput:
      return F(TRANSLATE_NOOP("FailureText", "cannot write %1: it is the input itself"), {output});
    case FailureCause::NotSoundName:
      return T(TRANSLATE_NOOP("FailureText", "not a sound file (a name ending in .wav or .csf is expected)"));
    case FailureCause::NotWave:
      if (reason.part == FailurePart::Empty)
        return T(TRANSLATE_NOOP("FailureText", "not a WAVE file (it is empty)"));
      if (reason.part == FailurePart::CompressedFile)
        return T(TRANSLATE_NOOP(
            "FailureText", "not a WAVE file (it is a compressed sound file; -z compresses WAVE files only)"));
      return T(TRANSLATE_NOOP("FailureText", "not a WAVE file (no RIFF WAVE header)"));
    case FailureCause::NotCompressedSound:
      if (reason.part == FailurePart::Empty)
        return T(TRANSLATE_NOOP("FailureText", "not a compressed sound file (it is empty)"));
      if (reason.part == FailurePart::WaveFile)
        return T(TRANSLATE_NOOP(
            "FailureText",
            "not a compressed sound file (it is a WAVE file; -d decompresses compressed sound files only)"));
      return T(TRANSLATE_NOOP("FailureText", "not a compressed sound file (no \"csf\" signature)"));
    case FailureCause::NotSoundFile:
      if (reason.part == FailurePart::Empty)
        return T(TRANSLATE_NOOP("FailureText", "not a sound file (it is empty)"));
      return T(TRANSLATE_NOOP("FailureText",
                              "not a sound file (neither a WAVE file nor a compressed sound file)"));
    case FailureCause::NotSupported:
      if (reason.part == FailurePart::NotPcm)
        return F(TRANSLATE_NOOP("FailureText", "not supported: not PCM sound (format tag %1)"),
                 {std::to_string(reason.tag)});
      // Shape's finished text goes in as one argument: 2 channels of 16 bits give "not supported:
      // 2 channels, 16 bits per sample (only mono, at most 8 bits)".
      return F(TRANSLATE_NOOP("FailureText", "not supported: %1 (only mono, at most 8 bits)"),
               {Shape(reason.channels, reason.bits)});
    case FailureCause::Damaged: return F(TRANSLATE_NOOP("FailureText", "damaged: %1"), {Damage(reason)});
    case FailureCause::CutShort:
      return F(TRANSLATE_NOOP("FailureText", "cut short: %1"), {CutShort(reason.part)});
    case FailureCause::NoSamples:
      return T(TRANSLATE_NOOP("FailureText", "cannot be compressed: it holds no samples"));
    case FailureCause::FewerThanTwoSamples:
      return T(TRANSLATE_NOOP("FailureText", "cannot be compressed: it has fewer than two samples"));
    case FailureCause::TooQuiet:
      // Here reason.limit is the smallest difference between neighbouring samples that would have
      // been enough, not a byte count as in TooLarge.
      return F(
          TRANSLATE_NOOP(
              "FailureText",
              "cannot be compressed: it is too quiet (no two neighbouring samples differ by %1 or more)"),
          {std::to_string(reason.limit)});
    case FailureCause::TooNoisy:
      return T(TRANSLATE_NOOP(
          "FailureText", "cannot be compressed: it is too noisy for the coder (it would not get smaller)"));
    case FailureCause::CoderFailed:
      return T(TRANSLATE_NOOP("FailureText", "cannot be compressed: the coder failed on it"));
    case FailureCause::NotEnoughMemory: return T(TRANSLATE_NOOP("FailureText", "not enough memory"));
    case FailureCause::NoSoundOutput:
      return T(TRANSLATE_NOOP("FailureText", "cannot play: no sound output (is a sound server running?)"));
    case FailureCause::CannotPlay:
      return F(TRANSLATE_NOOP("FailureText", "cannot play: %1"), {PlayProblem(reason.part)});
    case FailureCause::Stopped:
      return T(TRANSLATE_NOOP(
          "FailureText", "cannot play: the sound stopped before its end (did the sound server go away?)"));
    case FailureCause::NoScratchFolder:
      return F(TRANSLATE_NOOP("FailureText", "cannot make a scratch folder: %1"), {SystemText(reason.err)});
    case FailureCause::OutputIsTerminal:
      return T(TRANSLATE_NOOP(
          "FailureText",
          "standard output is a terminal: sound data is not written there (redirect it, or use -o FILE)"));
    case FailureCause::CannotRemoveInput:
      // reason.err belongs to the failed removal; the sentence says first that the output is
      // complete, so that the user does not take the job's result for lost.
      return F(TRANSLATE_NOOP("FailureText", "the output is complete, but the input cannot be removed: %1"),
               {SystemText(reason.err)});
    case FailureCause::NewerVersion:
      return T(TRANSLATE_NOOP("FailureText",
                              "written by a newer version of the format; it may not decode correctly"));
    case FailureCause::FewerSamplesThanDeclared:
      // value is the declared count and limit the count found: 1000 and 600 give "the header says
      // 1000 samples, the file holds 600". Whoever fills in the reason must keep that order.
      return F(TRANSLATE_NOOP("FailureText", "cut short: the header says %1 samples, the file holds %2"),
               {std::to_string(reason.value), std::to_string(reason.limit)});
  }
  // Reached only when cause holds a value without a case above; it gives the same word as None,
  // and the function still returns a string.
  return T(TRANSLATE_NOOP("FailureText", "failed"));
}

}  // namespace quorel
