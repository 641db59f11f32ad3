#include "csf.h"

#include "failure.h"
#include "jobs/failuretext.h"

#include "filejob.h"
#include "inputs.h"
#include "jobs/interrupt.h"
#include "jobs/pendingoutput.h"
#include "workers.h"

#include "engine/kernel_level.h"
#include "listing.h"
#include "options.h"
#include "parallel.h"
#include "playerprogram.h"
#include "progress.h"
#include "reporthooks.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sched.h>
#include <unistd.h>

namespace quorel {

namespace {
constexpr int ExitOk = 0;

// The processors this process may run on.
int Processors() {
  // The affinity mask comes first because it can allow fewer processors than are online. The
  // result of the fallback is at least 1.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// The status of a run, once everything it printed has reached standard output: a write
// there that failed (a full disk, a closed stream) fails the run, with one line that says so.
int Finished(bool allOk) {
  FlushStandardOutput();
  if (const int problem = StandardOutputProblem()) {
    std::fprintf(stderr, "csf: %s\n",
                 FailureText(SystemReason(FailureCause::CannotWrite, problem), StandardOutputName).c_str());
    return ExitFailed;
  }
  return allOk ? ExitOk : ExitFailed;
}

// A name for an output file that two spellings of it share: its folder's real path, then its
// own name ("" when the folder cannot be resolved: the job fails on it anyway).
// `realFolders` keeps each folder's real path, resolved once per run rather than per file.
std::string OutputIdentity(const std::string& output, std::map<std::string, std::string>& realFolders) {
  if (output.empty()) return "";
  const size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
  auto known = realFolders.find(folder);
  if (known == realFolders.end()) {
    char* real = ::realpath(folder.c_str(), nullptr);
    known = realFolders.emplace(folder, real ? std::string(real) : std::string()).first;
    std::free(real);
  }
  if (known->second.empty()) return "";
  return known->second + "/" + output.substr(slash == std::string::npos ? 0 : slash + 1);
}

// One run writes each output once: for each file whose output is that of an earlier file
// (x.wav and x.WAV, x.wav and x), that earlier file; "" for the others.
std::vector<std::string> EarlierWritersOfOutputs(const std::vector<std::string>& files,
                                                 const CsfOptions& options) {
  std::vector<std::string> earlier(files.size());
  if (options.mode != CsfMode::Convert) return earlier;
  std::map<std::string, size_t> writer;
  std::map<std::string, std::string> realFolders;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string identity = OutputIdentity(PlannedOutputName(files[i], options), realFolders);
    if (identity.empty()) continue;
    const auto [first, isNew] = writer.emplace(identity, i);
    if (!isNew) earlier[i] = files[first->second];
  }
  return earlier;
}

bool RunFiles(const CsfOptions& options) {
  std::string walkErrors;
  const std::vector<std::string> files = FilesToWorkOn(options, walkErrors);
  if (!walkErrors.empty()) PrintOutcome({false, "", walkErrors});
  const bool parallel = options.jobs > 1 && files.size() > 1;
  CsfOptions resolved = options;
  resolved.threads = options.ThreadsPerFile(Processors(), files.size());
  const std::vector<std::string> earlierWriters = EarlierWritersOfOutputs(files, options);
  // Leftovers of killed writers are looked for once per output folder in this run.
  const CLeftoverSweep sweep;
  // One file alone keeps its own commit; more are committed in groups: those of this process,
  // or with -j each worker's own (it has its copy of the group).
  std::unique_ptr<CommitGroup> group;
  if (files.size() > 1 && options.mode == CsfMode::Convert) group.reset(new CommitGroup(resolved));
  // In parallel, only the parent shows progress (of the files as a whole).
  FileWorker work;
  work.convert = [&options = resolved, &earlierWriters, parallel, &group](size_t index,
                                                                          const std::string& path) {
    if (!earlierWriters[index].empty())
      return FileOutcome{
          false, "",
          ErrorLine(path, SameOutputReason(PlannedOutputName(path, options), earlierWriters[index])), false};
    ProgressLine progress(!options.quiet && !parallel);
    return options.mode == CsfMode::Test ? TestFile(path, options, progress)
                                         : ConvertFile(path, options, progress, group.get());
  };
  if (group) {
    work.full = [&group] { return group->Full(); };
    work.finish = [&group] { return group->Finish(); };
  }
  bool allOk = walkErrors.empty();
  if (parallel) return RunInProcesses(files, options.jobs, work, !options.quiet) && allOk;
  const auto print = [&allOk](const FileOutcome& outcome) {
    PrintOutcome(outcome);
    allOk = allOk && outcome.ok;
  };
  for (size_t index = 0; index < files.size(); ++index) {
    FileOutcome outcome = work.convert(index, files[index]);
    if (!group) {
      print(outcome);
      continue;
    }
    if (!outcome.held) group->Add(std::move(outcome));
    if (group->Full())
      for (const FileOutcome& finished : group->Finish()) print(finished);
  }
  if (group)
    for (const FileOutcome& finished : group->Finish()) print(finished);
  return allOk;
}
}  // namespace

int CsfMain(int argc, char** argv, PlayMode play) {
  CsfOptions options;
  std::string problem;
  switch (ParseOptions(argc, argv, options, problem)) {
    case ParseResult::Help: std::fputs(UsageText(), stdout); return Finished(true);
    case ParseResult::Version: std::fputs(VersionText().c_str(), stdout); return Finished(true);
    case ParseResult::UsageError:
      std::fprintf(stderr, "csf: %s\nTry 'csf --help' for more information.\n", problem.c_str());
      return ExitUsage;
    case ParseResult::Run: break;
  }
  if (options.mode == CsfMode::Play && !play) return RunPlayerProgram(argv);
  // Once, before any -j worker starts, and silenced by -q as every warning is.
  const std::string kernelWarning = SettleKernelLevel();
  if (!kernelWarning.empty() && !options.quiet)
    std::fprintf(stderr, "csf: warning: %s\n", kernelWarning.c_str());

  SetSmallestFiles(options.best);
  InstallReportHooks();
  InstallInterruptHandlers({.BeforeCleanup = EndWorkersOnSignal, .BrokenPipe = true});
  CsfScratch().RemoveAbandoned();
  bool allOk = false;
  switch (options.mode) {
    case CsfMode::List: allOk = ListFiles(options); break;
    case CsfMode::Play: allOk = play(options); break;
    case CsfMode::Convert:
    case CsfMode::Test: allOk = RunFiles(options); break;
  }
  CsfScratch().Remove();
  return Finished(allOk);
}

}  // namespace quorel
