// A csf command line and one file, through csf's own entry point in this process: its option
// parsing, and its modes on the file (-l, -t, -V, compression and decompression). Whatever the
// arguments, csf ends with 0, 1 or 2 (2 exactly when its options are refused), leaves the
// input as it was (or, with --delete-input, removes it only once its output is complete
// beside it), nothing hidden beside it, nothing in its scratch folder and no temporary
// output listed, and releases every tracked block.
//
// Layout of an input:
//   0   1   bit 0: the file is "input.csf" (else "input.wav")
//   1   1   the length A of the arguments
//   2   A   the arguments, separated by zero bytes; an argument "@" is the file's name
//   then    the file's bytes
// Arguments that could reach outside the harness's folder (with a '/', or "." or "..") and
// commands that would fork workers (-j above 1 with several files) are not run.
#include "csf.h"
#include "harness.h"
#include "jobcheck.h"
#include "options.h"

#include "general/clist.h"
#include "general/cerror.h"
#include "general/cmemory.h"
#include "jobs/pendingoutput.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace quorel {

namespace {
const char FileToken[] = "@";
constexpr int ExitOk = 0, ExitFailed = 1, ExitUsage = 2;

// Play needs the sound server; the reader it plays from has a harness of its own.
bool NoPlay(const CsfOptions&) { return false; }

// csf's output goes nowhere and its input is empty; the sanitizers and the harness's own reports keep the
// real standard error.
struct Streams {
  int savedError = -1, nowhere = -1;
  Streams() {
    savedError = ::dup(STDERR_FILENO);
    nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedError < 0 || nowhere < 0) {
      std::fprintf(stderr, "fuzz: cannot set the standard streams aside\n");
      std::abort();
    }
    __sanitizer_set_report_fd(reinterpret_cast<void*>(std::intptr_t(savedError)));
  }
  int savedIn = -1, savedOut = -1, empty = -1;
  // Standard input is empty, should csf be asked to read it.
  void Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    savedIn = ::dup(STDIN_FILENO);
    savedOut = ::dup(STDOUT_FILENO);
    empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(empty, STDIN_FILENO);
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(nowhere, STDERR_FILENO);
  }
  void Restore() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedIn, STDIN_FILENO);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedError, STDERR_FILENO);
    for (int fd : {savedIn, savedOut, empty}) ::close(fd);
  }
};

[[noreturn]] void Broken(const std::string& problem) { FuzzBrokenPromise("csf", problem); }
}  // namespace

int TestOneInput(const std::uint8_t* data, std::size_t size) {
  static Streams streams;
  // csf's scratch folder (TMPDIR), which must be gone after every command.
  static ScratchFolder temp(std::getenv("QUOREL_FUZZ_SCRATCH"));
  static const bool ready = [] {
    if (temp.Path().empty() || ::setenv("TMPDIR", temp.Path().c_str(), 1) != 0) Broken("no scratch folder");
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;

  const char* name = data[0] & 1 ? "input.csf" : "input.wav";
  const std::size_t argBytes = std::min<std::size_t>(data[1], size - 2);
  std::vector<std::string> args = {"csf"};
  if (argBytes > 0) {
    const std::string text(reinterpret_cast<const char*>(data + 2), argBytes);
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\0', start);
      args.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  for (std::string& arg : args) {
    if (arg == FileToken) arg = name;
    if (arg.find('/') != std::string::npos || arg == "." || arg == "..") return 0;
  }
  const std::uint8_t* file = data + 2 + argBytes;
  const std::size_t fileBytes = size - 2 - argBytes;

  const std::string input = FuzzInputFile(name, file, fileBytes);

  // getopt reorders its argv: each parse gets a copy of its own.
  auto argvOf = [](std::vector<std::string>& strings) {
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
  };
  std::vector<std::string> parseCopy = args, runCopy = args;
  std::vector<char*> parseArgv = argvOf(parseCopy), runArgv = argvOf(runCopy);
  CsfOptions options;
  std::string problem;
  const ParseResult parsed = ParseOptions(int(args.size()), parseArgv.data(), options, problem);
  if (parsed == ParseResult::UsageError && problem.empty()) Broken("a usage error without a reason");
  if (parsed == ParseResult::Run && options.jobs > 1 && options.files.size() > 1) return 0;

  const std::vector<std::uint8_t> before = ReadWholeFile(input);
  const int blocksBefore = TrackedBlocks();
  // In the folder of the input for the command only: libFuzzer's own paths may be relative.
  const int cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (cwd < 0 || ::chdir(FuzzFolder().c_str()) != 0) Broken("cannot enter the scratch folder");
  streams.Quiet();
  const int status = CsfMain(int(args.size()), runArgv.data(), NoPlay);
  streams.Restore();
  if (::fchdir(cwd) != 0) Broken("cannot go back to the working folder");
  ::close(cwd);
  ErrorNumber = -1;

  if (status != ExitOk && status != ExitFailed && status != ExitUsage)
    Broken("exit status " + std::to_string(status));
  if ((status == ExitUsage) != (parsed == ParseResult::UsageError))
    Broken("exit status " + std::to_string(status) + " for " +
           (parsed == ParseResult::UsageError ? "refused options: " + problem
                                              : std::string("accepted options")));
  if ((parsed == ParseResult::Help || parsed == ParseResult::Version) && status != ExitOk)
    Broken("--help or --version did not end with 0");

  // Files of a conversion succeed or fail one by one: whatever the status, the input may have
  // its one output beside it.
  const bool converted = parsed == ParseResult::Run && options.mode == CsfMode::Convert;
  const std::vector<std::string> present = FolderEntries(FuzzFolder());
  bool inputThere = false;
  for (const std::string& entry : present) {
    if (entry == name)
      inputThere = true;
    else if (entry[0] == '.' && !(converted && entry == options.output))
      Broken("a hidden file was left beside the input: " + entry);
    else if (!converted)
      Broken("a file was left beside the input by a command that did not convert it: " + entry);
  }
  if (present.size() > (converted ? 2u : 1u)) Broken("more than one output beside the input");
  if (inputThere && ReadWholeFile(input) != before) Broken("the input changed");
  if (!inputThere) {
    // --delete-input removes an input once its output is complete beside it (it never goes
    // with an output to standard output).
    if (!(converted && options.deleteInput)) Broken("the input is gone");
    if (present.size() != 1) Broken("the input is gone without an output");
  }
  if (!FolderEntries(temp.Path()).empty()) Broken("csf's scratch folder was left behind");
  if (PendingOutputCount() != 0) Broken("a temporary output is still listed");
  if (TrackedBlocks() != blocksBefore)
    Broken("tracked memory blocks: " + std::to_string(blocksBefore) + " before, " +
           std::to_string(TrackedBlocks()) + " after");
  return 0;
}

}  // namespace quorel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorel::TestOneInput(data, size);
}
