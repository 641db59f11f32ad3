/*
 * Makes sound files for the csf tests, runs the csf binary on them in a child process and gathers
 * what it printed. SetUp builds a private folder tree; Start forks csf into it with its streams
 * sent to files, and Wait reaps the child and reads those files back into a RunResult. Sounds are
 * generated from a seed, so a test can rebuild the expected samples, and sox reads files back as a
 * second opinion.
 */
#include "csf_fixture.h"

#include "temp_folder.h"
#include "wave_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorel {

namespace fs = std::filesystem;

namespace {
constexpr int SignalExitBase = 128;
constexpr size_t LongWaveChunk = 1 << 20;

// A file that cannot be opened reads as empty text, which is what Wait returns for standard output
// that was redirected elsewhere.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The command's exit status is dropped, so one that fails without printing looks the same as one
// with nothing to say.
std::string Capture(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
    ::pclose(pipe);
  }
  return text;
}

// The path must hold no single quote, which would end the quoting in the shell.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }
}  // namespace

// Empty lines are kept, but a final line end adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string CsfBinary() { return std::string(QUOREL_BIN_DIR) + "/csf"; }

Bytes TestSamples(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-3, 3);
  Bytes samples(count);
  // The wave spans 68 to 188 and the noise adds up to 3 either way, so values stay within 65 to
  // 191.
  for (size_t i = 0; i < count; ++i)
    samples[i] = std::uint8_t(std::clamp(128 + int(60 * std::sin(double(i) / 7.0)) + noise(random), 0, 255));
  return samples;
}

void WriteWave(const std::string& path, const Bytes& data, int channels, int bits, int rate) {
  WriteBytes(path, testkit::WaveFileBytes(testkit::WaveFormatPcm, channels, rate, bits, data));
}

void WriteLongWave(const std::string& path, size_t count) {
  std::ofstream out(path, std::ios::binary);
  const Bytes header = testkit::WaveHeader(testkit::WaveFormatPcm, 1, 8000, 8, std::uint32_t(count));
  out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
  // One chunk is written repeatedly to keep memory small, so sample i equals chunk sample i mod
  // 1048576.
  const Bytes chunk = TestSamples(LongWaveChunk, 7);
  for (size_t done = 0; done < count; done += LongWaveChunk)
    out.write(reinterpret_cast<const char*>(chunk.data()),
              std::streamsize(std::min(LongWaveChunk, count - done)));
}

Bytes SoxSamples(const std::string& path) {
  const std::string text = Capture("sox " + Quoted(path) + " -t raw - 2>/dev/null");
  return Bytes(text.begin(), text.end());
}

std::string SoxInfo(const std::string& path, char what) {
  std::string text = Capture(std::string("sox --i -") + what + " " + Quoted(path) + " 2>/dev/null");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

void CsfTest::SetUp() {
  char pattern[] = "/tmp/csf-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  root = pattern;
  // Listed before the subfolders are made, so a crash from here on still gets the tree removed.
  testkit::Leftovers::Folder(root);
  work = root + "/work";
  temp = root + "/tmp";
  capture = root + "/run";
  fs::create_directory(work);
  fs::create_directory(temp);
  fs::create_directory(capture);
}

void CsfTest::TearDown() {
  // Empty when mkdtemp failed in SetUp, since TearDown runs even then.
  if (root.empty()) return;
  std::error_code ignored;
  fs::remove_all(root, ignored);
  testkit::Leftovers::ForgetFolder(root);
}

std::string CsfTest::Path(const std::string& name) const { return work + "/" + name; }

pid_t CsfTest::Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const Redirect& redirect) {
  // Wait reads the files named by the latest Start, so collect each run before starting another.
  ++runs;
  outName = capture + "/out" + std::to_string(runs);
  errName = capture + "/err" + std::to_string(runs);
  const std::string binary = CsfBinary();
  // Otherwise the child would inherit unwritten output and print it a second time.
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    testkit::KillWithParent(parent);
    // Must precede the redirections, whose relative names are in work/.
    if (::chdir(work.c_str()) != 0) ::_exit(127);
    if (!redirect.in.empty() && !std::freopen(redirect.in.c_str(), "r", stdin)) ::_exit(127);
    if (!std::freopen(redirect.out.empty() ? outName.c_str() : redirect.out.c_str(), "w", stdout))
      ::_exit(127);
    std::freopen(errName.c_str(), "w", stderr);
    ::setenv("TMPDIR", temp.c_str(), 1);
    if (descriptorLimit) {
      const struct rlimit limit = {descriptorLimit, descriptorLimit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    // putenv keeps the pointer it is given, hence the copy. Coming after TMPDIR is set, a test's
    // own setting can replace it.
    for (const std::string& setting : env) ::putenv(::strdup(setting.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

RunResult CsfTest::Wait(pid_t pid) {
  RunResult result;
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  // A run killed by SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : SignalExitBase + WTERMSIG(status);
  result.out = ReadText(outName);
  result.err = ReadText(errName);
  return result;
}

RunResult CsfTest::Run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const Redirect& redirect) {
  return Wait(Start(args, env, redirect));
}

std::vector<std::string> CsfTest::WorkFiles() const { return testkit::SortedNames(work); }
std::vector<std::string> CsfTest::TempFiles() const { return testkit::SortedNames(temp); }

}  // namespace quorel
