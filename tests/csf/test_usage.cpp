// The command line itself: help, version and usage errors (status 2, nothing done).
#include "csf_fixture.h"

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
