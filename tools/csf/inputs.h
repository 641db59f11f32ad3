// Where csf's inputs come from and where their outputs go, beyond plain named files:
// standard input and standard output (through the private scratch folder where a format needs
// the whole sound before the first byte of the output: a compressed file's header holds the
// count of its data words, and a WAVE file's the count of samples, which only a trailer gives
// ahead), the kind of a file told by its first bytes, and the files of a folder walked with -r.
#pragma once

#include "options.h"
#include "jobs/scratchfolder.h"

#include <csignal>
#include <string>
#include <vector>

namespace quorel {

// How the two streams are named in messages.
constexpr const char StandardInputName[] = "standard input";
constexpr const char StandardOutputName[] = "standard output";

// What a file holds, by its first bytes.
enum class SoundKind {
  Empty,       // no bytes at all
  Wave,        // "RIFF" at 0, "WAVE" at 8
  Compressed,  // the "csf" signature
  Neither,
};
SoundKind KindOf(const std::string& path);
// The same of a file open for reading (read at its start, the descriptor's offset unmoved).
SoundKind KindOfOpenFile(int fd);

// True when the last component of `path` ends in `ext` (".wav"), in any case.
bool HasExtension(const std::string& path, const char* ext);
// `path` with the extension of its last component replaced by `ext`, or `ext` added when
// it has none (a leading point does not start an extension).
std::string WithExtension(const std::string& path, const char* ext);

// csf's private scratch folder: "csf-" and six characters under $TMPDIR (or /tmp), made on
// first use. It holds the spools of the two streams, the decoded copy of -t (TestScratchName)
// and the decompressed copy that -p plays (TempFileBaseName); csf removes the folders that
// killed runs left there when it starts.
CScratchFolder& CsfScratch();
constexpr const char TestScratchName[] = "test.wav";

// Copies standard input into a new file of the scratch folder and returns its name; ""
// with the reason in `reason` when that fails (nothing is left then).
std::string SpoolStandardInput(std::string& reason);
// The scratch name that an output to standard output is completed under first.
std::string StandardOutputSpool();
// Copies the file `path` to standard output. False with the reason when a write fails.
// When the reader of standard output has gone away, ends as EndByBrokenPipe does.
bool CopyToStandardOutput(const std::string& path, std::string& reason);
// Makes standard output's pipe (when it is one) as wide as an ordinary user may, a megabyte,
// so that what is written into it goes in long writes and the reader wakes less often.
void WidenStandardOutputPipe();
// While it lives, a reader of standard output that went away shows as EPIPE from a write
// rather than ending the process at once, so that csf can remove its own files first.
class PipeSignalHeld {
public:
  PipeSignalHeld();
  ~PipeSignalHeld();
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
  struct sigaction previous {};
};
// The reader of standard output went away: removes every file of csf's own and ends the
// process by SIGPIPE, as any filter whose reader went away ends.
[[noreturn]] void EndByBrokenPipe();

// Removes a scratch file when it goes out of scope (nothing for "").
class ScratchFileRemover {
public:
  explicit ScratchFileRemover(std::string name) : name(std::move(name)) {}
  ~ScratchFileRemover();
  ScratchFileRemover(const ScratchFileRemover&) = delete;
  ScratchFileRemover& operator=(const ScratchFileRemover&) = delete;

private:
  std::string name;
};

// The files to work on: options.files, with every folder among them replaced by its
// ".wav" (-z) or ".csf" (-d) files when -r is given. Each folder's entries are taken in the
// byte order of their names, sub-folders among them in the same order; links to files are
// followed, links to folders are not; only regular files are taken. A folder that cannot
// be read adds its error line to `errors`.
std::vector<std::string> FilesToWorkOn(const CsfOptions& options, std::string& errors);

// The names of the chunks of a WAVE file other than its format and its data, which a
// compressed file does not keep, each once, in the order of the file (trailing spaces of
// a name dropped). Leaves no error pending.
std::vector<std::string> UnkeptChunks(const std::string& wavePath);

}  // namespace quorel
