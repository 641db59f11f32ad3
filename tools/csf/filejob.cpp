#include "filejob.h"

#include "cerror.h"
#include "cmemory.h"
#include "cwave.h"
#include "cworkitem.h"
#include "cworkrecord.h"
#include "failure.h"
#include "interrupt.h"
#include "pendingoutput.h"
#include "progress.h"
#include "reporthooks.h"
#include "scratchdir.h"
#include "verify.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// PercentDone of a compress or decompress job runs from 0 to 100; 255 marks the end.
constexpr float PercentLimit = 100.0f;
// Steps of a job carried out with interrupts held back at a time (a step is 2500 samples).
constexpr int StepsPerBlock = 32;
const char TestScratchName[] = "test.wav";
const char TestOutputName[] = "the scratch copy";


bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

long long FileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
}

void ReplaceOutputName(CWorkRecord& record, const char* name) {
  FreeMemory(record.OFileName);
  record.OFileName = CopyString(name);
}

std::string Ratio(long long from, long long to) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", from > 0 ? 100.0 * double(to) / double(from) : 0.0);
  return text;
}

std::string SuccessLine(const std::string& input, const std::string& output, bool verified) {
  const long long from = FileSize(input), to = FileSize(output);
  return input + " -> " + output + ": " + std::to_string(from) + " -> " + std::to_string(to) +
         " bytes (" + Ratio(from, to) + (verified ? ", verified" : "") + ")\n";
}

// The job of `record` failed: its reason, and the error cleared.
std::string JobFailureReason(const CWorkItem& item, const std::string& outputName, int savedErrno) {
  std::string reason = ExplainJobFailure(item, outputName, savedErrno);
  ErrorNumber = -1;
  return reason;
}
}  // namespace

void ItemDeleter::operator()(CWorkItem* item) const {
  // Items are never destroyed through a base pointer, so their destructor is not virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete item;
#pragma GCC diagnostic pop
}

std::string CheckReadable(const std::string& path) {
  // Without blocking: a named pipe with no writer or a device is refused at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info;
  if (fd == -1) {
    const int reason = errno;
    // A socket cannot be opened at all (ENXIO): its kind says more than the errno.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return ExplainNotRegular(info.st_mode);
    return ExplainOpenFailure(reason);
  }
  std::string problem;
  if (::fstat(fd, &info) == -1)
    problem = ExplainOpenFailure(errno);
  else if (!S_ISREG(info.st_mode))
    problem = ExplainNotRegular(info.st_mode);
  ::close(fd);
  return problem;
}

CWorkItem* MakeItem(const std::string& path, unsigned char job, FileOutcome& outcome) {
  const std::string problem = CheckReadable(path);
  if (!problem.empty()) {
    outcome.err += ErrorLine(path, problem);
    return nullptr;
  }
  ErrorNumber = -1;
  ItemPtr item(new CWorkItem(path.c_str(), job));
  if (ErrorNumber != -1) {
    outcome.err += ErrorLine(path, ExplainItemFailure(path, *item));
    ErrorNumber = -1;
    return nullptr;
  }
  if (item->Type == TypeWav) {
    // A cut-off recording: its samples are read as far as the file goes, and csf says so.
    Cwave wave(path.c_str());
    if (wave.DeclaredSamples > wave.nSamples)
      outcome.err += ErrorLine(path, ClampedDataWarning(wave.DeclaredSamples, wave.nSamples));
    ErrorNumber = -1;
  }
  return item.release();
}

bool RunRecord(CWorkRecord& record, ProgressLine* progress, int& savedErrno) {
  savedErrno = 0;
  if (ErrorNumber != -1) return false;
  for (;;) {
    char end = 0;
    {
      // An interrupt waits for the end of the steps in hand (well under a millisecond), so
      // that the handler always finds the record's outputs either listed as pending or
      // complete, never half-way between. Steps are held in batches: blocking and
      // unblocking around each one cost more than the step itself.
      InterruptsBlocked held;
      for (int step = 0; step < StepsPerBlock && !end && ErrorNumber == -1; ++step) {
        errno = 0;
        end = record.Work();
        savedErrno = errno;
      }
    }
    if (ErrorNumber != -1) return false;
    if (end) return true;
    if (progress) progress->Update(std::min(record.PercentDone, PercentLimit));
  }
}

void CollectWarnings(const std::string& path, FileOutcome& outcome) {
  // A file is opened more than once (for its item, then for its job): each warning once.
  std::vector<std::string> said;
  for (const std::string& text : TakeShownMessages()) {
    const std::string line = ErrorLine(path, WarningReason(text));
    if (std::find(said.begin(), said.end(), line) != said.end()) continue;
    said.push_back(line);
    outcome.err += line;
  }
  if (TakeCloseRequest()) outcome.ok = false;
}

FileOutcome ConvertFile(const std::string& path, const CsfOptions& options, ProgressLine& progress) {
  FileOutcome outcome;
  ItemPtr item(MakeItem(path, 0, outcome));
  if (!item) return outcome;
  const bool compressing = item->Job == JobCompress;

  std::unique_ptr<CWorkRecord> record(new CWorkRecord(item.get()));
  std::string finalName = options.output.empty() ? (record->OFileName ? record->OFileName : "") : options.output;
  if (ErrorNumber != -1 || finalName.empty()) {
    outcome.err += ErrorLine(path, JobFailureReason(*item, finalName, errno));
    return outcome;
  }
  if (!options.output.empty()) ReplaceOutputName(*record, options.output.c_str());
  const OutputReplace replace = options.force ? OutputReplace::Existing : OutputReplace::Never;
  record->Replace = replace;
  if (!options.force && Exists(finalName)) {
    outcome.err += ErrorLine(finalName, ExistsReason());
    return outcome;
  }

  // With -V the record completes its output under a name of our own beside the final one,
  // which takes the final name only once it has been checked.
  const bool verifying = options.verify && compressing;
  CPendingOutput checked;
  if (verifying) {
    InterruptsBlocked held;
    if (!checked.Begin(finalName.c_str(), item->Item, replace)) {
      outcome.err += ErrorLine(path, JobFailureReason(*item, finalName, errno));
      return outcome;
    }
    ReplaceOutputName(*record, checked.TempName());
    record->Replace = OutputReplace::Existing;  // the checked name is our own
  }

  progress.Start("csf: " + std::string(compressing ? "compressing " : "decompressing ") + path);
  int savedErrno = 0;
  const bool completed = RunRecord(*record, &progress, savedErrno);
  progress.Clear();
  if (!completed) {
    outcome.err += ErrorLine(path, JobFailureReason(*item, finalName, savedErrno));
    record.reset();  // removes the incomplete output
    ErrorNumber = -1;
    CollectWarnings(path, outcome);
    return outcome;
  }
  record.reset();
  ErrorNumber = -1;

  if (verifying) {
    std::string detail;
    if (!CompressedMatchesWave(checked.TempName(), item->Item, detail)) {
      InterruptsBlocked held;
      checked.Discard();
      outcome.err += ErrorLine(path, VerifyMismatchReason(detail));
      CollectWarnings(path, outcome);
      return outcome;
    }
    InterruptsBlocked held;
    errno = 0;
    checked.Commit();
    if (ErrorNumber != -1) {
      outcome.err += ErrorLine(path, JobFailureReason(*item, finalName, errno));
      return outcome;
    }
  }
  outcome.ok = true;
  if (!options.quiet) outcome.out = SuccessLine(path, finalName, verifying);
  CollectWarnings(path, outcome);
  return outcome;
}

FileOutcome TestFile(const std::string& path, const CsfOptions& options, ProgressLine& progress) {
  FileOutcome outcome;
  ItemPtr item(MakeItem(path, 0, outcome));
  if (!item) return outcome;

  if (item->Type == TypeWav) {
    // Nothing to decode: a WAVE file is sound when its samples can be read.
    if (item->Bits == 0) {
      outcome.err += ErrorLine(path, ExplainUnusableWave(path));
      return outcome;
    }
    outcome.ok = true;
    if (!options.quiet) outcome.out = path + ": ok (a WAVE file, " + std::to_string(item->nSamples) + " samples)\n";
    return outcome;
  }

  const std::string scratch = ScratchFile(TestScratchName);
  if (scratch.empty()) {
    outcome.err += ErrorLine(path, NoScratchReason(errno));
    return outcome;
  }
  std::unique_ptr<CWorkRecord> record(new CWorkRecord(item.get()));
  ReplaceOutputName(*record, scratch.c_str());
  record->Replace = OutputReplace::Existing;  // a private scratch file
  progress.Start("csf: testing " + path);
  int savedErrno = 0;
  const bool completed = RunRecord(*record, &progress, savedErrno);
  progress.Clear();
  if (!completed) outcome.err += ErrorLine(path, JobFailureReason(*item, TestOutputName, savedErrno));
  record.reset();
  ErrorNumber = -1;

  if (completed) {
    ulong samples = 0;
    {
      Cwave decoded(scratch.c_str());
      samples = decoded.nSamples;
    }
    ErrorNumber = -1;
    outcome.ok = true;
    if (!options.quiet) outcome.out = path + ": ok (" + std::to_string(samples) + " samples)\n";
  }
  ::unlink(scratch.c_str());
  CollectWarnings(path, outcome);
  return outcome;
}
