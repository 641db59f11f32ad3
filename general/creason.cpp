/*
 * Builds failure reasons and holds two for each thread, one for the pending error and one for a
 * warning. A failure reason is stored only while ErrorNumber is not -1, so the error has to be
 * signalled before its reason is recorded. The warning slot has no such condition.
 */
#include "general/creason.h"

#include "general/cerror.h"

#include <cerrno>
#include <sys/stat.h>

namespace quorel {

namespace {
thread_local FailureReason Pending;
thread_local FailureReason Warning;
}  // namespace

bool FailureReason::IsSystemRefusal() const {
  return cause == FailureCause::CannotOpen || cause == FailureCause::CannotRead ||
         cause == FailureCause::CannotWrite || cause == FailureCause::NotRegularFile;
}

FailureReason Reason(FailureCause cause, FailurePart part, int err) {
  FailureReason reason;
  reason.cause = cause;
  reason.part = part;
  reason.err = err;
  return reason;
}

FailureReason SystemReason(FailureCause cause, int err) { return Reason(cause, FailurePart::None, err); }

FailureReason UnsupportedSound(unsigned channels, unsigned bits) {
  FailureReason reason = Reason(FailureCause::NotSupported);
  reason.channels = channels;
  reason.bits = bits;
  return reason;
}

FailureReason UnsupportedTag(unsigned tag) {
  FailureReason reason = Reason(FailureCause::NotSupported, FailurePart::NotPcm);
  reason.tag = tag;
  return reason;
}

FailureReason UnknownCompressionType(unsigned type) {
  FailureReason reason = Reason(FailureCause::Damaged, FailurePart::UnknownType);
  reason.value = type;
  return reason;
}

// Folders are sorted out first because they count as a system refusal with EISDIR; a mode that
// matches none of the kinds gives NotRegularFile with part None.
FailureReason NotRegularFileReason(unsigned mode) {
  if (S_ISDIR(mode)) return SystemReason(FailureCause::CannotOpen, EISDIR);
  const FailurePart kind = S_ISFIFO(mode)                   ? FailurePart::NamedPipe
                           : S_ISSOCK(mode)                 ? FailurePart::Socket
                           : S_ISCHR(mode) || S_ISBLK(mode) ? FailurePart::Device
                                                            : FailurePart::None;
  return Reason(FailureCause::NotRegularFile, kind);
}

FailureReason TooLargeReason(unsigned long long value, unsigned long long limit, FailurePart part) {
  FailureReason reason = Reason(FailureCause::TooLarge, part);
  reason.value = value;
  reason.limit = limit;
  return reason;
}

// The first reason wins: CannotRead followed by CutShort stays CannotRead.
void RecordFailure(const FailureReason& reason) {
  if (ErrorNumber != -1 && Pending.cause == FailureCause::None) Pending = reason;
}

// Overrides an earlier finding but not a refusal: a pending CutShort gives way to Damaged, while a
// pending CannotOpen stays.
void ReplaceFailure(const FailureReason& reason) {
  if (ErrorNumber != -1 && !Pending.IsSystemRefusal()) Pending = reason;
}

// Pending may still hold an old reason after ErrorNumber has gone back to -1, so the code is
// checked before the slot is trusted.
FailureReason PendingFailure() { return ErrorNumber == -1 ? FailureReason{} : Pending; }

// Puts the cause back to None, which lets RecordFailure store again.
void ForgetFailure() { Pending = FailureReason{}; }

void RecordWarningReason(const FailureReason& reason) { Warning = reason; }

FailureReason ShownWarningReason() { return Warning; }

void ForgetWarningReason() { Warning = FailureReason{}; }

}  // namespace quorel
