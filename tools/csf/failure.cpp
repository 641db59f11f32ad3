/*
 * Turns causes, errno values and wait statuses into the text that csf prints about a file. Most
 * functions build a FailureReason and let FailureText word it; the rest spell out their sentence
 * here. ErrorLine then wraps such a reason into a full line, passing the file name through
 * PrintableName. The first error on standard output is kept for the whole process, so a flush has
 * to come before StandardOutputProblem is asked.
 */
#include "failure.h"

#include "jobs/failuretext.h"
#include "general/file.h"
#include "inputs.h"
#include "reporthooks.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <sys/wait.h>

namespace quorel {

namespace {
// Holds the errno of the first failed write; later failures do not replace it, and 0 means none so
// far.
int OutputProblem = 0;

// Names are UTF-8, whatever the locale of the run.
locale_t Utf8() {
  // Initialised once per process. If neither locale can be loaded the null result is kept as well,
  // and PrintableName then escapes every byte from 0x80 up.
  static const locale_t utf8 = [] {
    locale_t found = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return found ? found : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(nullptr));
  }();
  return utf8;
}

void Escape(std::string& text, unsigned char byte) {
  static const char Letters[] = "\\a\\b\\t\\n\\v\\f\\r";  // bytes 7 to 13
  if (byte >= 7 && byte <= 13) {
    // Each escape takes two characters of Letters: byte 10 gives offset 6, which is \n.
    text.append(Letters + 2 * (byte - 7), 2);
    return;
  }
  // A backslash, three octal digits and the terminating NUL fill the five bytes: 0x1b becomes
  // \033.
  char octal[5];
  std::snprintf(octal, sizeof octal, "\\%03o", unsigned(byte));
  text += octal;
}
}  // namespace

void LoadNameLocale() { Utf8(); }

std::string PrintableName(const std::string& name) {
  std::string shown;
  const locale_t utf8 = Utf8();
  // mbrtowc and iswprint follow the calling thread's locale, so it is switched for the loop and
  // must be put back before returning.
  const locale_t previous = utf8 ? ::uselocale(utf8) : locale_t(nullptr);
  std::mbstate_t state{};
  size_t at = 0;
  while (at < name.size()) {
    const unsigned char byte = static_cast<unsigned char>(name[at]);
    if (byte == '\\') {
      shown += "\\\\";
      ++at;
      continue;
    }
    // ASCII is settled without the locale, so plain names look the same when none could be loaded.
    if (byte < 0x80) {
      if (byte < ' ' || byte == 0x7f)
        Escape(shown, byte);
      else
        shown += char(byte);
      ++at;
      continue;
    }
    // A multibyte character stays as it is when it is one that shows.
    wchar_t wide = 0;
    const size_t used = utf8 ? std::mbrtowc(&wide, name.data() + at, name.size() - at, &state) : size_t(-1);
    // Covers an invalid sequence (-1), one cut off by the end of the name (-2), and a valid
    // character that does not print.
    if (used == size_t(-1) || used == size_t(-2) || used == 0 || !std::iswprint(wint_t(wide))) {
      // After a failed or partial conversion the state cannot be carried on; a reset lets the next
      // byte start afresh.
      state = std::mbstate_t{};
      // Bad input gives up one byte, so decoding can pick up again at the next one. A valid
      // unprintable character is escaped whole: U+0085, bytes C2 85, becomes \302\205.
      const size_t bytes = used == size_t(-1) || used == size_t(-2) || used == 0 ? 1 : used;
      for (size_t i = 0; i < bytes; ++i) Escape(shown, static_cast<unsigned char>(name[at + i]));
      at += bytes;
      continue;
    }
    shown.append(name, at, used);
    at += used;
  }
  if (utf8) ::uselocale(previous);
  return shown;
}

// Only the file name is escaped here and the newline is added here, so a reason that contains a
// name has to escape it beforehand.
std::string ErrorLine(const std::string& file, const std::string& reason) {
  return "csf: " + PrintableName(file) + ": " + reason + "\n";
}

void FlushStandardOutput() {
  // ferror can report an older failure while fflush sets no errno; clearing it first keeps a stale
  // value out, and EIO then stands in so that the problem is never recorded as 0.
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && OutputProblem == 0)
    OutputProblem = errno ? errno : EIO;
  std::clearerr(stdout);
}

int StandardOutputProblem() { return OutputProblem; }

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

// States the removal as done, so the caller drops the held output before printing this.
std::string VerifyMismatchReason(const std::string& detail) {
  return "verify failed: " + detail + "; the output was removed";
}

std::string LostWorkerReason(int status) {
  // The signal number is meaningful only when WIFSIGNALED holds; any other status, even exit code
  // 0, gets the second text.
  if (WIFSIGNALED(status))
    return "failed: its worker process ended by signal " + std::to_string(WTERMSIG(status));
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
    // Values outside the enumerators also leave the switch and get the no-signature text.
    case SoundKind::Neither: break;
  }
  return FailureText(Reason(cause, FailurePart::NoSignature));
}

std::string UnknownKindReason(int kind) {
  return FailureText(Reason(FailureCause::NotSoundFile,
                            SoundKind(kind) == SoundKind::Empty ? FailurePart::Empty : FailurePart::None));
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

std::string DeleteFailureReason(int err) {
  return FailureText(SystemReason(FailureCause::CannotRemoveInput, err));
}

std::string InputReplacedReason() {
  return "the output is complete, but the input is kept: its name no longer refers to the file that was read "
         "(it was replaced or changed meanwhile)";
}

std::string FolderNotSyncedReason(int err) {
  return "the output is complete, but the input is kept: the output's folder cannot be synced to the disk: " +
         std::string(std::strerror(err));
}

std::string ScratchCopyName(const std::string& folder) {
  return "the copy for standard output in the scratch folder " + PrintableName(folder);
}

std::string SameOutputReason(const std::string& output, const std::string& earlier) {
  // Both names are escaped here because ErrorLine treats only its own file argument.
  return "not converted: its output " + PrintableName(output) + " is that of " + PrintableName(earlier) +
         " in this run";
}

std::string LargerOutputWarning(long long percent) {
  return "warning: the output is larger than the input by " + std::to_string(percent) + "%";
}

std::string UnkeptChunksWarning(const std::string& names) { return "warning: not kept: " + names; }

}  // namespace quorel
