#include "options.h"

#include <climits>
#include <cstdlib>
#include <getopt.h>

#ifndef QUOREL_VERSION
#define QUOREL_VERSION "unknown"
#endif

namespace {
const char ShortOptions[] = ":o:fVtlpj:qh";  // leading colon: a missing value gives ':'
// Values of the long options that have no short form.
enum { VersionOption = 256 };

const option LongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"verify", no_argument, nullptr, 'V'},
    {"test", no_argument, nullptr, 't'},
    {"list", no_argument, nullptr, 'l'},
    {"play", no_argument, nullptr, 'p'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VersionOption},
    {nullptr, 0, nullptr, 0},
};

const char Usage[] =
    "Usage: csf [options] FILE...\n"
    "Compress 8-bit mono \".wav\" sound files losslessly into \".csf\" files, and back.\n"
    "\n"
    "With no mode, each \".wav\" file is compressed into a \".csf\" file beside it, and\n"
    "every other file is decompressed into a \".wav\" file beside it.\n"
    "\n"
    "Modes:\n"
    "  -t, --test       decode each \".csf\" file fully and say whether it is sound;\n"
    "                   write nothing\n"
    "  -l, --list       print a table of each file's attributes\n"
    "  -p, --play       play each file through the sound server, one after the other\n"
    "\n"
    "Options:\n"
    "  -o, --output F   name the output F (one input only)\n"
    "  -f, --force      replace an existing output; without it the file fails\n"
    "  -V, --verify     after compressing, decode the new file and compare it with the\n"
    "                   input; on a mismatch remove the output and fail\n"
    "  -j, --jobs N     work on N files at once (default 1; compressing, decompressing\n"
    "                   and testing)\n"
    "  -q, --quiet      print only errors\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "Exit status: 0 when every file succeeded, 1 when any file failed, 2 for a usage error.\n";

bool ParseJobs(const char* text, int& jobs) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || value < 1 || value > MaxJobs) return false;
  jobs = int(value);
  return true;
}

bool SetMode(CsfOptions& options, CsfMode mode, bool& modeGiven, std::string& problem) {
  if (modeGiven && options.mode != mode) {
    problem = "-t, -l and -p cannot be combined";
    return false;
  }
  options.mode = mode;
  modeGiven = true;
  return true;
}
}  // namespace

ParseResult ParseOptions(int argc, char** argv, CsfOptions& options, std::string& problem) {
  options = CsfOptions{};
  bool modeGiven = false;
  bool outputGiven = false;
  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan (also resets getopt's state between calls)
  int option;
  while ((option = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr)) != -1) {
    switch (option) {
      case 'o':
        options.output = optarg;
        outputGiven = true;
        if (options.output.empty()) {
          problem = "-o needs a file name";
          return ParseResult::UsageError;
        }
        break;
      case 'f': options.force = true; break;
      case 'V': options.verify = true; break;
      case 't':
        if (!SetMode(options, CsfMode::Test, modeGiven, problem)) return ParseResult::UsageError;
        break;
      case 'l':
        if (!SetMode(options, CsfMode::List, modeGiven, problem)) return ParseResult::UsageError;
        break;
      case 'p':
        if (!SetMode(options, CsfMode::Play, modeGiven, problem)) return ParseResult::UsageError;
        break;
      case 'j':
        if (!ParseJobs(optarg, options.jobs)) {
          problem = "-j needs a number from 1 to " + std::to_string(MaxJobs) + ", not '" +
                    std::string(optarg) + "'";
          return ParseResult::UsageError;
        }
        break;
      case 'q': options.quiet = true; break;
      case 'h': return ParseResult::Help;
      case VersionOption: return ParseResult::Version;
      case ':':
        problem = "option '" + std::string(argv[optind - 1]) + "' needs a value";
        return ParseResult::UsageError;
      default:
        if (optopt && optopt < 256)
          problem = std::string("unknown option '-") + char(optopt) + "'";
        else
          problem = "unknown option '" + std::string(argv[optind - 1]) + "'";
        return ParseResult::UsageError;
    }
  }
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);

  if (options.files.empty()) {
    problem = "no input files";
    return ParseResult::UsageError;
  }
  if (outputGiven && options.mode != CsfMode::Convert) {
    problem = "-o names the output of a compression or decompression; it cannot go with -t, -l or -p";
    return ParseResult::UsageError;
  }
  if (outputGiven && options.files.size() != 1) {
    problem = "-o names the output of one input only";
    return ParseResult::UsageError;
  }
  if (options.verify && options.mode != CsfMode::Convert) {
    problem = "-V checks a compression; it cannot go with -t, -l or -p";
    return ParseResult::UsageError;
  }
  return ParseResult::Run;
}

const char* UsageText() { return Usage; }

std::string VersionText() { return std::string("csf (Quorel) ") + QUOREL_VERSION + "\n"; }
