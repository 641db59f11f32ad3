// quorel_responsiveness [options] FILE...
// For each ".wav" file, in one run: the real program window compresses it after a drop and
// then decompresses the ".csf" it made, each idle pass timed, while the command-line tool
// does the same jobs on the same file; then the program's CPU while idle and its first
// paint. Prints the figures beside the targets.
//   --csf PATH        the command-line tool (default: csf beside this executable)
//   --quorel PATH     the program (default: quorel beside this executable)
//   --rounds N        jobs per file and tool (default 3); times are medians over the rounds
//   --work DIR        a scratch folder for the outputs (default: a fresh one in /tmp)
//   --idle-seconds S  how long the idle program is watched (default 5)
//   --paint-runs N    fresh starts for the first paint (default 5)
//   --many N          also N small generated files dropped at once, until every entry shows
//                     "Finished", beside csf given the same files in one run (default 0: not)
//   --many-frames F   samples in each of those files (default 4000)
// Exit status: 0 when every run was valid (outputs byte-identical to the tool's and to the
// original), 1 when any was not, 2 for a usage error. Missed targets are reported, not fatal.
#include "childprocess.h"
#include "durations.h"
#include "firstpaint.h"
#include "timedprogram.h"

#include "cmainwin.h"
#include "platform/msgbox.h"
#include "resources.h"
#include "seams/testseams.h"
#include "platform/window.h"
#include "seams/msgboxrecorder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quorel {

namespace fs = std::filesystem;

namespace {

// The targets the figures are held to.
constexpr double PassP99TargetMs = 2.0;
constexpr double DropToFinishedTargetRatio = 1.5;
constexpr double FirstPaintTargetMs = 150.0;
// CPU time an idle program may use over the whole watch and still count as using none:
// one scheduler tick.
constexpr double IdleCpuAllowanceMs = 10.0;
// Time given to the idle program to start before it is watched.
constexpr double IdleSettleSeconds = 2.0;
// How many of the longest passes of a job the report places.
constexpr std::size_t LongestPassesShown = 3;
// How long one job may take before the run is abandoned.
constexpr double JobTimeoutMs = 600000.0;

struct Options {
  std::string csf;
  std::string quorel;
  int rounds = 3;
  std::string work;
  double idleSeconds = 5.0;
  int paintRuns = 5;
  int many = 0;
  int manyFrames = 4000;
  std::vector<std::string> files;
};

// One job (compress or decompress) of one file: the program's passes and times, the tool's times.
struct JobFigures {
  std::vector<double> passMs;  // every round's passes together
  std::vector<double> gapMs;
  std::vector<std::size_t> passCounts;
  std::vector<double> programMs;  // drop to "Finished", one per round
  std::vector<double> toolMs;     // the command-line tool from start to exit, one per round
};

bool failed = false;

void Fail(const std::string& what) {
  std::fprintf(stderr, "quorel_responsiveness: %s\n", what.c_str());
  failed = true;
}

std::string SelfPath() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

bool ParseOptions(int argc, char** argv, Options& options) {
  const fs::path here = fs::path(SelfPath()).parent_path();
  options.csf = (here / "csf").string();
  options.quorel = (here / "quorel").string();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--csf" && (v = value()))
      options.csf = v;
    else if (arg == "--quorel" && (v = value()))
      options.quorel = v;
    else if (arg == "--rounds" && (v = value()))
      options.rounds = std::max(1, std::atoi(v));
    else if (arg == "--work" && (v = value()))
      options.work = v;
    else if (arg == "--idle-seconds" && (v = value()))
      options.idleSeconds = std::max(0.5, std::atof(v));
    else if (arg == "--paint-runs" && (v = value()))
      options.paintRuns = std::max(1, std::atoi(v));
    else if (arg == "--many" && (v = value()))
      options.many = std::max(0, std::atoi(v));
    else if (arg == "--many-frames" && (v = value()))
      options.manyFrames = std::max(16, std::atoi(v));
    else if (!arg.empty() && arg[0] != '-')
      options.files.push_back(arg);
    else
      return false;
  }
  return !options.files.empty() || options.many > 0;
}

// A part of a file: `length` bytes from `offset`.
struct FileRange {
  std::uint64_t offset = 0;
  std::uint64_t length = UINT64_MAX;  // to the end
};

bool SameBytes(const fs::path& a, const fs::path& b, FileRange ra = {}, FileRange rb = {}) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y || !x.seekg(std::streamoff(ra.offset)) || !y.seekg(std::streamoff(rb.offset))) return false;
  constexpr std::uint64_t Chunk = 1 << 20;
  std::vector<char> p(Chunk), q(Chunk);
  std::uint64_t leftA = ra.length, leftB = rb.length;
  for (;;) {
    x.read(p.data(), std::streamsize(std::min(Chunk, leftA)));
    y.read(q.data(), std::streamsize(std::min(Chunk, leftB)));
    if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), size_t(x.gcount())) != 0) return false;
    leftA -= std::uint64_t(x.gcount());
    leftB -= std::uint64_t(y.gcount());
    if (x.gcount() == 0 || leftA == 0 || leftB == 0) return leftA == leftB || (x.eof() && y.eof());
  }
}

// The payload of a wave file's "data" chunk. RIFF: "RIFF", size, "WAVE", then chunks of a
// 4-byte id, a 4-byte little-endian size and the payload, padded to an even length.
bool DataChunk(const fs::path& path, FileRange& range) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[12];
  if (!in.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) ||
      std::memcmp(header + 8, "WAVE", 4))
    return false;
  std::uint64_t at = 12;
  unsigned char chunk[8];
  while (in.seekg(std::streamoff(at)) && in.read(reinterpret_cast<char*>(chunk), 8)) {
    const std::uint64_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | std::uint64_t(chunk[7]) << 24;
    if (std::memcmp(chunk, "data", 4) == 0) {
      range = FileRange{at + 8, size};
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

// Whether the wave file `made` holds the same samples as `original` (the headers may differ).
bool SameSamples(const fs::path& made, const fs::path& original) {
  FileRange a, b;
  return DataChunk(made, a) && DataChunk(original, b) && a.length == b.length &&
         SameBytes(made, original, a, b);
}

// A name for `source` inside `folder`: a second link when both lie on one file system, else a copy.
bool PlaceInput(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  fs::create_hard_link(source, destination, error);
  if (error) fs::copy_file(source, destination, error);
  return !error;
}

void MakeFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) Fail("cannot make " + folder.string());
}

void PrintTime(const char* label, const TDurationFigures& f) {
  std::printf("    %-34s %8zu %9.3f %9.3f %9.3f %10.1f\n", label, f.Count, f.MedianMs, f.P99Ms, f.MaxMs,
              f.TotalMs);
}

// The figures of one file; returns whether every target that depends on the file was met.
bool ReportFile(const std::string& name, std::uintmax_t bytes, int rounds, const JobFigures jobs[2]) {
  static const char* const JobNames[2] = {"compress", "decompress"};
  std::printf("\n%s (%.1f MB), %d round%s\n", name.c_str(), double(bytes) / 1e6, rounds,
              rounds == 1 ? "" : "s");
  std::printf("    %-34s %8s %9s %9s %9s %10s   (ms; median, p99, max over every round)\n", "", "per job",
              "median", "p99", "max", "sum/job");
  bool met = true;
  for (int j = 0; j < 2; ++j) {
    const JobFigures& job = jobs[j];
    const TDurationFigures passes = Summarise(job.passMs);
    const std::string label = std::string("idle passes, ") + JobNames[j];
    // The count is that of one job, the sum the mean of the jobs' sums; the rest over every round.
    const std::size_t perJob = job.passCounts.empty() ? 0 : job.passCounts.front();
    const double rounds = double(std::max<std::size_t>(job.passCounts.size(), 1));
    TDurationFigures shownPasses = passes, gaps = Summarise(job.gapMs);
    shownPasses.Count = gaps.Count = perJob;
    shownPasses.TotalMs /= rounds;
    gaps.TotalMs /= rounds;
    PrintTime(label.c_str(), shownPasses);
    PrintTime((std::string("  between passes, ") + JobNames[j]).c_str(), gaps);
    // Where in its job each of the longest passes came (the rounds' passes follow each other).
    std::vector<std::size_t> order(job.passMs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t shown = std::min<std::size_t>(LongestPassesShown, order.size());
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(shown), order.end(),
                      [&](std::size_t a, std::size_t b) { return job.passMs[a] > job.passMs[b]; });
    std::printf("      longest:");
    for (std::size_t k = 0; k < shown; ++k) {
      std::size_t at = order[k], round = 0;
      while (round + 1 < job.passCounts.size() && at >= job.passCounts[round]) at -= job.passCounts[round++];
      std::printf(" %.1f ms (pass %zu of %zu)", job.passMs[order[k]], at + 1, job.passCounts[round]);
    }
    std::printf("\n");
    met = met && passes.P99Ms <= PassP99TargetMs;
  }
  std::printf("    %-34s %12s %12s %8s\n", "", "program", "csf -T 1", "ratio");
  for (int j = 0; j < 2; ++j) {
    const double program = Median(jobs[j].programMs), tool = Median(jobs[j].toolMs);
    const double ratio = tool > 0 ? program / tool : 0;
    std::printf("    %-34s %10.3f s %10.3f s %8.2f\n",
                (std::string("drop to \"Finished\", ") + JobNames[j]).c_str(), program / 1e3, tool / 1e3,
                ratio);
    met = met && ratio > 0 && ratio <= DropToFinishedTargetRatio;
  }
  return met;
}

// Runs both jobs of one file `rounds` times through the program and the tool.
void MeasureFile(TimedQuorel& program, TMessageBoxRecorder& boxes, const Options& options,
                 const fs::path& original, const fs::path& work, JobFigures jobs[2]) {
  const std::string stem = original.stem().string();
  for (int round = 0; round < options.rounds; ++round) {
    const fs::path folder = work / ("round-" + std::to_string(round));
    const fs::path toolDir = folder / "csf", programDir = folder / "program",
                   programBack = folder / "program-back";
    for (const fs::path& f : {toolDir, programDir, programBack}) MakeFolder(f);
    const fs::path input = programDir / original.filename();
    if (!PlaceInput(original, input)) {
      Fail("cannot place " + original.string() + " in " + programDir.string());
      return;
    }
    const fs::path toolCsf = toolDir / (stem + ".csf"), toolWav = toolDir / (stem + ".wav");
    const fs::path programCsf = programDir / (stem + ".csf"), backCsf = programBack / (stem + ".csf");
    const fs::path backWav = programBack / (stem + ".wav");

    auto tool = [&](const fs::path& in, const fs::path& out, std::vector<double>& times) {
      // The window codes on one thread: csf too, so that the two do the same work.
      const TTimedRun run = RunTimed({options.csf, "-q", "-T", "1", "-o", out.string(), in.string()});
      if (!run.Ok) Fail("csf failed on " + in.string());
      times.push_back(run.WallMs);
    };
    auto drop = [&](const fs::path& path, JobFigures& job) {
      const std::size_t boxesBefore = boxes.Records.size();
      TDropRun run = program.DropAndRun(path.string(), JobTimeoutMs);
      if (!run.Ok) Fail("the program on " + path.string() + ": " + run.Failure);
      if (boxes.Records.size() != boxesBefore)
        Fail("the program showed \"" + boxes.Records.back().Text + "\"");
      job.passMs.insert(job.passMs.end(), run.PassMs.begin(), run.PassMs.end());
      job.gapMs.insert(job.gapMs.end(), run.GapMs.begin(), run.GapMs.end());
      job.passCounts.push_back(run.PassMs.size());
      job.programMs.push_back(run.DropToFinishedMs);
    };

    // The tool and the program take turns going first, so that neither always meets a cold cache.
    const bool toolFirst = round % 2 == 0;
    if (toolFirst) tool(input, toolCsf, jobs[0].toolMs);
    drop(input, jobs[0]);
    if (!toolFirst) tool(input, toolCsf, jobs[0].toolMs);
    if (!SameBytes(programCsf, toolCsf)) Fail("the program's " + programCsf.string() + " differs from csf's");
    std::error_code error;
    fs::rename(programCsf, backCsf, error);  // the original's name is taken beside it
    if (error) Fail("cannot move " + programCsf.string());

    if (toolFirst) tool(toolCsf, toolWav, jobs[1].toolMs);
    drop(backCsf, jobs[1]);
    if (!toolFirst) tool(toolCsf, toolWav, jobs[1].toolMs);
    if (!SameBytes(backWav, toolWav)) Fail("the program's " + backWav.string() + " differs from csf's");
    if (!SameSamples(toolWav, original))
      Fail("csf's " + toolWav.string() + " holds other samples than the original");
    if (!failed) fs::remove_all(folder, error);  // kept to be looked at otherwise
  }
}

// An 8-bit mono wave file at 11025 Hz: a decaying tone with a little noise, so that the coder
// has differences to work with. The 44-byte header: "RIFF", size, "WAVE", "fmt " (16 bytes:
// PCM, 1 channel, rate, byte rate, block align 1, 8 bits), "data", size, samples.
bool WriteSmallWave(const fs::path& path, int frames, unsigned seed) {
  constexpr std::uint32_t Rate = 11025;
  std::vector<unsigned char> bytes(44 + std::size_t(frames));
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  std::memcpy(&bytes[0], "RIFF", 4);
  put32(4, 36 + std::uint32_t(frames));
  std::memcpy(&bytes[8], "WAVEfmt ", 8);
  put32(16, 16);
  bytes[20] = 1;
  bytes[22] = 1;
  put32(24, Rate);
  put32(28, Rate);
  bytes[32] = 1;
  bytes[34] = 8;
  std::memcpy(&bytes[36], "data", 4);
  put32(40, std::uint32_t(frames));
  std::uint32_t state = seed * 2654435761u + 1;
  for (int i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const double tone =
        70.0 * std::sin(2 * 3.14159265358979 * (300 + seed % 500) * i / Rate) * std::exp(-2.0 * i / frames);
    bytes[44 + i] = static_cast<unsigned char>(std::clamp(128 + int(tone) + int(state >> 29) - 4, 0, 255));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Many small files dropped at once on the program, and given to csf in one run, in turns.
// Returns whether the program stayed within the target ratio.
bool MeasureManyFiles(TimedQuorel& program, TMessageBoxRecorder& boxes, const Options& options,
                      const fs::path& work) {
  const fs::path originals = work / "many" / "originals";
  MakeFolder(originals);
  std::vector<fs::path> names;
  for (int i = 0; i < options.many; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "small-%04d.wav", i);
    names.push_back(name);
    if (!WriteSmallWave(originals / name, options.manyFrames, unsigned(i))) {
      Fail("cannot write " + (originals / name).string());
      return false;
    }
  }
  std::vector<double> programMs, toolMs;
  for (int round = 0; round < options.rounds; ++round) {
    const fs::path folder = work / "many" / ("round-" + std::to_string(round));
    const fs::path toolDir = folder / "csf", programDir = folder / "program";
    MakeFolder(toolDir);
    MakeFolder(programDir);
    std::vector<std::string> toolArgs{options.csf, "-q"}, programPaths;
    for (const fs::path& name : names) {
      if (!PlaceInput(originals / name, toolDir / name) || !PlaceInput(originals / name, programDir / name)) {
        Fail("cannot place " + name.string());
        return false;
      }
      toolArgs.push_back((toolDir / name).string());
      programPaths.push_back((programDir / name).string());
    }
    auto tool = [&] {
      const TTimedRun run = RunTimed(toolArgs);
      if (!run.Ok) Fail("csf failed on the small files");
      toolMs.push_back(run.WallMs);
    };
    auto drop = [&] {
      const std::size_t boxesBefore = boxes.Records.size();
      const TDropRun run = program.DropAllAndRun(programPaths, JobTimeoutMs);
      if (!run.Ok) Fail("the program on the small files: " + run.Failure);
      if (boxes.Records.size() != boxesBefore)
        Fail("the program showed \"" + boxes.Records.back().Text + "\"");
      programMs.push_back(run.DropToFinishedMs);
    };
    if (round % 2 == 0) {
      tool();
      drop();
    } else {
      drop();
      tool();
    }
    for (const fs::path& name : names) {
      const fs::path csfName = fs::path(name).replace_extension(".csf");
      if (!SameBytes(programDir / csfName, toolDir / csfName))
        Fail("the program's " + (programDir / csfName).string() + " differs from csf's");
    }
    std::error_code error;
    if (!failed) fs::remove_all(folder, error);
  }
  const double programMedian = Median(programMs), toolMedian = Median(toolMs);
  const double ratio = toolMedian > 0 ? programMedian / toolMedian : 0;
  std::printf("\n%d small files of %d samples dropped at once, %d round%s (medians):\n", options.many,
              options.manyFrames, options.rounds, options.rounds == 1 ? "" : "s");
  std::printf(
      "    drop to every entry \"Finished\" %10.3f s; csf on the same files in one run %10.3f s; ratio "
      "%.2f\n",
      programMedian / 1e3, toolMedian / 1e3, ratio);
  return ratio > 0 && ratio <= DropToFinishedTargetRatio;
}

// The real program left alone: its CPU time and thread wake-ups over the watch.
bool MeasureIdle(const Options& options) {
  const pid_t child = StartChild({options.quorel});
  if (child < 0) {
    Fail("cannot start " + options.quorel);
    return false;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(IdleSettleSeconds));
  const TProcessCounters before = ReadCounters(child);
  const double from = MonotonicMs();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.idleSeconds));
  const TProcessCounters after = ReadCounters(child);
  const double watched = (MonotonicMs() - from) / 1e3;
  int status = 0;
  const bool alive = waitpid(child, &status, WNOHANG) == 0;
  EndChild(child);
  if (!alive || !before.Ok || !after.Ok) {
    Fail("the idle program ended early");
    return false;
  }
  const double cpu = after.CpuMs - before.CpuMs;
  std::printf("\nidle program (%s, %d threads), watched %.1f s after %.1f s to start:\n",
              options.quorel.c_str(), after.Threads, watched, IdleSettleSeconds);
  std::printf("    CPU %.3f ms (%.4f %% of one core), %ld thread wake-ups\n", cpu, cpu / (watched * 10.0),
              after.ContextSwitches - before.ContextSwitches);
  return cpu <= IdleCpuAllowanceMs;
}

bool MeasureFirstPaints(const Options& options, const std::string& self) {
  std::vector<double> times;
  for (int i = 0; i < options.paintRuns; ++i) {
    const double ms = MeasureFirstPaint(self);
    if (ms < 0) {
      Fail("a fresh start reported no first paint");
      return false;
    }
    times.push_back(ms);
  }
  std::printf(
      "\nfirst paint of the panel from process start, %d fresh starts: median %.1f ms, min %.1f, max %.1f\n",
      options.paintRuns, Median(times), *std::min_element(times.begin(), times.end()),
      *std::max_element(times.begin(), times.end()));
  return Median(times) <= FirstPaintTargetMs;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int Main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], FirstPaintChildOption) == 0) return RunFirstPaintChild();
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: quorel_responsiveness [--csf PATH] [--quorel PATH] [--rounds N] [--work DIR]\n"
                 "                             [--idle-seconds S] [--paint-runs N] [--many N]\n"
                 "                             [--many-frames F] FILE.wav...\n");
    return 2;
  }
  const std::string self = SelfPath();
  std::error_code error;
  fs::path work = options.work.empty()
                      ? fs::temp_directory_path() / ("quorel-responsiveness-" + std::to_string(getpid()))
                      : fs::path(options.work);
  MakeFolder(work);
  work = fs::absolute(work);
  // A private runtime folder: the program's instance lock and scratch folder go there, so a
  // copy of the program the user runs meanwhile is neither disturbed nor measured.
  const fs::path runtime = work / "runtime";
  MakeFolder(runtime);
  fs::permissions(runtime, fs::perms::owner_all, error);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // Its own settings: the window opens the same way in every run, whatever the user's says.
  const fs::path config = work / "config";
  fs::remove_all(config, error);
  MakeFolder(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::printf("responsiveness of the program (platform %s)\n", std::getenv("QT_QPA_PLATFORM"));

  // The fresh processes come first, while this process holds no instance lock.
  const bool paintMet = MeasureFirstPaints(options, self);
  const bool idleMet = MeasureIdle(options);

  RegisterResources();
  auto* program = new TimedQuorel("Quorel", GetModuleInstance(), nullptr, "", SW_SHOWNORMAL);
  Quorel = program;
  CApplication = program;
  TMessageBoxRecorder boxes;
  program->InitApplication();
  program->InitInstance();
  bool filesMet = true;
  if (program->Status != 0 || !program->MainWin()) {
    Fail("the program's window could not be made");
  } else {
    ProcessPendingEvents();
    for (const std::string& name : options.files) {
      const fs::path original = fs::absolute(name);
      const std::uintmax_t bytes = fs::file_size(original, error);
      if (error) {
        Fail("cannot read " + name);
        continue;
      }
      JobFigures jobs[2];
      MeasureFile(*program, boxes, options, original, work, jobs);
      filesMet = ReportFile(original.filename().string(), bytes, options.rounds, jobs) && filesMet;
    }
    if (options.many > 0) filesMet = MeasureManyFiles(*program, boxes, options, work) && filesMet;
  }
  delete program;

  std::printf(
      "\ntargets: idle pass p99 <= %.0f ms and drop to \"Finished\" <= %.1fx csf -T 1: %s; "
      "no CPU while idle: %s; first paint <= %.0f ms: %s\n",
      PassP99TargetMs, DropToFinishedTargetRatio, Verdict(filesMet), Verdict(idleMet), FirstPaintTargetMs,
      Verdict(paintMet));
  if (options.work.empty())
    fs::remove_all(work, error);
  else
    fs::remove_all(runtime, error);
  if (failed) std::printf("some runs were not valid (see above)\n");
  return failed ? 1 : 0;
}

}  // namespace quorel

int main(int argc, char** argv) { return quorel::Main(argc, argv); }
