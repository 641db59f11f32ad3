// The command line of csf: what it is asked to do, and the help text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorel {

enum class CsfMode {
  Convert,  // compress or decompress each file (see Direction)
  Test,     // decode each compressed file fully, write nothing
  List,     // a table of each file's attributes
  Play,     // play each file, one after the other
};

// Which way a conversion goes.
enum class Direction {
  ByName,      // ".wav" compresses, ".csf" decompresses, any other name by its signature
  Compress,    // -z: every input must be a WAVE file
  Decompress,  // -d: every input must be a compressed sound file
};

// The name that stands for standard input (as a file) and standard output (with -o).
constexpr const char StandardStream[] = "-";

struct CsfOptions {
  CsfMode mode = CsfMode::Convert;
  Direction direction = Direction::ByName;
  std::string output;        // -o: the output's name; empty when not given; "-" with -c
  bool recursive = false;    // -r: folders among the files are walked
  bool deleteInput = false;  // --delete-input
  bool force = false;
  bool verify = false;
  bool quiet = false;
  bool best = false;  // --best: the smallest files
  int jobs = 1;
  int threads = 0;  // -T; 0: not given
  std::vector<std::string> files;

  // Some output goes to standard output: the status lines then go to standard error.
  bool DataOnStandardOutput() const;
  // The output of `file` goes to standard output.
  bool ToStandardOutput(const std::string& file) const;
  // The threads each file is coded on, with `processors` processors and `fileCount` files:
  // -T, else the processors up to DefaultThreadLimit; with files worked on at once, no more
  // than the processors' share of each (at least 1).
  int ThreadsPerFile(int processors, std::size_t fileCount) const;
};

enum class ParseResult { Run, Help, Version, UsageError };

// Reads argv[1..argc-1]. On UsageError, `problem` says what is wrong in one line
// (without the "csf: " prefix).
ParseResult ParseOptions(int argc, char** argv, CsfOptions& options, std::string& problem);

// The text of --help, ending in a line end.
const char* UsageText();
// The text of --version, ending in a line end.
std::string VersionText();

// The most files worked on at once with -j, and the most threads per file with -T.
constexpr int MaxJobs = 64;
constexpr int MaxThreads = 64;
// Threads per file when -T is not given: the processors, up to this many.
constexpr int DefaultThreadLimit = 8;

}  // namespace quorel
