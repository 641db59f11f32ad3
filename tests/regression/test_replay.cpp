// Every regression file (data/, with its expected outcome in data/outcomes.txt), replayed the
// two ways a user's file is handled: through a work record as the program steps it, and
// through the csf binary. Each gives a clear failure, or a correct result where the file is
// in fact valid, quickly and in bounded memory; nothing is left beside the input; the input
// and an older output of the same name are never changed by a failure.
#include "jobcheck.h"
#include "regression_fixture.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace quorel {

namespace {
// A file of a few kilobytes takes milliseconds; a second is the promise (CPU time, so that a
// loaded machine does not make it fail).
constexpr double MaxSeconds = 1.0;
// csf's peak memory for any of these files, sanitizer overhead included; a file that made it
// allocate in proportion to a length field would pass this by far.
constexpr long MaxRssKb = 256 * 1024;
const Bytes OldOutput = {'a', 'n', ' ', 'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'};

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}
std::string OutputName(const std::string& name) {
  return name.substr(0, name.rfind('.')) + (Extension(name) == ".wav" ? ".csf" : ".wav");
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(RegressionFiles, EveryFileHasItsExpectedOutcomeAndIsThere) {
  std::vector<std::string> listed;
  for (const RegressionFile& file : RegressionFiles()) {
    listed.push_back(file.name);
    EXPECT_TRUE(Extension(file.name) == ".wav" || Extension(file.name) == ".csf") << file.name;
    EXPECT_FALSE(file.exposed.empty()) << file.name << ": say what it exposed";
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, RegressionDataNames()) << "data/outcomes.txt lists exactly the files in data/";
}

TEST(RegressionFiles, ThroughAWorkRecord) {
  InstallCheckingErrorHooks();
  for (const RegressionFile& file : RegressionFiles()) {
    SCOPED_TRACE(file.name + " (" + file.exposed + ")");
    TempFolder folder;
    const std::string input = folder / file.name;
    WriteBytes(input, ReadBytes(RegressionPath(file.name)));

    const double start = ProcessCpuSeconds();
    const JobCheck check = RunJobChecked(input);
    const double took = ProcessCpuSeconds() - start;

    EXPECT_TRUE(check.problems.empty()) << Joined(check.problems);
    EXPECT_EQ(check.completed, file.completes);
    EXPECT_LT(took, MaxSeconds);
  }
}

TEST(RegressionFiles, ThroughCsf) {
  for (const RegressionFile& file : RegressionFiles()) {
    SCOPED_TRACE(file.name + " (" + file.exposed + ")");
    TempFolder root;
    const std::string work = root.Make("work"), tmp = root.Make("tmp");
    const std::string input = work + "/" + file.name, output = work + "/" + OutputName(file.name);
    WriteBytes(input, ReadBytes(RegressionPath(file.name)));
    WriteBytes(output, OldOutput);
    const Fingerprint inputBefore = FingerprintOf(input), outputBefore = FingerprintOf(output);

    // -f: the older output may be replaced, but only by a complete one.
    const CsfRun run = RunCsf(work, tmp, {"-f", file.name});
    EXPECT_FALSE(run.timedOut);
    EXPECT_LT(run.cpuSeconds, MaxSeconds);
    EXPECT_LT(run.maxRssKb, MaxRssKb);
    EXPECT_TRUE(FingerprintOf(input) == inputBefore) << "the input changed";
    EXPECT_EQ(Entries(work), (std::vector<std::string>{std::min(file.name, OutputName(file.name)),
                                                       std::max(file.name, OutputName(file.name))}));
    EXPECT_EQ(Entries(tmp), std::vector<std::string>{}) << "the scratch folder is left";
    if (file.completes) {
      EXPECT_EQ(run.status, 0) << run.err;
      for (const std::string& line : Lines(run.err))
        EXPECT_EQ(line.rfind("csf: " + file.name + ": warning: ", 0), 0u) << line;
      const Bytes made = ReadBytes(output);
      const std::string magic = Extension(file.name) == ".wav" ? "csf" : "RIFF";
      EXPECT_TRUE(made.size() > magic.size() && std::equal(magic.begin(), magic.end(), made.begin()))
          << "the output is not a " << OutputName(file.name) << " file";
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      // One line that names the file and says why; a warning may stand before it.
      const std::vector<std::string> lines = Lines(run.err);
      EXPECT_TRUE(!lines.empty() && lines.size() <= 2) << run.err;
      for (const std::string& line : lines) EXPECT_EQ(line.rfind("csf: " + file.name + ": ", 0), 0u) << line;
      EXPECT_TRUE(FingerprintOf(output) == outputBefore) << "a failed job changed the older output";
    }

    if (Extension(file.name) == ".csf") {
      const CsfRun tested = RunCsf(work, tmp, {"-t", file.name});
      EXPECT_FALSE(tested.timedOut);
      EXPECT_LT(tested.cpuSeconds, MaxSeconds);
      EXPECT_LT(tested.maxRssKb, MaxRssKb);
      EXPECT_EQ(tested.status, file.completes ? 0 : 1) << tested.out << tested.err;
      EXPECT_TRUE(FingerprintOf(input) == inputBefore) << "the input changed";
      EXPECT_EQ(Entries(tmp), std::vector<std::string>{}) << "the scratch folder is left";
      EXPECT_EQ(Entries(work).size(), 2u) << "csf -t wrote beside its input";
    }
  }
}
}  // namespace

}  // namespace quorel
