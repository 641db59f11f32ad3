// The command line itself: help, version and usage errors (status 2, nothing done).
#include "csf_fixture.h"

#include <cstdlib>

namespace quorel {

namespace {
using Names = std::vector<std::string>;

TEST_F(CsfTest, HelpAndVersion) {
  for (const char* help : {"-h", "--help"}) {
    RunResult result = Run({help});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("Usage: csf [options] FILE...\n", 0), 0u) << result.out;
    for (const char* option :
         {"--output", "--force", "--verify", "--test", "--list", "--play", "--jobs", "--threads", "--quiet",
          "--stdout", "--compress", "--decompress", "--recursive", "--delete-input", "--keep", "--best"})
      EXPECT_NE(result.out.find(option), std::string::npos) << option;
    EXPECT_EQ(result.err, "");
  }
  RunResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("csf (Quorel) ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

// The second line of --version names the kernels' level; QUOREL_CPU holds it lower, and a
// value that is no level, or one above the processor's, gives the best with a warning.
TEST_F(CsfTest, VersionNamesTheKernelsLevelThatQuorelCpuHolds) {
  // The machine's best, whatever level the suite itself runs at (a run whose child gets no
  // QUOREL_CPU of ours); the variable comes back for the rest of the process.
  const char* outer = std::getenv("QUOREL_CPU");
  const std::string outerLevel = outer ? outer : "";
  ::unsetenv("QUOREL_CPU");
  const RunResult best = Run({"--version"});
  if (outer) ::setenv("QUOREL_CPU", outerLevel.c_str(), 1);
  const std::size_t line = best.out.find("\nkernels: ");
  ASSERT_NE(line, std::string::npos) << best.out;
  const std::string level = best.out.substr(line + 10, best.out.size() - line - 11);
  EXPECT_TRUE(level == "avx512" || level == "avx2" || level == "sse2" || level == "generic") << level;
  const std::string head = best.out.substr(0, line + 1);
  for (const char* lower : {"generic", "sse2"}) {
    const RunResult held = Run({"--version"}, {std::string("QUOREL_CPU=") + lower});
    EXPECT_EQ(held.out, head + "kernels: " + lower + "\n");
    EXPECT_EQ(held.err, "");
  }
  const RunResult own = Run({"--version"}, {"QUOREL_CPU=" + level});
  EXPECT_EQ(own.out, best.out);
  EXPECT_EQ(own.err, "");
  const RunResult unknown = Run({"--version"}, {"QUOREL_CPU=avx9"});
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.out, best.out);
  EXPECT_EQ(unknown.err,
            "csf: warning: QUOREL_CPU=avx9: not a level (avx512, avx2, sse2 or generic); the kernels are " +
                level + "\n");
  // A run says it once, whatever its workers, and -q silences it.
  WriteWave(Path("a.wav"), TestSamples(3000));
  WriteWave(Path("b.wav"), TestSamples(3000));
  const RunResult run = Run({"-j", "2", "a.wav", "b.wav"}, {"QUOREL_CPU=avx9"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, unknown.err);
  const RunResult quiet = Run({"-q", "-f", "-j", "2", "a.wav", "b.wav"}, {"QUOREL_CPU=avx9"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(CsfTest, UsageErrorsSayWhatIsWrongAndDoNothing) {
  WriteWave(Path("a.wav"), TestSamples(3000));
  WriteWave(Path("b.wav"), TestSamples(3000));
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {{}, "no input files"},
      {{"-x", "a.wav"}, "unknown option '-x'"},
      {{"--frobnicate", "a.wav"}, "unknown option '--frobnicate'"},
      {{"a.wav", "-o"}, "option '-o' needs a value"},
      {{"-o", "x.csf", "a.wav", "b.wav"}, "-o names the output of one input only"},
      {{"-t", "-o", "x.wav", "a.wav"},
       "-o names the output of a compression or decompression; it cannot go with -t, -l or -p"},
      {{"-t", "-l", "a.wav"}, "-t, -l and -p cannot be combined"},
      {{"-V", "-p", "a.wav"}, "-V checks a compression; it cannot go with -t, -l or -p"},
      {{"-j", "0", "a.wav"}, "-j needs a number from 1 to 64, not '0'"},
      {{"-j", "65", "a.wav"}, "-j needs a number from 1 to 64, not '65'"},
      {{"--jobs=many", "a.wav"}, "-j needs a number from 1 to 64, not 'many'"},
      {{"-T", "0", "a.wav"}, "-T needs a number from 1 to 64, not '0'"},
      {{"--threads=65", "a.wav"}, "-T needs a number from 1 to 64, not '65'"},
      {{"--delete-input", "-o", "x.csf", "-"},
       "--delete-input removes input files; it cannot remove standard input (-)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "csf: " + c.problem + "\nTry 'csf --help' for more information.\n");
    EXPECT_EQ(WorkFiles(), (Names{"a.wav", "b.wav"}));
  }

  // Options may follow the files; "--" ends them.
  EXPECT_EQ(Run({"a.wav", "-q"}).status, 0);
  EXPECT_EQ(Run({"-q", "--", "b.wav"}).status, 0);
  EXPECT_EQ(WorkFiles(), (Names{"a.csf", "a.wav", "b.csf", "b.wav"}));
}
}  // namespace

}  // namespace quorel
