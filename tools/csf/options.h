// The command line of csf: what it is asked to do, and the help text.
#pragma once

#include <string>
#include <vector>

enum class CsfMode {
  Convert,  // compress each ".wav" file, decompress every other file
  Test,     // decode each compressed file fully, write nothing
  List,     // a table of each file's attributes
  Play,     // play each file, one after the other
};

struct CsfOptions {
  CsfMode mode = CsfMode::Convert;
  std::string output;  // -o: the output's name; empty when not given
  bool force = false;
  bool verify = false;
  bool quiet = false;
  int jobs = 1;
  std::vector<std::string> files;
};

enum class ParseResult { Run, Help, Version, UsageError };

// Reads argv[1..argc-1]. On UsageError, `problem` says what is wrong in one line
// (without the "csf: " prefix).
ParseResult ParseOptions(int argc, char** argv, CsfOptions& options, std::string& problem);

// The text of --help, ending in a line end.
const char* UsageText();
// The text of --version, ending in a line end.
std::string VersionText();

// The most files worked on at once with -j.
constexpr int MaxJobs = 64;
