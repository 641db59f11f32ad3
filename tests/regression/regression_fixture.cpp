/*
 * Supplies the regression tests with scratch folders, file contents, expected outcomes and a way
 * to run csf as a child process. StartCsf forks the child and returns its pid, start time and
 * capture paths; FinishCsf needs all of these to reap it and build the result. Between the two
 * calls a test can poll with WaitForName and signal the child, while RunCsf simply does both in a
 * row. Captured output sits in one folder shared by the whole test process, apart from the folders
 * that tests list.
 */
#include "regression_fixture.h"

#include "leftovers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorel {

namespace fs = std::filesystem;

namespace {
constexpr int SignalExitBase = 128;
constexpr auto PollInterval = std::chrono::milliseconds(5);
const char OutcomesName[] = "outcomes.txt";

double Since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and still sums correctly: from 1.9 s to 2.1 s gives 1 +
  // (-0.8) = 0.2.
  return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the output of each csf run goes: outside the folders the tests look at.
const TempFolder& CaptureFolder() {
  // Made at the first call and kept until the process exits, so capture paths outlive any single
  // test.
  static TempFolder folder;
  return folder;
}

void PutLe(Bytes& out, std::uint32_t value, int bytes) {
  // Lowest byte first, whatever the host's byte order: 11025 is 0x2B11, so four bytes come out as
  // 11 2B 00 00.
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}
}  // namespace

TempFolder::TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorel-regression-XXXXXX";
  // mkdtemp replaces the X's in pattern itself, so the real name is read back from it. On failure
  // path stays empty, which the destructor takes as nothing to remove.
  if (::mkdtemp(pattern.data())) path = pattern;
  EXPECT_FALSE(path.empty()) << "cannot make a temporary folder";
  if (!path.empty()) testkit::Leftovers::Folder(path);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (path.empty()) return;
  fs::remove_all(path, ignored);
  testkit::Leftovers::ForgetFolder(path);
}

std::string TempFolder::Make(const std::string& name) const {
  const std::string made = *this / name;
  fs::create_directory(made);
  return made;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a folder that cannot be opened yields an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string RegressionPath(const std::string& name) { return std::string(QUOREL_TEST_DATA_DIR) + "/" + name; }

std::vector<RegressionFile> RegressionFiles() {
  std::vector<RegressionFile> files;
  std::istringstream lines(ReadText(RegressionPath(OutcomesName)));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    RegressionFile file;
    std::string outcome;
    fields >> file.name >> outcome;
    // The rest of the line, spaces included, is the description. If it is missing, exposed stays
    // empty.
    std::getline(fields >> std::ws, file.exposed);
    EXPECT_TRUE(outcome == "completes" || outcome == "fails") << "outcomes.txt: " << line;
    file.completes = outcome == "completes";
    files.push_back(file);
  }
  return files;
}

std::vector<std::string> RegressionDataNames() {
  std::vector<std::string> names = Entries(QUOREL_TEST_DATA_DIR);
  names.erase(std::remove(names.begin(), names.end(), OutcomesName), names.end());
  return names;
}

bool Fingerprint::operator==(const Fingerprint& other) const {
  // Comparing the time as well catches a file rewritten with identical bytes.
  return exists == other.exists && bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec;
}

Fingerprint FingerprintOf(const std::string& path) {
  Fingerprint print;
  struct stat info;
  // A path that cannot be examined keeps exists false, so two fingerprints of a missing file are
  // equal.
  if (::stat(path.c_str(), &info) != 0) return print;
  print.exists = true;
  print.modified = info.st_mtim;
  print.bytes = ReadBytes(path);
  return print;
}

std::string CsfBinary() { return std::string(QUOREL_BIN_DIR) + "/csf"; }

StartedCsf StartCsf(const std::string& cwd, const std::string& tmp, const std::vector<std::string>& args,
                    const CsfLimits& limits) {
  // Numbers the capture files, so that a run started before another is finished does not share its
  // output files.
  static int runs = 0;
  StartedCsf started;
  ++runs;
  started.outPath = CaptureFolder() / ("out-" + std::to_string(runs));
  started.errPath = CaptureFolder() / ("err-" + std::to_string(runs));
  const std::string binary = CsfBinary();
  // The pointers refer to binary and args without copying, so both must stay unchanged until the
  // fork. execv needs the closing null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  clock_gettime(CLOCK_MONOTONIC, &started.started);
  const pid_t parent = ::getpid();
  started.pid = ::fork();
  if (started.pid == 0) {
    testkit::KillWithParent(parent);
    // Opened before chdir, so a relative capture path still resolves against the parent's folder.
    const int out = ::open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = ::open("/dev/null", O_RDONLY);
    // _exit skips static destructors; a plain exit here would delete the capture folder the parent
    // still uses. 125 marks failed preparation, 127 a failed execv.
    if (out == -1 || err == -1 || none == -1 || ::chdir(cwd.c_str()) != 0) ::_exit(125);
    ::dup2(none, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // The ignored signal and the limit both survive execv. The limit applies to every file csf
    // writes, its captured output included.
    if (limits.fileSizeBytes != RLIM_INFINITY) {
      // Past the limit a write fails with EFBIG instead of ending the process.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit size{limits.fileSizeBytes, limits.fileSizeBytes};
      ::setrlimit(RLIMIT_FSIZE, &size);
    }
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  EXPECT_GT(started.pid, 0) << "fork failed";
  return started;
}

CsfRun FinishCsf(const StartedCsf& started, double timeoutSeconds) {
  CsfRun run;
  int status = 0;
  rusage usage{};
  for (;;) {
    // Returns 0 while the child runs. Success reaps it and fills usage for this child, so a
    // StartedCsf can be finished only once.
    const pid_t done = ::wait4(started.pid, &status, WNOHANG, &usage);
    if (done == started.pid) break;
    if (done == -1 && errno != EINTR) {
      ADD_FAILURE() << "wait4: " << std::strerror(errno);
      return run;
    }
    // The flag makes the kill happen once; the loop then continues until the child is reaped. A
    // run ended by this kill reports 128 + 9 = 137.
    if (!run.timedOut && Since(started.started) > timeoutSeconds) {
      run.timedOut = true;
      ::kill(started.pid, SIGKILL);
    }
    std::this_thread::sleep_for(PollInterval);
  }
  run.seconds = Since(started.started);
  // Microseconds need no carry: 0.7 s user and 0.6 s system add up to 1.3.
  run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.maxRssKb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : SignalExitBase + WTERMSIG(status);
  // Read only after the exit, when csf has written everything, and before the files are unlinked.
  run.out = ReadText(started.outPath);
  run.err = ReadText(started.errPath);
  ::unlink(started.outPath.c_str());
  ::unlink(started.errPath.c_str());
  return run;
}

CsfRun RunCsf(const std::string& cwd, const std::string& tmp, const std::vector<std::string>& args,
              const CsfLimits& limits) {
  // StartCsf does not look at the time limit, so it has to be handed to FinishCsf here.
  return FinishCsf(StartCsf(cwd, tmp, args, limits), limits.timeoutSeconds);
}

bool WaitForName(const std::string& folder, bool (*found)(const std::string& name), double seconds) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  // A name that appears and vanishes between two scans is missed, so wait for names that last
  // longer than PollInterval.
  while (Since(start) < seconds) {
    for (const std::string& name : Entries(folder))
      if (found(name)) return true;
    std::this_thread::sleep_for(PollInterval);
  }
  return false;
}

bool IsTemporaryOutput(const std::string& name) {
  constexpr size_t HexDigits = 16;
  const std::string suffix = ".part";
  // The length check comes first because the subtractions below are unsigned and would wrap on a
  // short name.
  if (name.size() < 1 + 1 + HexDigits + suffix.size() || name[0] != '.' ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  // Index of the first hex digit: ".long.csf.0123456789abcdef.part" has 31 characters, so 31 - 5 -
  // 16 = 10, and the dot before it is at 9.
  const size_t digits = name.size() - suffix.size() - HexDigits;
  if (name[digits - 1] != '.') return false;
  return std::all_of(name.begin() + long(digits), name.end() - long(suffix.size()),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

Bytes MonoWave(size_t frames, unsigned seed, int noise) {
  // The standard fixes this generator's sequence, so a seed repeats the same noise.
  std::mt19937 random(seed);
  Bytes samples(frames);
  for (size_t i = 0; i < frames; ++i) {
    const int wave = int(std::lround(100.0 * std::sin(double(i) / 23.0)));
    // Noise 6 takes the remainder by 13, 0 to 12, and shifts it to -6 to 6.
    const int jitter = noise ? int(random() % unsigned(2 * noise + 1)) - noise : 0;
    // The wave alone spans 28 to 228. Noise 128 could reach -100 or 356, which would wrap in a
    // byte without the clamp.
    samples[i] = std::uint8_t(std::clamp(128 + wave + jitter, 0, 255));
  }
  Bytes file;
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  // The bytes after this field: 4 for WAVE, 24 for the format chunk, 8 for the data header, then
  // the samples.
  PutLe(file, std::uint32_t(36 + frames), 4);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(file, 16, 4);
  PutLe(file, 1, 2);      // PCM
  PutLe(file, 1, 2);      // one channel
  PutLe(file, 11025, 4);  // rate
  PutLe(file, 11025, 4);  // bytes per second
  PutLe(file, 1, 2);      // block align
  PutLe(file, 8, 2);      // bits
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  PutLe(file, std::uint32_t(frames), 4);
  file.insert(file.end(), samples.begin(), samples.end());
  return file;
}

}  // namespace quorel
