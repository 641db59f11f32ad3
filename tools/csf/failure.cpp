#include "failure.h"

#include "failuretext.h"
#include "reporthooks.h"

#include <sys/wait.h>

std::string ErrorLine(const std::string& file, const std::string& reason) {
  return "csf: " + file + ": " + reason + "\n";
}

std::string ExplainOpenFailure(int err) { return FailureText(SystemReason(FailureCause::CannotOpen, err)); }

std::string ExistsReason() { return FailureText(Reason(FailureCause::Exists)); }

std::string NoScratchReason(int err) { return FailureText(SystemReason(FailureCause::NoScratchFolder, err)); }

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
