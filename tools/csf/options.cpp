/*
 * Turns csf's command line into a CsfOptions and answers the questions that later depend on
 * several of its fields together. ParseOptions first scans the arguments with getopt_long, where
 * an option's value or a clash within one group is refused on the spot, and then checks the
 * combinations that can only be judged once every option and file is known. Each refusal leaves
 * one message in the caller's string and returns UsageError; nothing is printed here. The scan
 * uses getopt's global state, so two scans must not run at the same time. The stream and
 * thread-count methods read the finished options and change nothing.
 */
#include "options.h"

#include "engine/kernel_level.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#ifndef QUOREL_VERSION
// Stands in when the build defines no version. A definition from the build must be a string
// literal, since VersionText appends it to a string.
#define QUOREL_VERSION "unknown"
#endif

namespace quorel {

namespace {
// A colon after a letter means that it takes a value, as o, j and T do. A letter added here also
// needs a case in ParseOptions, or it ends in the default branch and is reported as unknown.
const char ShortOptions[] = ":o:fVtlpj:T:qhczdrk";  // leading colon: a missing value gives ':'
// Values of the long options that have no short form.
enum { VersionOption = 256, DeleteInputOption, BestOption };

// The last field is what getopt_long returns, so a long name with a short form runs the same case
// as its letter. Names without one return values from 256 up, which no character can equal. The
// closing null entry ends getopt_long's search and the loop in LongCandidates.
const option LongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"stdout", no_argument, nullptr, 'c'},
    {"compress", no_argument, nullptr, 'z'},
    {"decompress", no_argument, nullptr, 'd'},
    {"recursive", no_argument, nullptr, 'r'},
    {"keep", no_argument, nullptr, 'k'},
    {"delete-input", no_argument, nullptr, DeleteInputOption},
    {"force", no_argument, nullptr, 'f'},
    {"verify", no_argument, nullptr, 'V'},
    {"test", no_argument, nullptr, 't'},
    {"list", no_argument, nullptr, 'l'},
    {"play", no_argument, nullptr, 'p'},
    {"jobs", required_argument, nullptr, 'j'},
    {"threads", required_argument, nullptr, 'T'},
    {"quiet", no_argument, nullptr, 'q'},
    {"best", no_argument, nullptr, BestOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VersionOption},
    {nullptr, 0, nullptr, 0},
};

// Defaults are written out here as plain text, such as 1 job and at most 8 threads, so a change of
// the constants or of a rule in ParseOptions has to be repeated in these lines.
const char Usage[] =
    "Usage: csf [options] FILE...\n"
    "Compress 8-bit mono \".wav\" sound files losslessly into \".csf\" files, and back.\n"
    "\n"
    "With no mode, each file is converted into a file beside it: a \".wav\" file\n"
    "is compressed into a \".csf\" file, a \".csf\" file decompressed into a \".wav\"\n"
    "file, and a file with neither extension by what it holds (a RIFF WAVE file\n"
    "is compressed, a compressed sound file decompressed). The output's name is\n"
    "the input's with its extension replaced (or one added). FILE \"-\" is\n"
    "standard input; its output goes to standard output unless -o names it.\n"
    "\n"
    "Modes:\n"
    "  -t, --test       decode each \".csf\" file fully and say whether it decodes;\n"
    "                   write nothing (the format holds no checksum: a file whose\n"
    "                   data was changed may still decode)\n"
    "  -l, --list       print a table of each file's attributes; its column\n"
    "                   \"Stored estimate %\" is the coder's estimate of the\n"
    "                   compressed size that the file holds, not the size on disk;\n"
    "                   \"Coding type\" is the number of the compression type\n"
    "  -p, --play       play each file through the sound server, one after the other\n"
    "\n"
    "Options:\n"
    "  -z, --compress   compress every input, whatever its name (each must be a\n"
    "                   WAVE file)\n"
    "  -d, --decompress decompress every input, whatever its name (each must be a\n"
    "                   compressed sound file)\n"
    "  -c, --stdout     write the output to standard output (one input only);\n"
    "                   never to a terminal\n"
    "  -o, --output F   name the output F (one input only); \"-o -\" is -c\n"
    "  -r, --recursive  walk the folders among the files: with -z every \".wav\"\n"
    "                   file in them, with -d every \".csf\" file, in the order of\n"
    "                   their names; needs -z or -d. Links to files are followed,\n"
    "                   links to folders not\n"
    "  -f, --force      replace an existing output; without it the file fails\n"
    "      --delete-input\n"
    "                   remove each input once its output is complete and on the\n"
    "                   disk (and verified, with -V), and only while its name still\n"
    "                   refers to the file that was read; never after a failure,\n"
    "                   never with an output to standard output\n"
    "  -k, --keep       keep the inputs (the default)\n"
    "  -V, --verify     after compressing, decode the new file and compare it with\n"
    "                   the input; on a mismatch remove the output and fail\n"
    "  -j, --jobs N     work on N files at once (default 1; compressing,\n"
    "                   decompressing and testing)\n"
    "  -T, --threads N  code each file on N threads (default: the processors\n"
    "                   there are, at most 8; 1 codes on one thread). With -j,\n"
    "                   the files at once times N stays within the processors\n"
    "      --best       compress into the smallest file the format allows: the\n"
    "                   coding (type 1 with its best N, or type 0) with the fewest\n"
    "                   words; also codes sounds too quiet for the default. Every\n"
    "                   reader of the format reads the files; without it, csf\n"
    "                   writes the default coding, byte for byte\n"
    "  -q, --quiet      print only errors (no result lines, none of csf's warnings)\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "A result line gives the sizes on the disk and the output's size as a share\n"
    "of the input's: \"a.wav -> a.csf: 10044 -> 7099 bytes, 70.7% of the input\".\n"
    "With any output on standard output, result lines go to standard error.\n"
    "Standard input, and an output to standard output, pass through csf's private\n"
    "scratch folder under $TMPDIR (or /tmp), since both formats need the whole\n"
    "sound before the first byte is written: this takes disk space there as large\n"
    "as the sound, and nothing is left behind.\n"
    "\n"
    "Exit status: 0 when every file succeeded, 1 when any file failed, 2 for a usage error.\n";

// The long options that `text` ("--name" or "--name=value") could stand for, when it is a
// shortened name; empty when it names one exactly or none at all.
std::vector<std::string> LongCandidates(const std::string& text) {
  if (text.compare(0, 2, "--") != 0) return {};
  // The value is cut off before matching: in "--ver=3" the equals sign is at 5, so 3 characters
  // from position 2 give "ver". Without an equals sign the rest of the text is the name.
  const std::string name =
      text.substr(2, text.find('=') == std::string::npos ? std::string::npos : text.find('=') - 2);
  std::vector<std::string> candidates;
  for (const option* o = LongOptions; o->name; ++o) {
    // An exact name wins over longer names that begin with it, so candidates already gathered are
    // dropped too.
    if (name == o->name) return {};
    // An empty name would be a prefix of every entry, so it matches none. "ver" gathers --verify
    // and --version.
    if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0)
      candidates.push_back(std::string("--") + o->name);
  }
  return candidates;
}

// Reads a whole decimal number from 1 to `most`; on failure `count` keeps its old value.
bool ParseCount(const char* text, int& count, int most) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The tests refuse, in turn, text with no digits, text with something after the number ("4x"),
  // and values out of range. A number too large for a long comes back from strtol as the largest
  // long, or as the smallest when negative, so the range test normally catches it without looking
  // at errno. The cast below cannot overflow, because `most` is an int.
  if (end == text || *end != 0 || value < 1 || value > most) return false;
  count = int(value);
  return true;
}

// ByName doubles as "neither -z nor -d seen yet". Giving the same option twice is accepted; only
// the opposite one is refused, and the first choice then stays.
bool SetDirection(CsfOptions& options, Direction direction, std::string& problem) {
  if (options.direction != Direction::ByName && options.direction != direction) {
    problem = "-z and -d cannot be combined";
    return false;
  }
  options.direction = direction;
  return true;
}

// `modeGiven` belongs to ParseOptions and lasts for the whole scan, so the first mode option sets
// the mode and a repeat of it passes, while a different one is refused with the mode unchanged.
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
  // Starting from fresh defaults means nothing of an earlier call survives. After a UsageError the
  // options may be partly filled, so only a Run result makes them fit for use.
  options = CsfOptions{};
  bool modeGiven = false;
  bool outputGiven = false;
  bool stdoutGiven = false;
  bool keepGiven = false;
  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan (also resets getopt's state between calls)
  int option;
  while ((option = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr)) != -1) {
    switch (option) {
      case 'o':
        options.output = optarg;
        outputGiven = true;
        // An empty name has to be refused here, because ToStandardOutput reads an empty output as
        // "no output was named".
        if (options.output.empty()) {
          problem = "-o needs a file name";
          return ParseResult::UsageError;
        }
        break;
      // Only noted for now: whether it clashes with -o or a mode depends on options that may still
      // follow.
      case 'c': stdoutGiven = true; break;
      case 'z':
        if (!SetDirection(options, Direction::Compress, problem)) return ParseResult::UsageError;
        break;
      case 'd':
        if (!SetDirection(options, Direction::Decompress, problem)) return ParseResult::UsageError;
        break;
      case 'r': options.recursive = true; break;
      case 'k': keepGiven = true; break;
      case DeleteInputOption: options.deleteInput = true; break;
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
        if (!ParseCount(optarg, options.jobs, MaxJobs)) {
          problem = "-j needs a number from 1 to " + std::to_string(MaxJobs) + ", not '" +
                    std::string(optarg) + "'";
          return ParseResult::UsageError;
        }
        break;
      case 'T':
        if (!ParseCount(optarg, options.threads, MaxThreads)) {
          problem = "-T needs a number from 1 to " + std::to_string(MaxThreads) + ", not '" +
                    std::string(optarg) + "'";
          return ParseResult::UsageError;
        }
        break;
      case 'q': options.quiet = true; break;
      case BestOption: options.best = true; break;
      // Help and version end the scan at once, so they need no input file and later arguments are
      // not looked at. An error earlier on the line still comes first: "-j 0 -h" is a usage error.
      case 'h': return ParseResult::Help;
      case VersionOption: return ParseResult::Version;
      case ':':
        problem = "option '" + std::string(argv[optind - 1]) + "' needs a value";
        return ParseResult::UsageError;
      default:
        // getopt_long accepts a shortened name that fits one option, so only two or more
        // candidates mean an ambiguity. The word just scanned is the one before optind.
        if (const std::vector<std::string> candidates = LongCandidates(argv[optind - 1]);
            candidates.size() > 1) {
          const std::string& text = argv[optind - 1];
          problem = "option '" + text.substr(0, text.find('=')) + "' is ambiguous: it could be";
          // The names are joined as in a sentence: "--ver" gives "--verify or --version", and a
          // third name would put a comma between the first two.
          for (size_t i = 0; i < candidates.size(); ++i)
            problem += (i == 0 ? " " : i + 1 == candidates.size() ? " or " : ", ") + candidates[i];
          return ParseResult::UsageError;
        }
        // optopt is 0 for an unknown long name and 256 or more for a long option without a letter,
        // neither of which can be shown as a character. Those quote the argument as typed:
        // "--best=1" leaves 258 here and is named in full.
        if (optopt && optopt < 256)
          problem = std::string("unknown option '-") + char(optopt) + "'";
        else
          problem = "unknown option '" + std::string(argv[optind - 1]) + "'";
        return ParseResult::UsageError;
    }
  }
  // getopt_long normally moves the plain arguments behind the options, so files may stand between
  // options on the command line and still be found here in their given order. A lone "-" counts as
  // a plain argument.
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);

  // From here on the first broken rule gives the message, so the order of the checks decides what
  // the user reads when several are broken.
  if (options.files.empty()) {
    problem = "no input files";
    return ParseResult::UsageError;
  }
  const bool converting = options.mode == CsfMode::Convert;
  // Must run before -c is rewritten as an output name below: that step sets `outputGiven`, and -c
  // alone would then look like a clash with -o.
  if (stdoutGiven && outputGiven) {
    problem = "-c and -o cannot be combined (-o - is the same as -c)";
    return ParseResult::UsageError;
  }
  if (stdoutGiven && !converting) {
    problem = "-c writes the output of a compression or decompression; it cannot go with -t, -l or -p";
    return ParseResult::UsageError;
  }
  // From here -c is the same as "-o -", so the later checks and ToStandardOutput need to know only
  // the output name. `stdoutGiven` is still read once more, to name the right option in the
  // message about several inputs.
  if (stdoutGiven) {
    options.output = StandardStream;
    outputGiven = true;
  }
  if (outputGiven && !converting) {
    problem = "-o names the output of a compression or decompression; it cannot go with -t, -l or -p";
    return ParseResult::UsageError;
  }
  if (stdoutGiven && options.files.size() != 1) {
    problem = "-c writes the output of one input only";
    return ParseResult::UsageError;
  }
  if (outputGiven && options.files.size() != 1) {
    problem = "-o names the output of one input only";
    return ParseResult::UsageError;
  }
  if (outputGiven && options.recursive) {
    problem = "-r cannot go with -c or -o (each file of a folder has an output of its own)";
    return ParseResult::UsageError;
  }
  if (options.verify && !converting) {
    problem = "-V checks a compression; it cannot go with -t, -l or -p";
    return ParseResult::UsageError;
  }
  if (options.direction != Direction::ByName && !converting) {
    problem = "-z and -d choose the way of a conversion; they cannot go with -t, -l or -p";
    return ParseResult::UsageError;
  }
  if (options.recursive && options.direction == Direction::ByName) {
    problem = "-r needs -z or -d (which files of a folder to convert)";
    return ParseResult::UsageError;
  }
  if (options.recursive && !converting) {
    problem = "-r walks folders for a compression or decompression; it cannot go with -t, -l or -p";
    return ParseResult::UsageError;
  }
  if (options.deleteInput && !converting) {
    problem = "--delete-input removes converted inputs; it cannot go with -t, -l or -p";
    return ParseResult::UsageError;
  }
  if (options.deleteInput && keepGiven) {
    problem = "--delete-input and -k cannot be combined";
    return ParseResult::UsageError;
  }
  // Relies on the output name having been settled above. It also catches "--delete-input -", where
  // no option mentions standard output but the result of standard input goes there.
  if (options.deleteInput && options.DataOnStandardOutput()) {
    problem = "--delete-input cannot go with an output to standard output (the input is always kept then)";
    return ParseResult::UsageError;
  }
  size_t fromStandardInput = 0;
  // Only an argument that is exactly the stream's name counts, so a file of that name can still be
  // given as "./-".
  for (const std::string& file : options.files) fromStandardInput += file == StandardStream ? 1 : 0;
  if (fromStandardInput > 1) {
    problem = "standard input (-) can be named only once";
    return ParseResult::UsageError;
  }
  // Reached when standard input has a named output, as in "--delete-input -o a.csf -"; without -o
  // the check of standard output has already refused it.
  if (fromStandardInput && options.deleteInput) {
    problem = "--delete-input removes input files; it cannot remove standard input (-)";
    return ParseResult::UsageError;
  }
  if (fromStandardInput && options.mode == CsfMode::Play) {
    problem = "-p plays files; it cannot play standard input (-)";
    return ParseResult::UsageError;
  }
  return ParseResult::Run;
}

// Decided for each file by itself: with "a.wav -" and no output named, a.wav is converted beside
// itself and only the result of standard input goes to standard output. The modes that do not
// convert have no such output.
bool CsfOptions::ToStandardOutput(const std::string& file) const {
  if (mode != CsfMode::Convert) return false;
  return output == StandardStream || (output.empty() && file == StandardStream);
}

// One such file is enough for true; an empty file list gives false.
bool CsfOptions::DataOnStandardOutput() const {
  for (const std::string& file : files)
    if (ToStandardOutput(file)) return true;
  return false;
}

// Gives the threads for coding one file. A count from -T is at least 1, so 0 means that none was
// given and the processors decide, up to the default limit. With 16 processors, no -T, 4 jobs and
// 10 files, the start is 8, 4 files run at once, the share is 16 / 4 = 4, and the result is 4.
int CsfOptions::ThreadsPerFile(int processors, std::size_t fileCount) const {
  if (processors < 1) processors = 1;
  int each = threads > 0 ? threads : processors < DefaultThreadLimit ? processors : DefaultThreadLimit;
  // Fewer files than jobs leave jobs idle, so the smaller number counts: 8 jobs with 2 files share
  // the processors between 2.
  const std::size_t atOnce = std::min<std::size_t>(std::size_t(jobs), fileCount);
  // A single file is not held to the number of processors, so -T 12 on 4 processors stays 12. The
  // test also keeps an empty list from dividing by zero.
  if (atOnce > 1) {
    const int share = processors / int(atOnce);
    // With more files at once than processors the division gives 0, which is raised to 1 so that
    // each file still has a thread. The share only lowers the count: -T 2 with a share of 4 stays
    // 2.
    each = std::min(each, share < 1 ? 1 : share);
  }
  return each;
}

const char* UsageText() { return Usage; }

// The second line names the kernel level reported as in use at the time of the call, so the same
// program can print different text on different machines.
std::string VersionText() {
  return std::string("csf (Quorel) ") + QUOREL_VERSION + "\nkernels: " + KernelLevelName(KernelLevelInUse()) +
         "\n";
}

}  // namespace quorel
