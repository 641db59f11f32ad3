#include "general/file.h"

#include "general/cerror.h"
#include "general/cmemory.h"
#include "general/creason.h"
#include "leftovers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace quorel {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Every test works in a fresh directory of its own, removed afterwards.
class CfileTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorel-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    testkit::Leftovers::Folder(dir);
    ErrorNumber = -1;
  }
  void TearDown() override {
    SetFileSystemCalls(PosixFileSystemCalls());
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, ignored);
    fs::remove_all(dir, ignored);
    if (!dir.empty()) testkit::Leftovers::ForgetFolder(dir);
    ErrorNumber = -1;
  }
  std::string PathOf(const std::string& name) const { return (dir / name).string(); }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Owned(char* s) {  // takes a new string from the file object
    std::string out = s ? s : "<null>";
    FreeMemory(s);
    return out;
  }

  fs::path dir;
};

const Bytes Five = {1, 2, 3, 4, 5};

TEST_F(CfileTest, OpeningAnExistingFileFindsItsLengthAndStartsAtZero) {
  for (const Bytes& content : {Bytes{}, Five}) {
    const std::string path = Write("a.wav", content);
    Cfile f(path.c_str());
    EXPECT_EQ(ErrorNumber, -1);
    EXPECT_EQ(f.Length, content.size());
    EXPECT_EQ(f.NewFile, content.empty() ? 1 : 0);
    EXPECT_EQ(f.DelF, 0);
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_STREQ(f.FileName, path.c_str());
  }
}

TEST_F(CfileTest, ReplaceGivesAnEmptyNewFileWhetherOrNotOneExisted) {
  const std::string existing = Write("old.csf", Five);
  for (const std::string& path : {existing, PathOf("new.csf")}) {
    {
      Cfile f(path.c_str(), Cfile::Replace);
      EXPECT_EQ(ErrorNumber, -1) << ErrorOriginator;
      EXPECT_EQ(f.NewFile, 1);
      EXPECT_EQ(f.Length, 0u);
      EXPECT_EQ(Read(path).size(), 0u);
      f.Put("xy", 2);
    }
    EXPECT_EQ(Read(path), (Bytes{'x', 'y'}));
  }
}

TEST_F(CfileTest, ReplaceNeverTouchesADirectoryOrTheTargetOfALink) {
  const std::string target = Write("target.wav", Five);
  const std::string link = PathOf("link.wav");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  {
    Cfile f(link.c_str(), Cfile::Replace);
    EXPECT_EQ(ErrorNumber, -1);
    f.Put("z", 1);
  }
  EXPECT_EQ(Read(target), Five);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(Read(link), Bytes{'z'});

  const std::string directory = PathOf("sounds");
  fs::create_directory(directory);
  { Cfile f(directory.c_str(), Cfile::Replace); }
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_TRUE(fs::is_directory(directory));
}

TEST_F(CfileTest, PutRaisesLengthOnlyWhenItEndsBeyondIt) {
  const std::string path = Write("a.wav", Five);
  Cfile f(path.c_str(), Cfile::ReadWriteExisting);
  f.SetPosition(1);
  f.Put("ab", 2);
  EXPECT_EQ(f.Length, 5u);
  EXPECT_EQ(f.GetPosition(), 3u);
  f.SetPosition(4);
  f.Put("cde", 3);
  EXPECT_EQ(f.Length, 7u);
  EXPECT_EQ(ErrorNumber, -1);
  EXPECT_EQ(Read(path), (Bytes{1, 'a', 'b', 4, 'c', 'd', 'e'}));
}

TEST_F(CfileTest, ReadsBlocksAtThePosition) {
  const std::string path = Write("a.wav", Five);
  Cfile f(path.c_str());
  f.SetPosition(2);
  auto* block = static_cast<unsigned char*>(f.Get(3));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Bytes(block, block + 3), (Bytes{3, 4, 5}));
  FreeMemory(block);
  f.Rewind();
  unsigned char two[2];
  f.Get(two, 2);
  EXPECT_EQ(Bytes(two, two + 2), (Bytes{1, 2}));
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CfileTest, AShortReadKeepsWhatItGotAndRecordsWhereItFailed) {
  // A long name: the text must hold all of it.
  const std::string path = Write(std::string(200, 'n') + ".wav", Five);
  Cfile f(path.c_str());
  Bytes buffer(8, 0xAA);
  f.Get(buffer.data(), 8);
  EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 5, 0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_EQ(std::string(ErrorOriginator), "Cfile::Get reading 8 bytes\nfrom " + path + " position 5");
  EXPECT_EQ(f.GetPosition(), 5u);
}

struct NameCase {
  std::string fileName;
  std::string name;
  std::string path;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << '"'
       << (c.fileName.size() > 40
               ? c.fileName.substr(0, 12) + "..." + c.fileName.substr(c.fileName.size() - 12)
               : c.fileName)
       << '"';
}

class CfileNames : public CfileTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CfileNames, SplitAtTheLastSeparator) {
  const NameCase& c = GetParam();
  Cfile f(c.fileName.c_str());  // need not exist: only the name is looked at
  EXPECT_EQ(Owned(f.GetName()), c.name);
  EXPECT_EQ(Owned(f.GetPath()), c.path);
}

const std::string LongDirectory = "/" + std::string(300, 'd') + "/";

INSTANTIATE_TEST_SUITE_P(FileNames, CfileNames,
                         ::testing::Values(NameCase{"C:\\SOUND\\A.WAV", "A.WAV", "C:\\SOUND\\"},
                                           NameCase{"C:A.WAV", "A.WAV", "C:"}, NameCase{"A.WAV", "A.WAV", ""},
                                           NameCase{"/home/ann/ding.wav", "ding.wav", "/home/ann/"},
                                           NameCase{"sounds/", "", "sounds/"},
                                           NameCase{"a\\b/c:d.wav", "d.wav", "a\\b/c:"}, NameCase{"", "", ""},
                                           NameCase{LongDirectory + "x.csf", "x.csf", LongDirectory}));

TEST_F(CfileTest, DeleteRemovesTheFileWhenTheObjectGoes) {
  const std::string marked = Write("marked.wav", Five);
  const std::string kept = Write("kept.wav", Five);
  {
    Cfile f(marked.c_str());
    f.Delete();
    EXPECT_EQ(f.DelF, 1);
    EXPECT_TRUE(fs::exists(marked));  // nothing happens before destruction
  }
  { Cfile f(kept.c_str()); }
  EXPECT_FALSE(fs::exists(marked));
  EXPECT_EQ(Read(kept), Five);
}

// Only regular files are read: a named pipe (whose ordinary open blocks until a writer
// comes), a device and a folder are refused at once, the reason the last report.
TEST_F(CfileTest, ReadingRefusesAnythingButARegularFileWithoutBlocking) {
  const std::string pipe = PathOf("pipe.wav"), folder = PathOf("folder.wav");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(folder);
  struct Case {
    std::string path;
    int reason;
  };
  for (const Case& c : {Case{pipe, EINVAL}, Case{"/dev/null", EINVAL}, Case{folder, EISDIR}}) {
    SCOPED_TRACE(c.path);
    ErrorNumber = -1;
    Cfile f(c.path.c_str());
    EXPECT_EQ(errno, c.reason);
    EXPECT_EQ(f.Descriptor, -1);
    EXPECT_EQ(ErrorNumber, 1);
    EXPECT_STREQ(ErrorOriginator, "Cfile::Cfile\nNot a regular file");
  }
  ErrorNumber = -1;
}

// A view of a descriptor reads and writes at its own position: the caller's offset neither
// decides where it reads nor moves, the caller may close its descriptor at once, and the name
// only stands for the file (Delete removes nothing by it). Anything but a regular file is refused.
TEST_F(CfileTest, AViewOfADescriptorKeepsItsOwnPositionAndRemovesNothing) {
  const std::string path = Write("viewed.csf", Five);
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
  {
    Cfile view(fd, path.c_str());
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(ErrorNumber, -1);
    EXPECT_EQ(view.Length, Five.size());
    EXPECT_EQ(view.NewFile, 0);
    unsigned char got[2] = {};
    view.SetPosition(1);
    view.Get(got, 2);
    EXPECT_EQ(Bytes(got, got + 2), (Bytes{2, 3}));
    const unsigned char more[] = {9, 8};
    view.SetPosition(4);
    view.Put(more, 2);
    EXPECT_EQ(view.Length, 6u);
    EXPECT_EQ(view.GetPosition(), 6u);
    EXPECT_EQ(ErrorNumber, -1);
    view.Delete();
  }
  EXPECT_EQ(Read(path), (Bytes{1, 2, 3, 4, 9, 8}));

  // The caller's descriptor stays where it stood while the view works through a duplicate.
  const int held = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::lseek(held, 5, SEEK_SET), 5);
  {
    Cfile view(held, "held");
    unsigned char first = 0;
    view.Get(&first, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(::lseek(held, 0, SEEK_CUR), 5);
  }
  ::close(held);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  struct Case {
    int fd;
    const char* lastReport;
  };
  for (const Case& c :
       {Case{ends[0], "Cfile::Cfile\nNot a regular file"}, Case{-1, "Cfile::Cfile - fopen failed"}}) {
    SCOPED_TRACE(c.fd);
    ErrorNumber = -1;
    Cfile view(c.fd, "refused");
    EXPECT_EQ(view.Descriptor, -1);
    EXPECT_EQ(ErrorNumber, 1);
    EXPECT_STREQ(ErrorOriginator, c.lastReport);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  ErrorNumber = -1;
}

// Lengths and positions beyond 4 GiB are kept whole (a sparse file: no disk space is used).
TEST_F(CfileTest, LengthsAndPositionsBeyondFourGibibytesAreKeptWhole) {
  const std::string path = Write("huge.wav", Five);
  const FileOffset size = 5000000044ull;
  ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0);
  Cfile f(path.c_str());
  ASSERT_EQ(ErrorNumber, -1);
  EXPECT_EQ(f.Length, size);
  f.SetPosition(size - 2);
  EXPECT_EQ(f.GetPosition(), size - 2);
  byte tail[2] = {1, 1};
  f.Get(tail, 2);
  EXPECT_EQ(ErrorNumber, -1);
  EXPECT_EQ(tail[0], 0);
  EXPECT_EQ(f.GetPosition(), size);
}

// The rename that never replaces, and its fallback by a hard link: a name that exists is
// kept with its contents and the source stays; a free name receives the file.
TEST_F(CfileTest, TheNoReplaceRenameKeepsAnExistingFile) {
  for (auto rename : {PosixFileSystemCalls().RenameNoReplace, &RenameByLink}) {
    const std::string from = Write("from.part", Five), taken = Write("taken.csf", {7}),
                      free = PathOf("free.csf");
    errno = 0;
    EXPECT_EQ(rename(from.c_str(), taken.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(taken), Bytes{7});
    EXPECT_EQ(Read(from), Five);
    EXPECT_EQ(rename(from.c_str(), free.c_str()), 0);
    EXPECT_EQ(Read(free), Five);
    EXPECT_FALSE(fs::exists(from));
    fs::remove(free);
    fs::remove(taken);
  }
}

// Where the file system has no RENAME_NOREPLACE (EINVAL, ENOSYS), the rename is made by a hard
// link; any other refusal is the rename's failure, with nothing moved.
TEST_F(CfileTest, TheNoReplaceRenameFallsBackToALinkOnlyWhereTheFileSystemLacksIt) {
  struct Case {
    int refusal;
    bool moved;
  };
  static int refusal = 0;
  for (const Case c : {Case{EINVAL, true}, Case{ENOSYS, true}, Case{EXDEV, false}, Case{EPERM, false}}) {
    SCOPED_TRACE(std::strerror(c.refusal));
    refusal = c.refusal;
    const std::string from = Write("from.part", Five), to = PathOf("to.csf");
    const auto refuse = [](const char*, const char*) { return errno = refusal, -1; };
    EXPECT_EQ(RenameNoReplaceBy(refuse, from.c_str(), to.c_str()), c.moved ? 0 : -1);
    if (!c.moved) EXPECT_EQ(errno, c.refusal);
    EXPECT_EQ(fs::exists(from), !c.moved);
    EXPECT_EQ(fs::exists(to), c.moved);
    if (c.moved) EXPECT_EQ(Read(to), Five);
    fs::remove(from);
    fs::remove(to);
  }
  // The fallback never replaces a file either.
  refusal = EINVAL;
  const std::string from = Write("from.part", Five), taken = Write("taken.csf", {7});
  EXPECT_EQ(RenameNoReplaceBy([](const char*, const char*) { return errno = refusal, -1; }, from.c_str(),
                              taken.c_str()),
            -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read(taken), Bytes{7});
}

TEST_F(CfileTest, AMissingFileLeavesItsLastReportAndFailsEveryLaterOperation) {
  const std::string path = PathOf("missing.wav");
  const ushort errorsBefore = Errors;
  auto f = std::make_unique<Cfile>(path.c_str());
  // fopen, fseek, GetPosition and Rewind each report; Rewind's is the last.
  EXPECT_EQ(Errors, errorsBefore + 4);
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_STREQ(ErrorOriginator, "Cfile::Rewind");
  EXPECT_EQ(f->Descriptor, -1);
  EXPECT_EQ(f->NewFile, 0);
  EXPECT_EQ(f->Length, Cfile::NoPosition);
  EXPECT_EQ(f->GetPosition(), Cfile::NoPosition);
  EXPECT_STREQ(ErrorOriginator, "CFile::GetPosition");
  f->SetPosition(3);
  EXPECT_STREQ(ErrorOriginator, "Cfile::SetPosition");
  f.reset();
  EXPECT_STREQ(ErrorOriginator, "Cfile::~Cfile");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(CfileTest, AReadOnlyFileCanBeReadAndIsNeverChanged) {
  const std::string path = Write("locked.wav", Five);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  {
    Cfile f(path.c_str());
    EXPECT_EQ(ErrorNumber, -1);
    EXPECT_EQ(f.Length, 5u);
    unsigned char got[5];
    f.Get(got, 5);
    EXPECT_EQ(Bytes(got, got + 5), Five);
    EXPECT_EQ(ErrorNumber, -1);
    // Even where permissions do not stop it (as root), a reader cannot write.
    f.Rewind();
    f.Put("x", 1);
    EXPECT_EQ(ErrorNumber, 1);
    EXPECT_STREQ(ErrorOriginator, "Cfile::Put)");
  }
  EXPECT_EQ(Read(path), Five);
}

TEST_F(CfileTest, ACreatedFileIsReadableAndWritableForAllLessTheUmask) {
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0), mode_t(0277)}) {
    const mode_t previous = umask(mask);
    const std::string path = PathOf("out" + std::to_string(mask) + ".wav");
    { Cfile f(path.c_str(), Cfile::Replace); }
    umask(previous);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

// Records the calls Cfile makes, passing each to the real one unless a test says otherwise.
struct CallLog {
  std::vector<std::string> calls;
  std::vector<int> openFlags;
  ssize_t writeResult = -2;  // -2: write for real; else write nothing and return this
  size_t writeAtMost = 0;    // when nonzero: the disk takes this many bytes in all, then ENOSPC
  size_t written = 0;        // bytes the disk took so far
  size_t readAtMost = 0;     // when nonzero: read at most this many bytes (a short read)
  int closeResult = 0;       // when -1: close for real, then report failure
  int interrupts = 0;        // reads and writes that a signal interrupts (EINTR) before the real one
  int reads = 0;             // read and write calls made (interrupted ones included)
  int writes = 0;
  int seeks = 0;  // seek calls made
};
CallLog Log;

FileSystemCalls LoggingCalls() {
  FileSystemCalls calls = PosixFileSystemCalls();
  calls.Open = [](const char* path, int flags, mode_t mode) {
    Log.calls.push_back("open");
    Log.openFlags.push_back(flags);
    return PosixFileSystemCalls().Open(path, flags, mode);
  };
  calls.Unlink = [](const char* path) {
    Log.calls.push_back("unlink");
    return PosixFileSystemCalls().Unlink(path);
  };
  calls.Read = [](int fd, void* buffer, size_t count) -> ssize_t {
    ++Log.reads;
    if (Log.interrupts > 0) {
      --Log.interrupts;
      errno = EINTR;
      return -1;
    }
    if (Log.readAtMost && count > Log.readAtMost) count = Log.readAtMost;
    return PosixFileSystemCalls().Read(fd, buffer, count);
  };
  calls.Write = [](int fd, const void* buffer, size_t count) -> ssize_t {
    ++Log.writes;
    if (Log.interrupts > 0) {
      --Log.interrupts;
      errno = EINTR;
      return -1;
    }
    if (Log.writeResult != -2) {
      errno = ENOSPC;
      return Log.writeResult;
    }
    if (Log.writeAtMost) {
      const size_t space = Log.writeAtMost - Log.written;
      if (space == 0) {
        errno = ENOSPC;
        return ssize_t(-1);
      }
      if (count > space) count = space;
      Log.written += count;
    }
    return PosixFileSystemCalls().Write(fd, buffer, count);
  };
  calls.Seek = [](int fd, off_t offset, int whence) {
    ++Log.seeks;
    return PosixFileSystemCalls().Seek(fd, offset, whence);
  };
  calls.Close = [](int fd) {
    const int result = PosixFileSystemCalls().Close(fd);
    return Log.closeResult == -1 ? -1 : result;
  };
  return calls;
}

class CfileSeam : public CfileTest {
protected:
  void SetUp() override {
    CfileTest::SetUp();
    Log = CallLog();
    SetFileSystemCalls(LoggingCalls());
  }
};

TEST_F(CfileSeam, ReadingOpensReadOnlyAndReplacingUnlinksThenCreatesExclusively) {
  const std::string path = Write("a.wav", Five);
  { Cfile f(path.c_str()); }
  ASSERT_EQ(Log.calls, std::vector<std::string>{"open"});
  EXPECT_EQ(Log.openFlags[0] & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(Log.openFlags[0] & (O_CREAT | O_TRUNC | O_EXCL), 0);

  Log = CallLog();
  { Cfile f(path.c_str(), Cfile::Replace); }
  ASSERT_EQ(Log.calls, (std::vector<std::string>{"unlink", "open"}));
  EXPECT_EQ(Log.openFlags[0] & O_ACCMODE, O_RDWR);
  EXPECT_EQ(Log.openFlags[0] & (O_CREAT | O_EXCL), O_CREAT | O_EXCL);
}

TEST_F(CfileSeam, AFailedWriteIsRecordedAndLeavesLengthWhereThePositionIs) {
  Cfile f(PathOf("out.csf").c_str(), Cfile::Replace);
  f.Put("abcd", 4);
  ASSERT_EQ(ErrorNumber, -1);
  Log.writeResult = -1;
  f.Put("efgh", 4);
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_STREQ(ErrorOriginator, "Cfile::Put)");
  EXPECT_EQ(f.Length, 4u);
  EXPECT_EQ(f.GetPosition(), 4u);
}

TEST_F(CfileSeam, AFullDiskWritesPartOfABlockAndRecordsIt) {
  const std::string path = PathOf("out.csf");
  {
    Cfile f(path.c_str(), Cfile::Replace);
    Log.writeAtMost = 3;
    f.Put("abcdef", 6);
    EXPECT_EQ(errno, ENOSPC);  // the write after the short one says why
    EXPECT_EQ(ErrorNumber, 1);
    EXPECT_STREQ(ErrorOriginator, "Cfile::Put)");
    EXPECT_EQ(f.Length, 3u);  // what really reached the file
  }
  EXPECT_EQ(Read(path), (Bytes{'a', 'b', 'c'}));
}

// A write that takes nothing (returns 0) ends the write at once and is its own reason, never
// the errno an earlier call left behind.
TEST_F(CfileSeam, AWriteThatTakesNothingFailsWithItsOwnReason) {
  Cfile f(PathOf("out.csf").c_str(), Cfile::Replace);
  Log.writeResult = 0;  // with errno left at ENOSPC by the seam: stale, not this write's
  const int writesBefore = Log.writes;
  f.Put("abcd", 4);
  EXPECT_EQ(Log.writes - writesBefore, 1);
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_STREQ(ErrorOriginator, "Cfile::Put)");
  const FailureReason reason = PendingFailure();
  EXPECT_EQ(reason.cause, FailureCause::CannotWrite);
  EXPECT_EQ(reason.part, FailurePart::NothingWritten);
  EXPECT_EQ(reason.err, 0);
  EXPECT_EQ(f.Length, 0u);
}

// A signal that interrupts a read or a write before it moved any byte is no failure: the
// call is made again.
TEST_F(CfileSeam, AnInterruptedReadOrWriteIsRetried) {
  const std::string path = PathOf("out.csf");
  {
    Cfile f(path.c_str(), Cfile::Replace);
    Log.interrupts = 2;
    f.Put("abcdef", 6);
    EXPECT_EQ(Log.interrupts, 0);
    EXPECT_EQ(ErrorNumber, -1);
    EXPECT_EQ(f.Length, 6u);
  }
  EXPECT_EQ(Read(path), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
  Cfile f(path.c_str());
  Log.interrupts = 2;
  unsigned char got[6] = {};
  f.Get(got, 6);
  EXPECT_EQ(Log.interrupts, 0);
  EXPECT_EQ(ErrorNumber, -1);
  EXPECT_EQ(Bytes(got, got + 6), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST_F(CfileSeam, AShortReadInsideTheFileIsRecordedAtItsPosition) {
  const std::string path = Write("a.wav", Five);
  Cfile f(path.c_str());
  Log.readAtMost = 3;
  unsigned char got[4] = {0, 0, 0, 0xEE};
  f.Get(got, 4);
  EXPECT_EQ(Bytes(got, got + 4), (Bytes{1, 2, 3, 0xEE}));
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_EQ(std::string(ErrorOriginator), "Cfile::Get reading 4 bytes\nfrom " + path + " position 3");
}

// Where the file is, as GetPosition gives it and as the descriptor really is.
void ExpectAt(Cfile& f, FileOffset at) {
  EXPECT_EQ(f.GetPosition(), at);
  EXPECT_EQ(::lseek(f.Descriptor, 0, SEEK_CUR), off_t(at));  // outside the seam: not counted
}

// The position is followed through every read, write and seek, whole, short, interrupted or
// failed, so asking for it, writing, and moving to where the file already is need no seek.
TEST_F(CfileSeam, ThePositionIsKeptWithoutSeekingThroughShortInterruptedAndFailedTransfers) {
  const std::string path = PathOf("out.csf");
  {
    Cfile f(path.c_str(), Cfile::Replace);
    Log.seeks = 0;
    f.Put("abcdef", 6);
    ExpectAt(f, 6);
    Log.interrupts = 1;
    f.Put("gh", 2);
    ExpectAt(f, 8);
    f.SetPosition(8);
    EXPECT_EQ(Log.seeks, 0);
    f.SetPosition(2);
    f.Put("XY", 2);
    ExpectAt(f, 4);
    EXPECT_EQ(f.Length, 8u);
    EXPECT_EQ(Log.seeks, 1);
    EXPECT_EQ(ErrorNumber, -1);

    f.SetPosition(8);
    Log.seeks = 0;
    Log.writeResult = -1;  // refused: nothing moves
    f.Put("ij", 2);
    ExpectAt(f, 8);
    Log.writeResult = -2;
    Log.writeAtMost = 3;  // the disk takes three bytes of five
    f.Put("klmno", 5);
    ExpectAt(f, 11);
    EXPECT_EQ(f.Length, 11u);
    EXPECT_EQ(Log.seeks, 0);
  }
  EXPECT_EQ(Read(path), (Bytes{'a', 'b', 'X', 'Y', 'e', 'f', 'g', 'h', 'k', 'l', 'm'}));

  ErrorNumber = -1;
  Log = CallLog();
  Cfile f(path.c_str());
  Log.seeks = 0;
  unsigned char got[8] = {};
  Log.interrupts = 1;
  f.Get(got, 2);
  ExpectAt(f, 2);
  Log.readAtMost = 3;  // a short read
  f.Get(got, 4);
  EXPECT_EQ(std::string(ErrorOriginator), "Cfile::Get reading 4 bytes\nfrom " + path + " position 5");
  ExpectAt(f, 5);
  Log.readAtMost = 0;
  f.Get(got, 8);  // the end of the file
  ExpectAt(f, 11);
  EXPECT_EQ(Log.seeks, 0);
  f.Rewind();
  f.Get(got, 1);
  ExpectAt(f, 1);
  EXPECT_EQ(Log.seeks, 1);
}

// After a seek the system refused, the position is asked of the system again.
TEST_F(CfileSeam, AfterAFailedSeekThePositionIsTheSystems) {
  const std::string path = Write("a.wav", Five);
  Cfile f(path.c_str());
  unsigned char got[2];
  f.Get(got, 2);
  Log.seeks = 0;
  f.SetPosition(FileOffset(1) << 63);  // beyond any offset the system takes
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_STREQ(ErrorOriginator, "Cfile::SetPosition");
  EXPECT_EQ(Log.seeks, 1);
  ExpectAt(f, 2);
  EXPECT_EQ(Log.seeks, 2);
  f.SetPosition(FileOffset(1) << 63);
  f.SetPosition(2);  // where the file is, but not known to be
  EXPECT_EQ(Log.seeks, 4);
  f.Get(got, 2);
  EXPECT_EQ(Bytes(got, got + 2), (Bytes{3, 4}));
}

// A block of any size is one read or one write, and a short read of it says its whole length.
TEST_F(CfileSeam, ALargeBlockIsOneTransfer) {
  constexpr FileOffset size = 200000;
  Bytes data(size);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + i / 256);
  const std::string path = PathOf("large.wav");
  {
    Cfile f(path.c_str(), Cfile::Replace);
    f.PutBlock(data.data(), size);
    EXPECT_EQ(Log.writes, 1);
    EXPECT_EQ(f.Length, size);
    ExpectAt(f, size);
  }
  EXPECT_EQ(Read(path), data);
  Cfile f(path.c_str());
  Bytes got(size + 1, 0);
  f.GetBlock(got.data(), size);
  EXPECT_EQ(Log.reads, 1);
  EXPECT_EQ(Bytes(got.begin(), got.end() - 1), data);
  EXPECT_EQ(ErrorNumber, -1);
  f.SetPosition(1);
  f.GetBlock(got.data(), size);
  EXPECT_EQ(std::string(ErrorOriginator), "Cfile::Get reading " + std::to_string(size) + " bytes\nfrom " +
                                              path + " position " + std::to_string(size));
}

TEST_F(CfileSeam, AFailedCloseIsRecorded) {
  const std::string path = Write("a.wav", Five);
  {
    Cfile f(path.c_str());
    Log.closeResult = -1;
  }
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_STREQ(ErrorOriginator, "Cfile::~Cfile");
}

}  // namespace

}  // namespace quorel
