// The program's command line: `quorel [--play | --compress] [FILE...]`, `--help`, `--version`.
#pragma once

#include <string>
#include <vector>

namespace quorel {

enum class StartAction { Run, Help, Version, UsageError };

struct StartOptions {
  bool play = false;               // --play: the files are played, not (de)compressed
  bool compress = false;           // --compress: compressed once the user agrees to it
  std::vector<std::string> files;  // absolute names, in the order given
};

// Reads argv. Names are made absolute against the working folder, without resolving links.
// For UsageError, `problem` says what is wrong in one line.
StartAction ParseStartOptions(int argc, char** argv, StartOptions& options, std::string& problem);
// The kind of request that carries the options' job to the window, on a fresh start as in a
// hand-off to a running copy: JobPlay, JobCompress (each file compressed or decompressed by
// its kind), or RequestAskCompress (the user is asked first).
constexpr unsigned char RequestAskCompress = 0x80;
unsigned char RequestKind(const StartOptions& options);
// The texts of --help and --version, each ending in a line end.
std::string StartUsageText();
std::string StartVersionText();

}  // namespace quorel
