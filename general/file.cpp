#include "general/file.h"

#include "general/cerror.h"
#include "general/cmemory.h"
#include "general/creason.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorel {

namespace {
int PosixOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t PosixRead(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t PosixWrite(int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); }
off_t PosixSeek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int PosixClose(int fd) { return ::close(fd); }
int PosixUnlink(const char* path) { return ::unlink(path); }
int PosixRename(const char* from, const char* to) { return std::rename(from, to); }
int PosixSync(int fd) { return ::fsync(fd); }
int PosixSyncFileSystem(int fd) { return ::syncfs(fd); }
int PosixStartWriteback(int fd, off_t offset, off_t count) {
  return ::sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE);
}
ssize_t PosixReadAt(int fd, void* buffer, size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t PosixWriteAt(int fd, const void* buffer, size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
int PosixWaitWriteback(int fd, off_t offset, off_t count) {
  return ::sync_file_range(fd, offset, count,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

ssize_t PosixWriteRunsAt(int fd, const struct iovec* parts, int count, off_t offset) {
  return ::pwritev(fd, parts, count, offset);
}

int Renameat2NoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int PosixRenameNoReplace(const char* from, const char* to) {
  return RenameNoReplaceBy(Renameat2NoReplace, from, to);
}

FileSystemCalls Calls = PosixFileSystemCalls();

// Read and write for everyone; the kernel takes the umask off.
constexpr mode_t CreatedFileMode = 0666;
constexpr FileOffset FailedPosition = Cfile::NoPosition;
// A file that grows by this much is handed to the disk's writeback as it goes, so the sync
// that completes a large output does not stall the program for long.
constexpr FileOffset WritebackChunk = 1u << 20;
const char NotRegularFileText[] = "Cfile::Cfile\nNot a regular file";
const char GetFailureFormat[] = "Cfile::Get reading %llu bytes\nfrom %s position %llu";

// The names lent by their owners, each with its descriptor; few at a time (one per output
// being written), so a short list will do.
struct LentFile {
  std::string name;
  int fd;
  bool writeback;
};
std::mutex LentFilesGuard;
std::vector<LentFile> LentFiles;

int LentDescriptor(const char* name, bool& writeback) {
  const std::lock_guard<std::mutex> guard(LentFilesGuard);
  for (const LentFile& lent : LentFiles)
    if (lent.name == name) {
      writeback = lent.writeback;
      return lent.fd;
    }
  return -1;
}

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// The length of FileName's directory part: up to and including the last separator.
size_t PathLength(const char* name) {
  for (size_t i = std::strlen(name); i > 0; --i)
    if (IsSeparator(name[i - 1])) return i;
  return 0;
}
// Why an open descriptor is no file to read (errno EISDIR for a folder, EINVAL for a pipe, device
// or socket, fstat's own when that fails), with its reason; 0 for a regular file, described in info.
int RefusalOf(int fd, struct stat& info, FailureReason& refused) {
  if (::fstat(fd, &info) == -1) {
    const int reason = errno;
    refused = SystemReason(FailureCause::CannotOpen, reason);
    return reason;
  }
  if (S_ISREG(info.st_mode)) return 0;
  refused = NotRegularFileReason(info.st_mode);
  return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
}
}  // namespace

int RenameNoReplaceBy(int (*tryNoReplace)(const char* from, const char* to), const char* from,
                      const char* to) {
  if (tryNoReplace(from, to) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return RenameByLink(from, to);
}

int RenameByLink(const char* from, const char* to) {
  // A hard link is never made over an existing name.
  if (::link(from, to) == -1) return -1;
  ::unlink(from);
  return 0;
}

FileSystemCalls PosixFileSystemCalls() {
  return {PosixOpen,          PosixRead,   PosixWrite,   PosixSeek,           PosixClose,
          PosixUnlink,        PosixRename, PosixSync,    PosixStartWriteback, PosixRenameNoReplace,
          PosixWaitWriteback, PosixReadAt, PosixWriteAt, PosixWriteRunsAt,    PosixSyncFileSystem};
}

void LendOpenFile(const char* name, int fd, bool writeback) {
  const std::lock_guard<std::mutex> guard(LentFilesGuard);
  LentFiles.push_back({name, fd, writeback});
}

void WithdrawOpenFile(const char* name) {
  const std::lock_guard<std::mutex> guard(LentFilesGuard);
  for (auto lent = LentFiles.begin(); lent != LentFiles.end(); ++lent)
    if (lent->name == name) {
      LentFiles.erase(lent);
      return;
    }
}

const FileSystemCalls& CurrentFileSystemCalls() { return Calls; }

void SetFileSystemCalls(const FileSystemCalls& calls) { Calls = calls; }

Cfile::Cfile(const char* n) { StartUp(n, ReadExisting); }

Cfile::Cfile(const char* n, int m) { StartUp(n, m); }

Cfile::Cfile(int fd, const char* name)
    : FileName(CopyString(name)),
      Length(NoPosition),
      NewFile(0),
      DelF(0),
      DescriptorOffset(0),
      DescriptorOffsetKnown(true),
      WritebackMark(0),
      Borrowed(false),
      Viewed(true) {
  // The view's own descriptor, so that the caller may close fd whatever this one still does.
  Descriptor = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  int reason = Descriptor == -1 ? (fd < 0 ? EBADF : errno) : 0;
  FailureReason refused = SystemReason(FailureCause::CannotOpen, reason);
  struct stat info {};
  if (Descriptor != -1) {
    reason = RefusalOf(Descriptor, info, refused);
    if (reason) {
      Calls.Close(Descriptor);
      Descriptor = -1;
    }
  }
  if (Descriptor == -1) {
    errno = reason;
    SignalError(1, "Cfile::Cfile - fopen failed");
    RecordFailure(refused);
    if ((info.st_mode & S_IFMT) != 0) {  // a file of another kind, as fstat described it
      errno = reason;
      SignalError(1, NotRegularFileText);  // the last report, as for a name
    }
    errno = reason;
    return;
  }
  Length = FileOffset(info.st_size);
  NewFile = Length == 0 ? 1 : 0;
  WritebackMark = Length;
}

void Cfile::StartUp(const char* fn, int m) {
  FileName = CopyString(fn);
  const char* name = FileName ? FileName : "";
  const bool replacing = (m & O_EXCL) && !(m & O_CREAT);
  const int lent = replacing ? LentDescriptor(name, Writeback) : -1;
  Borrowed = lent != -1;
  if (replacing && !Borrowed) {
    Calls.Unlink(name);  // replace: a missing file is no error
    m |= O_CREAT;
  }
  // No descriptor leaks into a program this one starts (the player, say).
  m |= O_CLOEXEC;
  // An input is opened without blocking, so that a named pipe or a device never holds the
  // program up, and kept only when it is a regular file.
  const bool reading = (m & O_ACCMODE) == O_RDONLY && !(m & O_CREAT);
  if (reading) m |= O_NONBLOCK;
  // The owner's file has just been made, empty: written from its start.
  Descriptor = Borrowed ? lent : Calls.Open(name, m, CreatedFileMode);
  if (Borrowed && Calls.Seek(Descriptor, 0, SEEK_SET) == -1) SignalError(1, "Cfile::Cfile - fseek failed");
  DescriptorOffsetKnown = false;
  int refusal = 0;        // why an opened input was not kept
  FailureReason refused;  // and its reason
  if (Descriptor != -1 && reading) {
    struct stat info;
    refusal = RefusalOf(Descriptor, info, refused);
    if (refusal) {
      Calls.Close(Descriptor);
      Descriptor = -1;
      errno = refusal;
    } else {
      // Reads wait for data as usual from here on (it changes nothing for a regular file).
      ::fcntl(Descriptor, F_SETFL, ::fcntl(Descriptor, F_GETFL) & ~O_NONBLOCK);
    }
  }
  if (Descriptor == -1) {
    const int reason = errno;
    SignalError(1, "Cfile::Cfile - fopen failed");
    // A file opened for writing is an output.
    const bool output = (m & O_CREAT) || (m & O_ACCMODE) != O_RDONLY;
    // A socket is never opened (ENXIO): what it is says more than the errno.
    struct stat info;
    if (!refusal && reading && ::stat(name, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      refused = NotRegularFileReason(info.st_mode);
      refusal = reason;
    }
    RecordFailure(refusal
                      ? refused
                      : SystemReason(output ? FailureCause::CannotWrite : FailureCause::CannotOpen, reason));
    errno = reason;
  }
  const off_t end = Calls.Seek(Descriptor, 0, SEEK_END);
  Length = FileOffset(end);
  if (end == -1) SignalError(1, "Cfile::Cfile - fseek failed");
  DescriptorOffsetKnown = end != -1;
  DescriptorOffset = Length;
  // Cfile's own GetPosition and Rewind, also while a derived object is being built.
  Length = Cfile::GetPosition();
  NewFile = Length == 0 ? 1 : 0;
  Cfile::Rewind();
  DelF = 0;
  WritebackMark = Length == FailedPosition ? 0 : Length;
  // The reason stays the last report, after those of the steps that followed.
  if (refusal) {
    errno = refusal;
    SignalError(1, NotRegularFileText);
    errno = refusal;
  }
}

Cfile::~Cfile() {
  if (!Borrowed && Calls.Close(Descriptor) == -1) {
    const int reason = errno;
    SignalError(1, "Cfile::~Cfile");
    RecordFailure(SystemReason(NewFile ? FailureCause::CannotWrite : FailureCause::CannotRead, reason));
  }
  if (DelF && FileName && !Viewed) Calls.Unlink(FileName);  // closed first, then removed
  FreeMemory(FileName);
}

void Cfile::Rewind() {
  if (Viewed) {
    DescriptorOffset = 0;
    return;
  }
  DescriptorOffsetKnown = Calls.Seek(Descriptor, 0, SEEK_SET) != -1;
  DescriptorOffset = 0;
  if (!DescriptorOffsetKnown) SignalError(1, "Cfile::Rewind");
}

FileOffset Cfile::GetPosition() {
  if (DescriptorOffsetKnown) return DescriptorOffset;
  const off_t position = Calls.Seek(Descriptor, 0, SEEK_CUR);
  if (position == -1) {
    SignalError(1, "CFile::GetPosition");  // "CFile", not "Cfile": this originator is spelt so on purpose
    return FailedPosition;
  }
  DescriptorOffset = FileOffset(position);
  DescriptorOffsetKnown = true;
  return DescriptorOffset;
}

void Cfile::SetPosition(FileOffset p) {
  if (Viewed) {
    DescriptorOffset = p;
    return;
  }
  if (DescriptorOffsetKnown && DescriptorOffset == p) return;
  if (Calls.Seek(Descriptor, off_t(p), SEEK_SET) == -1) {
    DescriptorOffsetKnown = false;
    SignalError(1, "Cfile::SetPosition");
    return;
  }
  DescriptorOffset = p;
  DescriptorOffsetKnown = true;
}

void* Cfile::Get(ushort l) {
  void* block = GetMemory(l);
  if (block) Get(block, l);  // a failed block has been reported by the memory layer
  return block;
}

void Cfile::Get(void* p, ushort l) { GetBlock(p, l); }

void Cfile::GetBlock(void* p, FileOffset l) {
  ssize_t got;
  do
    got = Viewed ? Calls.ReadAt(Descriptor, p, size_t(l), off_t(DescriptorOffset))
                 : Calls.Read(Descriptor, p, size_t(l));
  while (got == -1 && errno == EINTR);
  if (got > 0) DescriptorOffset += FileOffset(got);
  if (got >= 0 && FileOffset(got) == l) return;
  const int reason = got == -1 ? errno : 0;
  const unsigned long long position = Cfile::GetPosition();
  const char* name = FileName ? FileName : "";
  const int needed = std::snprintf(nullptr, 0, GetFailureFormat, (unsigned long long)l, name, position);
  char* text = static_cast<char*>(GetMemory(ulong(needed > 0 ? needed : 0) + 1));
  if (text) std::snprintf(text, size_t(needed) + 1, GetFailureFormat, (unsigned long long)l, name, position);
  SignalError(1, text ? text : "Cfile::Get");
  FreeMemory(text);
  // A read that fails is the system's refusal; a short one, a file that ends too early.
  RecordFailure(got == -1 ? SystemReason(FailureCause::CannotRead, reason) : Reason(FailureCause::CutShort));
}

void Cfile::Put(const void* p, ushort l) { PutBlock(p, l); }

void Cfile::PutBlock(const void* p, FileOffset l) {
  // A write may take only part of the block (a disk that is filling up): the rest goes in
  // further writes until all of it is written or one fails, and then errno says why.
  const char* next = static_cast<const char*>(p);
  FileOffset left = l;
  // A write that takes nothing has no errno of its own: it ends the loop (another would take
  // nothing again) and is its own reason, never the errno of an earlier call.
  bool tookNothing = false;
  int reason = 0;
  while (left > 0) {
    const ssize_t put = Viewed ? Calls.WriteAt(Descriptor, next, size_t(left), off_t(DescriptorOffset))
                               : Calls.Write(Descriptor, next, size_t(left));
    if (put == -1 && errno == EINTR) continue;
    if (put == -1) reason = errno;
    tookNothing = put == 0;
    if (put <= 0) break;
    DescriptorOffset += FileOffset(put);
    next += put;
    left -= FileOffset(put);
  }
  if (left > 0) {
    SignalError(1, "Cfile::Put)");  // the ')' belongs to this originator as it is spelt, on purpose
    RecordFailure(tookNothing ? Reason(FailureCause::CannotWrite, FailurePart::NothingWritten)
                              : SystemReason(FailureCause::CannotWrite, reason));
    errno = tookNothing ? EIO : reason;
  }
  const FileOffset position = Cfile::GetPosition();
  if (position > Length) Length = position;
  if (Writeback && Length != FailedPosition && Length - WritebackMark >= WritebackChunk) {
    if (Calls.StartWriteback)
      Calls.StartWriteback(Descriptor, off_t(WritebackMark), off_t(Length - WritebackMark));
    WritebackMark = Length;
  }
}

void Cfile::Delete() { DelF = 1; }

char* Cfile::GetName() {
  const char* name = FileName ? FileName : "";
  return CopyString(name + PathLength(name));
}

char* Cfile::GetPath() {
  const char* name = FileName ? FileName : "";
  const size_t length = PathLength(name);
  char* path = static_cast<char*>(GetMemory(ulong(length) + 1));
  if (path) std::memcpy(path, name, length);  // GetMemory zero-fills: the terminator is there
  return path;
}

}  // namespace quorel
