// The program's command line: `quorel [--play] [FILE...]`, `--help`, `--version`.
#pragma once

#include <string>
#include <vector>

namespace quorel {

enum class StartAction { Run, Help, Version, UsageError };

struct StartOptions {
  bool play = false;               // --play: the files are played, not (de)compressed
  std::vector<std::string> files;  // absolute names, in the order given
};

// Reads argv. Names are made absolute against the working folder, without resolving links.
// For UsageError, `problem` says what is wrong in one line.
StartAction ParseStartOptions(int argc, char** argv, StartOptions& options, std::string& problem);
// The texts of --help and --version, each ending in a line end.
std::string StartUsageText();
std::string StartVersionText();

}  // namespace quorel
