/*
 * Turns the command line into a StartOptions and a StartAction, and supplies the help and version
 * texts. ParseStartOptions walks the arguments once, passing each file name through Absolute, so
 * the names no longer depend on the working folder of whichever process opens them. RequestKind
 * then reduces the two job flags to one byte; it relies on the parser having refused both
 * together.
 */
#include "commandline.h"

#include "jobs/jobsettings.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef QUOREL_VERSION
#define QUOREL_VERSION "unknown"
#endif

namespace quorel {

namespace {
const char Usage[] =
    "Usage: quorel [--play | --compress] [FILE...]\n"
    "Open the Quorel window: losslessly compress 8-bit mono \".wav\" sound files into \".csf\"\n"
    "files, decompress \".csf\" files back into \".wav\" files, and play either kind.\n"
    "\n"
    "Each FILE is added to the window's list as if it had been dropped on it: a \".wav\" file\n"
    "is compressed and any other file decompressed, beside itself. When Quorel already runs,\n"
    "the files go to its window, and without files that window comes to the front.\n"
    "\n"
    "Options:\n"
    "  -p, --play      play the files instead, one after the other\n"
    "      --compress  ask first, naming the files, and compress them only once agreed\n"
    "                  (what opening WAVE files from the file manager does)\n"
    "  -h, --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n"
    "For batch work without a window, see csf(1).\n";

// "." parts go; ".." parts stay, since the folder before one may be a link.
std::string Absolute(const std::string& name) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(name, ignored);
  // On failure the path comes back empty and the name is passed on as given, still relative.
  if (absolute.empty()) return name;
  std::string result;
  // The relative path leaves out the root, so every kept part gets its own slash: "./a/../b.wav"
  // in /home/u becomes "/home/u/a/../b.wav". A trailing slash yields an empty part, which is
  // skipped.
  for (const auto& part : absolute.relative_path()) {
    if (part.empty() || part == ".") continue;
    // Appended in two steps: "/" + part, inlined, draws a false -Wrestrict from GCC 12.
    result += '/';
    result += part.string();
  }
  // Nothing is left when the name was the root itself.
  return result.empty() ? "/" : result;
}
}  // namespace

StartAction ParseStartOptions(int argc, char** argv, StartOptions& options, std::string& problem) {
  options = StartOptions{};
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The empty test must precede arg[0]. A lone "-" counts as a file name, as does anything after
    // "--".
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      if (arg.empty()) {
        problem = "an empty file name";
        return StartAction::UsageError;
      }
      options.files.push_back(Absolute(arg));
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "-p" || arg == "--play") {
      options.play = true;
    } else if (arg == "--compress") {
      options.compress = true;
    } else if (arg == "-h" || arg == "--help") {
      // Returns at once, so later arguments go unread and "--play --compress --help" still shows
      // the help.
      return StartAction::Help;
    } else if (arg == "--version") {
      return StartAction::Version;
    } else {
      problem = "unknown option " + arg;
      return StartAction::UsageError;
    }
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (options.play && options.compress) {
    problem = "--play and --compress cannot be used together";
    return StartAction::UsageError;
  }
  return StartAction::Run;
}

unsigned char RequestKind(const StartOptions& options) {
  if (options.compress) return RequestAskCompress;
  return options.play ? JobPlay : JobCompress;
}

std::string StartUsageText() { return Usage; }

std::string StartVersionText() { return std::string("quorel (Quorel) ") + QUOREL_VERSION + "\n"; }

}  // namespace quorel
