#include "failure.h"

#include "failuretext.h"
#include "file.h"
#include "inputs.h"
#include "reporthooks.h"

#include <sys/wait.h>

std::string ErrorLine(const std::string& file, const std::string& reason) {
  return "csf: " + file + ": " + reason + "\n";
}

std::string ExplainOpenFailure(int err) { return FailureText(SystemReason(FailureCause::CannotOpen, err)); }

std::string ExplainNotRegular(unsigned mode) { return FailureText(NotRegularFileReason(mode)); }

std::string ExistsReason() { return FailureText(Reason(FailureCause::Exists)); }

std::string NoScratchReason(int err) { return FailureText(SystemReason(FailureCause::NoScratchFolder, err)); }

std::string ClampedDataWarning(unsigned long declared, unsigned long held) {
  FailureReason reason = Reason(FailureCause::FewerSamplesThanDeclared);
  reason.value = declared;
  reason.limit = held;
  return "warning: " + FailureText(reason);
}

std::string VerifyMismatchReason(const std::string& detail) {
  return "verify failed: " + detail + "; the output was removed";
}

std::string LostWorkerReason(int status) {
  if (WIFSIGNALED(status)) return "failed: its worker process ended by signal " + std::to_string(WTERMSIG(status));
  return "failed: its worker process ended without a report";
}

std::string WarningReason(const ShownMessage& message) {
  if (message.reason.cause != FailureCause::None) return "warning: " + FailureText(message.reason);
  // Without a reason, the first line of the box's text: the error's own text.
  return "warning: " + message.text.substr(0, message.text.find('\n'));
}

std::string WrongKindReason(bool wantWave, int kind) {
  const FailureCause cause = wantWave ? FailureCause::NotWave : FailureCause::NotCompressedSound;
  switch (SoundKind(kind)) {
    case SoundKind::Empty: return FailureText(Reason(cause, FailurePart::Empty));
    case SoundKind::Wave: return FailureText(Reason(cause, FailurePart::WaveFile));
    case SoundKind::Compressed: return FailureText(Reason(cause, FailurePart::CompressedFile));
    case SoundKind::Neither: break;
  }
  return FailureText(Reason(cause, FailurePart::NoSignature));
}

std::string UnknownKindReason(int kind) {
  return FailureText(
      Reason(FailureCause::NotSoundFile, SoundKind(kind) == SoundKind::Empty ? FailurePart::Empty : FailurePart::None));
}

std::string FolderUnreadableReason(int err) {
  return FailureText(Reason(FailureCause::CannotRead, FailurePart::Folder, err));
}

std::string SpoolFailureReason(int err) {
  return FailureText(Reason(FailureCause::CannotWrite, FailurePart::ScratchCopy, err));
}

std::string ExplainReadFailure(int err) { return FailureText(SystemReason(FailureCause::CannotRead, err)); }

std::string StandardOutputFailureReason(int err) {
  return FailureText(SystemReason(FailureCause::CannotWrite, err), StandardOutputName);
}

std::string TerminalOutputReason() { return FailureText(Reason(FailureCause::OutputIsTerminal)); }

std::string DeleteFailureReason(int err) { return FailureText(SystemReason(FailureCause::CannotRemoveInput, err)); }

std::string LargerOutputWarning(long long percent) {
  return "warning: the output is larger than the input by " + std::to_string(percent) + "%";
}

std::string UnkeptChunksWarning(const std::string& names) { return "warning: not kept: " + names; }
