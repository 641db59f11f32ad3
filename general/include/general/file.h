// Cfile: the one way the system touches a disk file. Unbuffered descriptor I/O: each Get
// is one read and each Put one write (more only when the system takes part of a block),
// nothing is cached. No operation returns an error code:
// every failure is recorded with SignalError and the operation carries on.
#pragma once

#include "general/cdef.h"
#include "general/cobject.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace quorel {

// A length or position in a file: 64 bits, so that a file of 4 GiB or more is seen whole
// (and can be refused as too large by a format whose sizes are 32 bits) rather than
// taken modulo 2^32.
typedef std::uint64_t FileOffset;

// The system calls under Cfile, replaceable so that tests can inject short reads, failed
// writes and a full disk. Each member behaves as the POSIX call of the same name.
struct FileSystemCalls {
  int (*Open)(const char* path, int flags, mode_t mode);
  ssize_t (*Read)(int fd, void* buffer, size_t count);
  ssize_t (*Write)(int fd, const void* buffer, size_t count);
  off_t (*Seek)(int fd, off_t offset, int whence);
  int (*Close)(int fd);
  int (*Unlink)(const char* path);
  int (*Rename)(const char* from, const char* to);
  int (*Sync)(int fd);
  // Starts writing a range of a file to the disk without waiting for it (null: never). Spread
  // over a long write, it keeps the final Sync of a large output short.
  int (*StartWriteback)(int fd, off_t offset, off_t count);
  // Renames from over to only when no file of that name exists (errno EEXIST otherwise):
  // renameat2 with RENAME_NOREPLACE, or where the file system lacks it, link then unlink.
  int (*RenameNoReplace)(const char* from, const char* to);
  // Writes a range of a file to the disk and waits until it is there (null: never), so that a
  // long sync can be taken in parts.
  int (*WaitWriteback)(int fd, off_t offset, off_t count);
  // Reads and writes at an offset without moving the descriptor's own: the I/O of a Cfile that
  // views a descriptor it was handed.
  ssize_t (*ReadAt)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*WriteAt)(int fd, const void* buffer, size_t count, off_t offset);
  // Writes `count` runs of bytes one after another from a file offset, without moving the
  // descriptor's own (pwritev): a thread other than the file's owner can write a long stretch
  // gathered from many places in one call (null: never; the owner writes everything).
  ssize_t (*WriteRunsAt)(int fd, const struct iovec* parts, int count, off_t offset);
  // Writes everything of the file system that holds fd to the disk and waits (syncfs; null:
  // never). One call makes a whole group of outputs durable with one journal commit, where a
  // sync of each would wait for a commit and a flush of the disk's cache each.
  int (*SyncFileSystem)(int fd);
};
FileSystemCalls PosixFileSystemCalls();
// RenameNoReplace where the file system lacks RENAME_NOREPLACE: link from to to (which fails
// with EEXIST when to exists), then unlink from.
int RenameByLink(const char* from, const char* to);
// RenameNoReplace through `tryNoReplace` (renameat2 with RENAME_NOREPLACE for the POSIX calls),
// and by RenameByLink where that says the file system lacks it (EINVAL, ENOSYS).
int RenameNoReplaceBy(int (*tryNoReplace)(const char* from, const char* to), const char* from,
                      const char* to);
// A file that its owner has created and holds open under a name: an output pending under a
// temporary name, which its owner keeps locked from its creation to its rename. A Cfile
// opened with Replace on exactly that name writes into the owner's descriptor: the file is
// neither made anew nor closed by the Cfile, so the file written is the one the owner holds.
// Lent until WithdrawOpenFile(name); the owner closes the descriptor after that.
// writeback false: the file is scratch, read back and removed by its owner, and never handed
// to the disk's writeback while it is written.
void LendOpenFile(const char* name, int fd, bool writeback = true);
void WithdrawOpenFile(const char* name);
// The calls every Cfile uses from now on (the POSIX ones until replaced).
const FileSystemCalls& CurrentFileSystemCalls();
void SetFileSystemCalls(const FileSystemCalls& calls);

class Cfile : public NonAbstractObject {
public:
  // The two ways the system opens files (open flags, as StartUp takes them):
  // read an existing file; it is opened read-only, so a read-only file can be read.
  // Only a regular file is opened: the name is opened without blocking (a named pipe with
  // no writer, a device) and anything else is refused at once (errno EINVAL for a pipe,
  // device or socket, EISDIR for a folder), reported like a failed open and then, as the
  // last report, with the originator "Cfile::Cfile\nNot a regular file".
  static constexpr int ReadExisting = O_RDONLY;
  // read and write an existing file (nothing in the system needs it; kept for callers
  // that update a file in place).
  static constexpr int ReadWriteExisting = O_RDWR;
  // replace: any file of that name is unlinked (never a directory), then a new empty one is
  // created with mode 0666 less the umask (a name lent by LendOpenFile: its owner's file). O_EXCL without
  // O_CREAT is what asks StartUp for the removal; the creation keeps O_EXCL, so it never follows a link
  // planted meanwhile.
  static constexpr int Replace = O_RDWR | O_EXCL;

  explicit Cfile(const char* n);  // StartUp(n, ReadExisting)
  Cfile(const char* n, int m);    // StartUp(n, m)
  // A view of a regular file that the caller holds open as fd, for a file that has no name to
  // open (memory, a descriptor handed over by another program): it keeps a duplicate of fd (the
  // caller may close its own) and reads and writes at a position of its own, so the descriptor's
  // offset neither matters nor moves. Read or written as fd's access allows; NewFile when the
  // file is empty. `name` stands for the file in reports only: nothing is opened or removed by
  // it (Delete does nothing). Anything but a regular file is refused as by name.
  Cfile(int fd, const char* name);
  ~Cfile() override;  // closes; removes the file if Delete was called

  Cfile(const Cfile&) = delete;
  Cfile& operator=(const Cfile&) = delete;

  virtual void Rewind();
  // The value GetPosition gives when the seek fails, and Length after a failed open.
  static constexpr FileOffset NoPosition = ~FileOffset(0);

  virtual FileOffset GetPosition();        // NoPosition when the seek fails
  virtual void SetPosition(FileOffset p);  // from the start of the file
  // A new block of l bytes (GetMemory) filled by Get(buffer, l); the caller frees it.
  virtual void* Get(ushort l);
  // Reads l bytes at the current position; a short read keeps the bytes it got.
  virtual void Get(void* p, ushort l);
  // Writes l bytes at the current position; Length grows to the new position if beyond.
  virtual void Put(const void* p, ushort l);
  // Get and Put of any length: one transfer however large the block, so that a caller with
  // a large block needs no pieces of at most 0xFFFF bytes (Get and Put are these with the
  // count widened).
  void GetBlock(void* p, FileOffset l);
  void PutBlock(const void* p, FileOffset l);
  virtual void Delete();  // mark the file for removal at destruction

  void StartUp(const char* fn, int m);
  // The part of FileName after the last '/', '\\' or ':' (all of it when there is none).
  // A new string; the caller releases it with FreeMemory.
  char* GetName();
  // FileName up to and including the last '/', '\\' or ':'; "" when there is none.
  // A new string; the caller releases it with FreeMemory.
  char* GetPath();

  char* FileName;     // owned copy of the name given to the constructor
  FileOffset Length;  // length as known: end at opening, raised by Put, never lowered
  char NewFile;       // 1 if the file was empty when opened (derived classes: headers due)
  int Descriptor;     // -1 after a failed open
  char DelF;          // 1 once Delete was called

private:
  // Where the descriptor's offset is, as the last seek, read or write left it, so that
  // GetPosition and Put need no seek and a SetPosition to where the file is makes none.
  // Not known (after a failed seek or open) until a seek succeeds again.
  FileOffset DescriptorOffset;
  bool DescriptorOffsetKnown;
  FileOffset WritebackMark;  // the file up to here has been handed to the disk's writeback
  bool Borrowed;             // Descriptor is lent by its owner (LendOpenFile), not closed here
  bool Writeback = true;     // long writes are handed to the disk's writeback as they go
  bool Viewed = false;       // a view of a descriptor (Cfile(int, const char*)): positioned I/O
};

}  // namespace quorel
