#include "inputs.h"

#include "general/cerror.h"
#include "sound/criff.h"
#include "failure.h"
#include "jobs/interrupt.h"
#include "jobs/jobsettings.h"
#include "jobs/pendingoutput.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorel {

namespace {
const char InputSpoolName[] = "standard-input";
const char OutputSpoolName[] = "standard-output";
constexpr size_t CopyChunk = 1 << 20;
constexpr size_t SendChunk = 1 << 30;
// What an ordinary user may widen a pipe to (the system's pipe-max-size by default).
constexpr size_t StreamPipeBytes = 1 << 20;
constexpr size_t SignatureBytes = 12;
constexpr FileOffset LastChunkOffset = 0xFFFFFFFFu;  // a WAVE file's sizes are 32 bits
constexpr mode_t SpoolMode = 0600;

// Writes all of `data`; false with errno set when a write fails.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written == -1 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns 0 sets no errno, so one is supplied here; callers build their message
      // from it.
      if (written == 0) errno = EIO;
      return false;
    }
    // A write may take only part of the data, so the loop goes on with the rest.
    data += written;
    size -= size_t(written);
  }
  return true;
}

// Reads into `buffer`; -1 with errno on an error, 0 at the end.
ssize_t ReadSome(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got == -1 && errno == EINTR) continue;
    return got;
  }
}

size_t NameStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// The position of the extension's point in `path`, or npos.
size_t ExtensionPoint(const std::string& path) {
  const size_t start = NameStart(path);
  const size_t point = path.rfind('.');
  // A point before the last component belongs to a folder, and one at its very start marks a
  // hidden name: "a.d/song" and "a.d/.wav" both give npos, while "a.d/b.wav" gives 5.
  return point == std::string::npos || point <= start ? std::string::npos : point;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Adds the matching files below `folder` to `files`, depth first. An unreadable folder costs one
// error line and the walk goes on with its siblings.
void Walk(const std::string& folder, const char* ext, std::vector<std::string>& files, std::string& errors) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    errors += ErrorLine(folder, FolderUnreadableReason(errno));
    return;
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before each call, since storing a name may change it.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  // Taken before closedir, which may overwrite errno.
  const int readError = errno;
  ::closedir(dir);
  if (readError) {
    errors += ErrorLine(folder, FolderUnreadableReason(readError));
    return;
  }
  // The folder is already closed here, so the recursion holds no directory open per level, and the
  // order does not depend on the file system.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = Join(folder, name);
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0) continue;  // gone meanwhile
    // lstat describes a link itself, so a link to a folder never passes this test and a cycle of
    // links cannot make the recursion endless.
    if (S_ISDIR(link.st_mode)) {
      Walk(path, ext, files, errors);
      continue;
    }
    struct stat target;
    // A link is followed to a file; one to a folder is left alone, as is anything else.
    if (HasExtension(name, ext) && ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
      files.push_back(path);
  }
}

// Looks into a file while an error may be pending, and leaves no error of its own.
class ErrorKept {
public:
  // The value -1 stands for no error. The origin is copied into a string, so that restoring it
  // does not depend on the old pointer.
  ErrorKept() : code(ErrorNumber), origin(ErrorOriginator ? ErrorOriginator : "") { ErrorNumber = -1; }
  ~ErrorKept() {
    ErrorNumber = -1;
    if (code != -1) SignalError(uchar(code), origin.c_str());
  }
  ErrorKept(const ErrorKept&) = delete;
  ErrorKept& operator=(const ErrorKept&) = delete;

private:
  short code;
  std::string origin;
};
}  // namespace

SoundKind KindOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return SoundKind::Neither;
  const SoundKind kind = KindOfOpenFile(fd);
  ::close(fd);
  return kind;
}

SoundKind KindOfOpenFile(int fd) {
  char start[SignatureBytes] = {};
  size_t got = 0;
  while (got < sizeof start) {
    const ssize_t n = ::pread(fd, start + got, sizeof start - got, off_t(got));
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got == 0) return SoundKind::Empty;
  if (got == SignatureBytes && std::memcmp(start, "RIFF", 4) == 0 && std::memcmp(start + 8, "WAVE", 4) == 0)
    return SoundKind::Wave;
  if (got >= 3 && std::memcmp(start, "csf", 3) == 0) return SoundKind::Compressed;
  return SoundKind::Neither;
}

bool HasExtension(const std::string& path, const char* ext) {
  const size_t point = ExtensionPoint(path);
  return point != std::string::npos && strcasecmp(path.c_str() + point, ext) == 0;
}

std::string WithExtension(const std::string& path, const char* ext) {
  const size_t point = ExtensionPoint(path);
  // "a/b.wav" with ".csf" becomes "a/b.csf"; ".wav" has no extension by the rule above and becomes
  // ".wav.csf".
  return (point == std::string::npos ? path : path.substr(0, point)) + ext;
}

CScratchFolder& CsfScratch() {
  static CScratchFolder folder(
      {.prefix = "csf-",
       .parentVariable = "TMPDIR",
       .fallBackWhenUnwritable = false,
       .fileNames = {InputSpoolName, OutputSpoolName, TestScratchName, TempFileBaseName}},
      CScratchFolder::MakeOnFirstUse);
  return folder;
}

std::string SpoolStandardInput(std::string& reason) {
  const std::string spool = CsfScratch().File(InputSpoolName);
  if (spool.empty()) {
    reason = NoScratchReason(errno);
    return "";
  }
  const int fd = ::open(spool.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, SpoolMode);
  if (fd == -1) {
    reason = SpoolFailureReason(errno);
    return "";
  }
  std::string buffer(CopyChunk, '\0');
  bool ok = true;
  for (;;) {
    const ssize_t got = ReadSome(STDIN_FILENO, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      reason = ExplainReadFailure(errno);
      ok = false;
      break;
    }
    if (!WriteAll(fd, buffer.data(), size_t(got))) {
      reason = SpoolFailureReason(errno);
      ok = false;
      break;
    }
  }
  // close can report a write error that was held back until now. An earlier reason is kept, as it
  // names the first failure.
  if (::close(fd) == -1 && ok) {
    reason = SpoolFailureReason(errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(spool.c_str());
    return "";
  }
  return spool;
}

std::string StandardOutputSpool() { return CsfScratch().File(OutputSpoolName); }

PipeSignalHeld::PipeSignalHeld() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous);
}

PipeSignalHeld::~PipeSignalHeld() { ::sigaction(SIGPIPE, &previous, nullptr); }

void EndByBrokenPipe() { EndBySignal(SIGPIPE); }

void WidenStandardOutputPipe() {
  struct stat info;
  if (::fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode))
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, int(StreamPipeBytes));  // the system's limit may refuse it
}

bool CopyToStandardOutput(const std::string& path, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) {
    reason = ExplainReadFailure(errno);
    return false;
  }
  // A reader that went away shows as EPIPE here rather than ending the process at once, so
  // that the files of csf's own are removed first.
  const PipeSignalHeld held;
  WidenStandardOutputPipe();
  bool ok = true;
  int failure = 0;
  // The kernel moves the copy's pages into a pipe without copying them; where it cannot (an
  // output opened for appending), the bytes go through a buffer of csf's.
  bool sent = false;
  for (;;) {
    const ssize_t moved = ::sendfile(STDOUT_FILENO, fd, nullptr, SendChunk);
    if (moved == -1 && errno == EINTR) continue;
    if (moved > 0) {
      sent = true;
      continue;
    }
    if (moved == 0) {
      ::close(fd);
      return true;
    }
    if (sent || (errno != EINVAL && errno != ENOSYS)) {
      failure = errno;
      ok = false;
    }
    break;
  }
  std::string buffer(ok ? CopyChunk : 0, '\0');
  while (ok) {
    const ssize_t got = ReadSome(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      reason = ExplainReadFailure(errno);
      ok = false;
      break;
    }
    if (!WriteAll(STDOUT_FILENO, buffer.data(), size_t(got))) {
      failure = errno;
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (failure == EPIPE) EndByBrokenPipe();
  if (failure) reason = StandardOutputFailureReason(failure);
  return ok;
}

ScratchFileRemover::~ScratchFileRemover() {
  if (!name.empty()) ::unlink(name.c_str());
}

std::vector<std::string> FilesToWorkOn(const CsfOptions& options, std::string& errors) {
  if (!options.recursive) return options.files;
  // Any direction other than decompressing looks for ".wav".
  const char* ext = options.direction == Direction::Decompress ? ".csf" : ".wav";
  std::vector<std::string> files;
  for (const std::string& file : options.files) {
    // The extension filter applies only inside folders; a file named directly is taken whatever
    // its name.
    if (file != StandardStream && IsFolder(file))
      Walk(file, ext, files, errors);
    else
      files.push_back(file);
  }
  return files;
}

std::vector<std::string> UnkeptChunks(const std::string& wavePath) {
  std::vector<std::string> names;
  {
    // Must be declared before `riff`: it is destroyed after it, so an error left by reading or
    // closing the file is wiped before the earlier one is restored.
    ErrorKept kept;
    Criff riff(wavePath.c_str());
    if (ErrorNumber == -1 && riff.RiffName[0]) {
      do {
        // Zero bytes (the rest of a file that was made larger than its sound, or a sparse
        // one) hold no chunk, and a WAVE file's chunks lie in its first 4 GiB: the walk ends
        // there rather than step through gigabytes 8 bytes at a time.
        const char none[sizeof riff.CurBlock.name] = {};
        if (riff.BlockStart > LastChunkOffset ||
            (riff.CurBlock.length == 0 && std::memcmp(riff.CurBlock.name, none, sizeof none) == 0))
          break;
        // The name is a fixed-size field without a closing zero, so its length is passed.
        std::string name(riff.CurBlock.name, sizeof riff.CurBlock.name);
        for (char& c : name)
          if (c < ' ' || c > '~') c = '?';
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // Trailing spaces are gone by now, so "fmt " in the file compares equal to "fmt".
        const bool stored = name == "fmt" || name == "data" || name == "RIFF";
        if (!stored && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      } while (ErrorNumber == -1 && riff.Next());
    }
  }
  return names;
}

}  // namespace quorel
