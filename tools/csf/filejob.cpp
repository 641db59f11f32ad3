#include "filejob.h"

#include "general/cerror.h"
#include "general/cmemory.h"
#include "sound/cwave.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "failure.h"
#include "jobs/failuretext.h"
#include "inputs.h"
#include "jobs/interrupt.h"
#include "jobs/pendingoutput.h"
#include "progress.h"
#include "reporthooks.h"
#include "verify.h"
#include "engine/wavcmp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorel {

namespace {
// Steps of a job carried out with interrupts held back at a time: about a megabyte of work (a
// step is 2500 samples, or DecodeWordsPerStep data words that give about four times as many),
// a few milliseconds.
constexpr int StepsPerBlock = 400;
constexpr int DecodeStepsPerBlock = 100;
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

std::string SuccessLine(const std::string& input, const std::string& output, long long from, long long to,
                        bool verified) {
  return PrintableName(input) + " -> " + PrintableName(output) + ": " + std::to_string(from) + " -> " +
         std::to_string(to) + " bytes, " + Ratio(from, to) + " of the input" +
         (verified ? ", verified" : "") + "\n";
}

// How much larger `to` is than `from`, in whole percent, rounded to the nearest (at least 1).
long long PercentLarger(long long from, long long to) {
  return std::max(1LL, ((to - from) * 200 + from) / (2 * from));
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The type of item `path` is made as, or false with the reason. `known`: the kind of the
// file where it has been read already.
bool ChooseType(const std::string& path, const std::string& shown, Direction direction, int& type,
                std::string& reason, const SoundKind* known = nullptr) {
  if (direction == Direction::ByName) {
    if (HasExtension(shown, ".wav")) {
      type = TypeWav;
      return true;
    }
    if (HasExtension(shown, ".csf")) {
      type = TypeCsf;
      return true;
    }
  }
  const SoundKind kind = known ? *known : KindOf(path);
  if (direction == Direction::Compress && kind != SoundKind::Wave) {
    reason = WrongKindReason(true, int(kind));
    return false;
  }
  if (direction == Direction::Decompress && kind != SoundKind::Compressed) {
    reason = WrongKindReason(false, int(kind));
    return false;
  }
  if (kind != SoundKind::Wave && kind != SoundKind::Compressed) {
    reason = UnknownKindReason(int(kind));
    return false;
  }
  type = kind == SoundKind::Wave ? TypeWav : TypeCsf;
  return true;
}

// The file to read for `arg`: the argument itself, or the copy of standard input for "-".
// Empty with the reason in outcome when standard input cannot be copied.
std::string InputFile(const std::string& arg, FileOutcome& outcome) {
  if (arg != StandardStream) return arg;
  std::string reason;
  const std::string spool = SpoolStandardInput(reason);
  if (spool.empty()) outcome.err += ErrorLine(StandardInputName, reason);
  return spool;
}

std::string ShownName(const std::string& arg) { return arg == StandardStream ? StandardInputName : arg; }

// The input's identity as it was opened for reading.
struct ReadFile {
  bool known = false;
  struct stat info {};
};

bool SameReadFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// --delete-input, once the output is complete and its folder synced: removes `arg` only when
// that name still refers to the file that was read, unchanged, through the folder's own
// descriptor so that the name checked is the name removed. "" when it was removed; else why
// it was kept.
std::string RemoveInput(const std::string& arg, const ReadFile& read) {
  if (!read.known) return DeleteFailureReason(EIO);
  const size_t slash = arg.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : arg.substr(0, slash);
  const std::string name = slash == std::string::npos ? arg : arg.substr(slash + 1);
  const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder == -1) return DeleteFailureReason(errno);
  struct stat now;
  std::string problem;
  if (::fstatat(folder, name.c_str(), &now, 0) == -1)
    problem = DeleteFailureReason(errno);
  else if (!SameReadFile(now, read.info))
    problem = InputReplacedReason();
  else if (::unlinkat(folder, name.c_str(), 0) == -1)
    problem = DeleteFailureReason(errno);
  ::close(folder);
  return problem;
}

// A job failed for `reason`: its text, and the error cleared.
std::string JobFailureReason(const FailureReason& reason, const std::string& outputName) {
  std::string text = FailureText(reason, PrintableName(outputName));
  ErrorNumber = -1;
  return text;
}
}  // namespace

std::string CheckReadable(const std::string& path, SoundKind* kind) {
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
  else if (kind)
    *kind = KindOfOpenFile(fd);
  ::close(fd);
  return problem;
}

CWorkItem* MakeItem(const std::string& path, unsigned char job, FileOutcome& outcome, Direction direction,
                    const std::string& shownName, bool keepInput) {
  const std::string& shown = shownName.empty() ? path : shownName;
  // The first bytes decide where the name does not: read while the file is open for the check.
  const bool byName =
      direction == Direction::ByName && (HasExtension(shown, ".wav") || HasExtension(shown, ".csf"));
  SoundKind kind = SoundKind::Neither;
  const std::string problem = CheckReadable(path, byName ? nullptr : &kind);
  if (!problem.empty()) {
    outcome.err += ErrorLine(shown, problem);
    return nullptr;
  }
  int type = TypeWav;
  std::string reason;
  if (!ChooseType(path, shown, direction, type, reason, byName ? nullptr : &kind)) {
    outcome.err += ErrorLine(shown, reason);
    return nullptr;
  }
  ErrorNumber = -1;
  ItemPtr item(new CWorkItem(path.c_str(), job, type, keepInput));
  if (ErrorNumber != -1) {
    outcome.err += ErrorLine(shown, FailureText(PendingFailure()));
    ErrorNumber = -1;
    return nullptr;
  }
  if (item->Type == TypeWav) {
    // A cut-off recording: its samples are read as far as the file goes, and csf says so.
    if (item->DeclaredSamples > item->nSamples)
      outcome.err += ErrorLine(shown, ClampedDataWarning(item->DeclaredSamples, item->nSamples));
  }
  return item.release();
}

bool RunRecord(CWorkRecord& record, ProgressLine* progress, int& savedErrno, bool roundSteps) {
  savedErrno = 0;
  if (ErrorNumber != -1) return false;
  // A step in rounds is a round of a few megabytes: one at a time.
  const bool decoding = record.WItem->Job == JobDecompress;
  const int steps = roundSteps ? 1 : decoding ? DecodeStepsPerBlock : StepsPerBlock;
  for (;;) {
    char end = 0;
    {
      // An interrupt waits for the end of the steps in hand (a few milliseconds at most),
      // so that the handler always finds the record's outputs either listed as pending or
      // complete, never half-way between. Steps of one block each are held in batches of
      // about a megabyte: blocking and unblocking around each one cost more than the step.
      InterruptsBlocked held;
      for (int step = 0; step < steps && !end && ErrorNumber == -1; ++step) {
        errno = 0;
        end = record.Work();
        savedErrno = errno;
      }
    }
    if (ErrorNumber != -1) return false;
    if (end) return true;
    if (progress) progress->Update(std::min(record.PercentDone, PercentFull));
  }
}

void CollectWarnings(const std::string& path, FileOutcome& outcome) {
  // A file is opened more than once (for its item, then for its job): each warning once.
  std::vector<std::string> said;
  for (const ShownMessage& message : TakeShownMessages()) {
    const std::string line = ErrorLine(path, WarningReason(message));
    if (std::find(said.begin(), said.end(), line) != said.end()) continue;
    said.push_back(line);
    outcome.err += line;
  }
  if (TakeCloseRequest()) outcome.ok = false;
}

std::string PlannedOutputName(const std::string& arg, const CsfOptions& options) {
  if (options.ToStandardOutput(arg)) return "";
  if (!options.output.empty()) return options.output;
  if (arg == StandardStream) return "";
  int type = TypeWav;
  std::string reason;
  if (!ChooseType(arg, arg, options.direction, type, reason)) return "";
  return WithExtension(arg, type == TypeWav ? ".csf" : ".wav");
}

namespace {
// What the end of a conversion needs once its output has its final name.
struct Concluding {
  std::string arg, path, shown, shownOutput, finalName;
  bool toStdout = false, compressing = false, verifying = false;
  ReadFile read;
  int folderSyncError = EIO;
  std::string jobWarnings;       // the lower layers' warnings of a job held in a group
  bool keptOriginal = false;     // a trailer keeps the input's other bytes: no chunk goes unkept
  long long streamedBytes = -1;  // decoded straight into standard output: what went there
  long long outputBytes = -1;    // the output's size, where known without asking the disk
};

// The result lines of a conversion whose output took its final name; then --delete-input.
FileOutcome Conclude(FileOutcome outcome, const Concluding& c, const CsfOptions& options) {
  const std::string &arg = c.arg, &path = c.path, &shown = c.shown, &shownOutput = c.shownOutput,
                    &finalName = c.finalName;
  const bool toStdout = c.toStdout, compressing = c.compressing, verifying = c.verifying;
  const ReadFile& read = c.read;
  const int folderSyncError = c.folderSyncError;
  // The sizes as the job knew them, where it did: the input as it was read, the output as
  // it went into standard output or as its group held it.
  const long long from = read.known ? (long long)read.info.st_size : FileSize(path);
  const long long to = c.streamedBytes >= 0 ? c.streamedBytes
                       : c.outputBytes >= 0 ? c.outputBytes
                                            : FileSize(finalName);
  if (toStdout && c.streamedBytes < 0) {
    std::string reason;
    if (!CopyToStandardOutput(finalName, reason)) {
      outcome.err += ErrorLine(shown, reason);
      CollectWarnings(shown, outcome);
      return outcome;
    }
  }
  outcome.ok = true;
  if (!options.quiet) {
    // Never a line among the sound data.
    (options.DataOnStandardOutput() ? outcome.err : outcome.out) =
        SuccessLine(shown, shownOutput, from, to, verifying);
    if (compressing) {
      // A trailer keeps every chunk, unless they passed its limit.
      if (const std::vector<std::string> unkept =
              c.keptOriginal ? std::vector<std::string>() : UnkeptChunks(path);
          !unkept.empty())
        outcome.err += ErrorLine(shown, UnkeptChunksWarning(Joined(unkept)));
      if (from > 0 && to > from)
        outcome.err += ErrorLine(shown, LargerOutputWarning(PercentLarger(from, to)));
    }
  }
  outcome.err += c.jobWarnings;
  CollectWarnings(shown, outcome);
  // Only now is the output complete and on the disk (Commit synced it and its folder).
  if (outcome.ok && options.deleteInput && arg != StandardStream && !toStdout) {
    const std::string kept =
        folderSyncError == 0 ? RemoveInput(arg, read) : FolderNotSyncedReason(folderSyncError);
    if (!kept.empty()) {
      outcome.ok = false;
      outcome.err += ErrorLine(shown, kept);
    }
  }
  return outcome;
}

}  // namespace

struct CommitGroup::Held {
  FileOutcome outcome;
  bool holds = false;  // an output waits in the group
  CPendingOutput output;
  Concluding concluding;
  long long bytes = 0;
};

FileOutcome ConvertFile(const std::string& arg, const CsfOptions& options, ProgressLine& progress,
                        CommitGroup* group) {
  FileOutcome outcome;
  const std::string shown = ShownName(arg);
  const bool toStdout = options.ToStandardOutput(arg);
  if (toStdout && ::isatty(STDOUT_FILENO) == 1) {
    outcome.err += ErrorLine(shown, TerminalOutputReason());
    return outcome;
  }
  const std::string path = InputFile(arg, outcome);
  if (path.empty()) return outcome;
  const ScratchFileRemover inputSpool(arg == StandardStream ? path : "");
  ItemPtr item(MakeItem(path, 0, outcome, options.direction, shown, true));
  if (!item) return outcome;
  const bool compressing = item->Job == JobCompress;

  // The output's name on the disk, and in messages. Standard output gets a complete file in
  // the scratch folder first, which is then copied there, unless the sound is decoded straight
  // into it (see below).
  std::string finalName, shownOutput;
  if (toStdout) {
    finalName = StandardOutputSpool();
    shownOutput = StandardOutputName;
    if (finalName.empty()) {
      outcome.err += ErrorLine(shown, NoScratchReason(errno));
      return outcome;
    }
  } else {
    finalName = options.output.empty() ? WithExtension(arg, compressing ? ".csf" : ".wav") : options.output;
    shownOutput = finalName;
  }
  const ScratchFileRemover outputSpool(toStdout ? finalName : "");

  CCompressEngine engine;
  engine.SetThreads(options.threads);
  std::unique_ptr<CWorkRecord> record(new CWorkRecord(item.get(), &engine));
  record->DecompressWords = DecodeWordsPerStep;
  if (ErrorNumber != -1) {
    outcome.err += ErrorLine(shown, JobFailureReason(record->Failure(), shownOutput));
    return outcome;
  }
  ReplaceOutputName(*record, finalName.c_str());
  // Standard output's spool is a scratch file of csf's own.
  const OutputReplace replace = options.force || toStdout ? OutputReplace::Existing : OutputReplace::Never;
  record->Replace = replace;
  record->WriteTrailer = options.trailer;
  // Standard output's copy is read back and removed: nothing of it needs the disk.
  record->ScratchOutput = toStdout;
  if (!toStdout && !options.force && Exists(finalName)) {
    outcome.err += ErrorLine(finalName, ExistsReason());
    return outcome;
  }
  // What --delete-input may remove: the file this job reads, as it was when opened.
  ReadFile read;
  read.known = record->IFile && ::fstat(record->IFile->Descriptor, &read.info) == 0;
  // A failure to write standard output's spool is the scratch folder's.
  const std::string failingOutput =
      toStdout ? ScratchCopyName(CsfScratch().Made() ? std::string(CsfScratch().Path()) : finalName)
               : shownOutput;

  // With -V the record holds its complete output under its temporary name, which takes the
  // final name only once it has been checked.
  const bool verifying = options.verify && compressing;
  // In a group the record holds its output too, made durable later with the group's others.
  const bool grouped = group && !toStdout && arg != StandardStream && !verifying;
  record->HoldOutput = verifying || grouped;
  record->HoldUnflushed = grouped;

  // Decompressing, standard output takes the sound as it is decoded where the file says how
  // long it is; a reader that goes away meanwhile ends csf as it ends any filter.
  std::optional<PipeSignalHeld> pipeHeld;
  if (toStdout && !compressing) {
    pipeHeld.emplace();
    WidenStandardOutputPipe();
    record->StreamOutput = STDOUT_FILENO;
  }

  // The label only where the line is shown: making it loads the names' locale.
  progress.Start(progress.Enabled() ? "csf: " + std::string(compressing ? "compressing " : "decompressing ") +
                                          PrintableName(shown)
                                    : std::string());
  int savedErrno = 0;
  const bool completed = RunRecord(*record, &progress, savedErrno, engine.GetThreads() > 1);
  progress.Clear();
  const bool streamed = record->Streamed();
  if (!completed && streamed && record->Failure().cause == FailureCause::CannotWrite &&
      record->Failure().err == EPIPE)
    EndByBrokenPipe();
  if (!completed) {
    outcome.err +=
        ErrorLine(shown, JobFailureReason(record->Failure(), streamed ? shownOutput : failingOutput));
    record.reset();  // removes the incomplete output
    ErrorNumber = -1;
    CollectWarnings(shown, outcome);
    return outcome;
  }
  const bool keptOriginal = record->KeptOriginal();
  const long long streamedBytes = streamed ? (long long)record->StreamedBytes() : -1;
  ErrorNumber = -1;

  if (grouped) {
    auto held = std::make_unique<CommitGroup::Held>();
    if (!record->TakeHeldOutput(held->output)) {
      outcome.err += ErrorLine(shown, JobFailureReason(record->Failure(), failingOutput));
      record.reset();
      ErrorNumber = -1;
      CollectWarnings(shown, outcome);
      return outcome;
    }
    record.reset();
    ErrorNumber = -1;
    FileOutcome warnings;
    CollectWarnings(shown, warnings);
    held->concluding = Concluding{arg,         path,  shown, shownOutput, finalName,   false,
                                  compressing, false, read,  EIO,         warnings.err};
    held->concluding.keptOriginal = keptOriginal;
    held->bytes = held->output.Bytes();
    held->concluding.outputBytes = held->bytes;
    held->outcome = std::move(outcome);
    group->Hold(std::move(held));
    FileOutcome later;
    later.held = true;
    return later;
  }

  if (verifying) {
    std::string detail;
    // Against the file the job read, whatever its name refers to now.
    if (!CompressedMatchesWave(record->HeldOutputName(), *static_cast<Cwave*>(record->IFile), detail,
                               options.threads, options.trailer)) {
      InterruptsBlocked held;
      record.reset();  // removes the held output
      ErrorNumber = -1;
      outcome.err += ErrorLine(shown, VerifyMismatchReason(detail));
      CollectWarnings(shown, outcome);
      return outcome;
    }
    InterruptsBlocked held;
    errno = 0;
    if (!record->CommitHeldOutput()) {
      outcome.err += ErrorLine(shown, JobFailureReason(record->Failure(), failingOutput));
      record.reset();
      ErrorNumber = -1;
      return outcome;
    }
  }
  // The output's new name survives a crash only once its folder is synced: the input goes
  // only then.
  const int folderSyncError = record->OutputFolderSyncError();
  record.reset();
  ErrorNumber = -1;

  Concluding c{arg,         path,      shown, shownOutput,     finalName, toStdout,
               compressing, verifying, read,  folderSyncError, ""};
  c.keptOriginal = keptOriginal;
  c.streamedBytes = streamedBytes;
  return Conclude(std::move(outcome), c, options);
}

namespace {
// A group holds at most this many outputs (each takes a slot of the table of pending outputs,
// which also has the file being written), or this many bytes of them.
constexpr int GroupOutputs = MaxPendingOutputs - 8;
constexpr long long GroupBytes = 64LL << 20;
// Each held output keeps a descriptor open (its lock): a group leaves this many of the
// process's descriptors for the file being converted and the rest of the run.
constexpr rlim_t SpareDescriptors = 16;

int OutputsPerGroup() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == -1 || limit.rlim_cur == RLIM_INFINITY) return GroupOutputs;
  if (limit.rlim_cur <= SpareDescriptors) return 1;
  return int(std::min<rlim_t>(GroupOutputs, limit.rlim_cur - SpareDescriptors));
}
}  // namespace

CommitGroup::CommitGroup(const CsfOptions& options) : options(options), maxOutputs(OutputsPerGroup()) {}
CommitGroup::~CommitGroup() = default;

void CommitGroup::Add(FileOutcome outcome) {
  auto alone = std::make_unique<Held>();
  alone->outcome = std::move(outcome);
  entries.push_back(std::move(alone));
}

void CommitGroup::Hold(std::unique_ptr<Held> held) {
  held->holds = true;
  ++heldOutputs;
  heldBytes += std::max(0LL, held->bytes);
  entries.push_back(std::move(held));
}

bool CommitGroup::Full() const { return heldOutputs >= maxOutputs || heldBytes >= GroupBytes; }

std::vector<FileOutcome> CommitGroup::Finish() {
  // A held output whose sync or rename failed: its file fails, and its input stays.
  const auto fail = [](Held& held) {
    held.outcome.err +=
        ErrorLine(held.concluding.shown, JobFailureReason(PendingFailure(), held.concluding.shownOutput));
    ErrorNumber = -1;
    CollectWarnings(held.concluding.shown, held.outcome);
    held.holds = false;
  };
  // Each output on the disk before any is renamed. Small outputs, whose writeback waited for
  // this (StartSync), share one sync of each file system they lie on: its one journal commit
  // carries them all, where a sync of each would cost a commit and a flush of the disk's cache
  // each. Larger ones, already on their way to the disk, are synced alone, so that their sync
  // waits for no one else's data. Where the file system's sync fails, each output of it is
  // synced alone, and fails for itself.
  std::map<dev_t, std::pair<int, CPendingOutput*>> small;  // per file system: how many, and one
  for (const std::unique_ptr<Held>& held : entries) {
    if (!held->holds || held->output.Device() == 0) continue;
    if (held->output.Bytes() < 0 || held->output.Bytes() >= GroupedWritebackBytes) continue;
    auto& [count, first] = small[held->output.Device()];
    if (count++ == 0) first = &held->output;
  }
  std::set<dev_t> synced;
  for (const auto& [device, outputs] : small)
    if (outputs.first > 1 && outputs.second->SyncFileSystem()) synced.insert(device);
  for (const std::unique_ptr<Held>& held : entries) {
    if (!held->holds) continue;
    if (synced.count(held->output.Device()))
      held->output.SyncedWithFileSystem();
    else if (!held->output.Sync())
      fail(*held);
  }
  // Each folder of a renamed output: an output's name in it, then the errno of its sync.
  std::map<std::string, std::pair<std::string, int>> folders;
  const auto folderOf = [](const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  };
  for (const std::unique_ptr<Held>& held : entries) {
    if (!held->holds) continue;
    held->output.Commit(false);
    if (ErrorNumber != -1) {
      fail(*held);
      continue;
    }
    folders.emplace(folderOf(held->concluding.finalName), std::make_pair(held->concluding.finalName, EIO));
  }
  for (auto& [folder, synced] : folders) synced.second = SyncOutputFolder(synced.first.c_str());
  std::vector<FileOutcome> outcomes;
  for (const std::unique_ptr<Held>& held : entries) {
    if (held->holds) {
      held->concluding.folderSyncError = folders[folderOf(held->concluding.finalName)].second;
      held->outcome = Conclude(std::move(held->outcome), held->concluding, options);
    }
    outcomes.push_back(std::move(held->outcome));
  }
  entries.clear();
  heldOutputs = 0;
  heldBytes = 0;
  return outcomes;
}

FileOutcome TestFile(const std::string& arg, const CsfOptions& options, ProgressLine& progress) {
  FileOutcome outcome;
  const std::string input = InputFile(arg, outcome);
  if (input.empty()) return outcome;
  const ScratchFileRemover inputSpool(arg == StandardStream ? input : "");
  const std::string path = ShownName(arg);
  ItemPtr item(MakeItem(input, 0, outcome, Direction::ByName, path, true));
  if (!item) return outcome;

  if (item->Type == TypeWav) {
    // Nothing to decode: a WAVE file is sound when its samples can be read.
    if (item->Bits == 0) {
      outcome.err += ErrorLine(path, FailureText(item->Unusable));
      return outcome;
    }
    outcome.ok = true;
    if (!options.quiet)
      outcome.out =
          PrintableName(path) + ": ok (a WAVE file, " + std::to_string(item->nSamples) + " samples)\n";
    return outcome;
  }

  const std::string scratch = CsfScratch().File(TestScratchName);
  if (scratch.empty()) {
    outcome.err += ErrorLine(path, NoScratchReason(errno));
    return outcome;
  }
  CCompressEngine engine;
  engine.SetThreads(options.threads);
  std::unique_ptr<CWorkRecord> record(new CWorkRecord(item.get(), &engine));
  record->DecompressWords = DecodeWordsPerStep;
  ReplaceOutputName(*record, scratch.c_str());
  record->Replace = OutputReplace::Existing;  // a private scratch file
  record->ScratchOutput = true;               // read back once and removed
  progress.Start(progress.Enabled() ? "csf: testing " + PrintableName(path) : std::string());
  int savedErrno = 0;
  const bool completed = RunRecord(*record, &progress, savedErrno, engine.GetThreads() > 1);
  progress.Clear();
  if (!completed) outcome.err += ErrorLine(path, JobFailureReason(record->Failure(), TestOutputName));
  const bool checked = record->Checked();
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
    // Only a file that carries a check can say that its samples are the ones written.
    if (!options.quiet)
      outcome.out = PrintableName(path) + (checked ? ": ok (" : ": decodes (") + std::to_string(samples) +
                    (checked ? " samples, checked)\n" : " samples; it carries no check)\n");
  }
  ::unlink(scratch.c_str());
  CollectWarnings(path, outcome);
  return outcome;
}

}  // namespace quorel
