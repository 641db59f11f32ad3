// Why the pending error happened, told in terms a user can be given: the reason beside
// ErrorNumber and ErrorOriginator. The code and the originator say where a failure was
// noticed; the reason says what was wrong, with the detail that makes it plain (errno, the
// attributes of a sound the engine does not take, what in a file is damaged). The words
// for a reason are in the jobs layer (failuretext.h); nothing here is shown as it is.
//
// Recording: a layer that knows the cause records it right after its SignalError call.
// The first SignalError after the pending error was cleared forgets the reason of the
// error before, so a reason never outlives its error, whichever way the error is cleared.
// Each thread has a reason of its own.
#pragma once

#include "general/cdef.h"

namespace quorel {

enum class FailureCause : uchar {
  None,  // no reason recorded for the pending error (or none is pending)
  // The system refused (err: its errno).
  CannotOpen,      // the input cannot be opened
  CannotRead,      // reading the input failed
  CannotWrite,     // creating, writing or completing an output failed
  NotRegularFile,  // a pipe, a device or a socket where a file is expected; part: which
  TooLarge,        // value: the size that does not fit; limit: what fits; part Decoded:
                   // what a compressed file decodes to
  // The outputs.
  Exists,       // the output exists and is not to be replaced
  SameAsInput,  // the output would replace its input
  // What the file is.
  NotSoundName,        // the name ends in neither ".wav" nor ".csf" (nor another extension)
  NotWave,             // part: Empty, NoSignature or CompressedFile
  NotCompressedSound,  // part: Empty, NoSignature or WaveFile
  NotSoundFile,        // neither a WAVE file nor a compressed sound file; part: Empty
  NotSupported,        // channels and bits; part NotPcm: tag
  Damaged,             // part: what is damaged; value: the compression type (UnknownType)
  CutShort,            // part: Header (the file ends inside it) or Data (shorter than it says)
  // What the coder takes.
  NoSamples,
  FewerThanTwoSamples,
  TooQuiet,  // limit: the difference that no two neighbouring samples reach
  TooNoisy,
  CoderFailed,
  NotEnoughMemory,  // the work memory of the job's threads cannot be had
  // Playing.
  NoSoundOutput,
  CannotPlay,  // part: which step of the play failed
  Stopped,     // the sound stopped before its end
  // The program's own files.
  NoScratchFolder,    // err: why the private folder for scratch files cannot be made
  OutputIsTerminal,   // sound data would go to a terminal
  CannotRemoveInput,  // err: why the input of a complete output cannot be removed
  // Warnings, not failures.
  NewerVersion,              // written by a newer version of the compressed format
  FewerSamplesThanDeclared,  // value: the samples the header declares; limit: those the file holds
};

// Which part of the file or of the job, where the cause needs it.
enum class FailurePart : uchar {
  None,
  Empty,              // NotWave, NotCompressedSound, NotSoundFile: the file is empty
  NoSignature,        // NotWave: no RIFF WAVE header; NotCompressedSound: no "csf"
  WaveFile,           // NotCompressedSound: it is a WAVE file
  CompressedFile,     // NotWave: it is a compressed sound file
  NotPcm,             // NotSupported: the format tag is not PCM
  FormatChunk,        // Damaged: no usable "fmt " chunk
  FormatOrData,       // Damaged: the format or the data chunk is missing or invalid
  RiffChunks,         // Damaged: the RIFF chunks cannot be read
  Header,             // CutShort: the header
  Data,               // CutShort: the data words the header counts
  UnknownType,        // Damaged: the compression type (value)
  Ratio,              // Damaged: the compression ratio is not a number
  RateOrSize,         // Damaged: the sample rate or the sample size is 0
  NoData,             // Damaged: no compressed data
  Stream,             // Damaged: the compressed data does not decode
  TimeFormat,         // CannotPlay: the device refused to count in samples
  PlayerCannotRead,   // CannotPlay: the player cannot read it as a PCM WAVE file
  PlayerCannotOpen,   // CannotPlay: the player cannot open it
  UnsuitableOutput,   // CannotPlay: the output cannot take the format
  DeviceDidNotStart,  // CannotPlay: anything else at the start
  TooManyOutputs,     // CannotWrite: the table of outputs being written is full
  ScratchCopy,        // CannotWrite: the copy of an input in the scratch folder
  Folder,             // CannotRead: a folder's entries
  Silent,             // CannotPlay: the sound holds no samples
  NamedPipe,          // NotRegularFile: what the file is instead
  Socket,
  Device,
  Decoded,         // TooLarge: the sound a compressed file decodes to
  NothingWritten,  // CannotWrite: a write took none of the data, with no error of the system's
};

struct FailureReason {
  FailureCause cause = FailureCause::None;
  FailurePart part = FailurePart::None;
  int err = 0;            // errno of a refusal by the system
  unsigned channels = 0;  // NotSupported: the sound's attributes
  unsigned bits = 0;
  unsigned tag = 0;
  unsigned long long value = 0;  // a size, a count or a type, by cause
  unsigned long long limit = 0;  // what that value would have to stay within

  bool IsSystemRefusal() const;  // CannotOpen, CannotRead, CannotWrite, NotRegularFile
};

// A reason of `cause` with `part`, and its errno where the system refused.
FailureReason Reason(FailureCause cause, FailurePart part = FailurePart::None, int err = 0);
FailureReason SystemReason(FailureCause cause, int err);
FailureReason UnsupportedSound(unsigned channels, unsigned bits);
FailureReason UnsupportedTag(unsigned tag);
FailureReason UnknownCompressionType(unsigned type);
// Why a file of st_mode `mode` is no input: a folder is the system's EISDIR; a pipe, a
// socket or a device is NotRegularFile with its kind.
FailureReason NotRegularFileReason(unsigned mode);
FailureReason TooLargeReason(unsigned long long value, unsigned long long limit,
                             FailurePart part = FailurePart::None);

// Records the reason of the pending error, unless one is recorded already: the first cause
// found is the cause, what fails after it is its consequence.
void RecordFailure(const FailureReason& reason);
// Records a layer's reading of what went wrong in place of what the layers below recorded;
// a refusal by the system stays, as it is the cause.
void ReplaceFailure(const FailureReason& reason);
// The reason of the pending error; cause None when no error is pending or none was recorded.
FailureReason PendingFailure();
// Forgets the reason (SignalError does when a new error begins).
void ForgetFailure();

// A warning's reason: recorded right before warning() is called, readable by the hooks
// while the warning is shown, forgotten once it has been.
void RecordWarningReason(const FailureReason& reason);
FailureReason ShownWarningReason();
void ForgetWarningReason();

}  // namespace quorel
