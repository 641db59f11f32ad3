// The window's command line: which arguments are files, and the absolute names they get.
#include "commandline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorel {
namespace {

struct Parsed {
  StartAction action;
  StartOptions options;
  std::string problem;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quorel");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.action = ParseStartOptions(int(args.size()), argv.data(), parsed.options, parsed.problem);
  return parsed;
}

// "-" is a file of that name (the window reads no standard input), "." parts go, ".." parts
// stay (the folder before one may be a link), and "--" ends the options.
TEST(StartOptionsTest, FilesAreMadeAbsoluteAsTheyAreNamed) {
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
    bool play;
  };
  const std::vector<Case> cases = {
      {{"-"}, {here + "/-"}, false},
      {{"./x.wav"}, {here + "/x.wav"}, false},
      {{"a/./b/../c.wav", "/tmp/./d.csf"}, {here + "/a/b/../c.wav", "/tmp/d.csf"}, false},
      {{"-p", "x.csf"}, {here + "/x.csf"}, true},
      {{"--", "-p", "--help"}, {here + "/-p", here + "/--help"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Parsed parsed = Parse(c.args);
    ASSERT_EQ(parsed.action, StartAction::Run) << parsed.problem;
    EXPECT_EQ(parsed.options.files, c.files);
    EXPECT_EQ(parsed.options.play, c.play);
  }
}

TEST(StartOptionsTest, AnUnknownOptionOrAnEmptyNameIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  for (const Case& c :
       {Case{{"-x", "a.wav"}, "unknown option -x"}, Case{{"a.wav", ""}, "an empty file name"}}) {
    const Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.action, StartAction::UsageError);
    EXPECT_EQ(parsed.problem, c.problem);
  }
  EXPECT_EQ(Parse({"a.wav", "--help"}).action, StartAction::Help);
  EXPECT_EQ(Parse({"--version"}).action, StartAction::Version);
}

}  // namespace
}  // namespace quorel
