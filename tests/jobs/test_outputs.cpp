// Outputs are complete or absent: failed writes, failed flushes, abandoned jobs and
// interrupted processes never leave a partial output, a temporary file, or a damaged
// previous output.
#include "general/cerror.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "general/file.h"
#include "job_fixture.h"
#include "jobs/pendingoutput.h"
#include "sound/sound_file_buffers.h"
#include "engine/wavcmp.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorel {

namespace {

std::string Originator() { return ErrorOriginator ? ErrorOriginator : ""; }

bool IsTempName(const char* path) {
  const size_t n = std::strlen(path);
  return n > 5 && std::strcmp(path + n - 5, ".part") == 0;
}

// Faults injected through the file layer's system calls, only on temporary outputs.
struct Faults {
  int writesBeforeFailure = -1;  // -1: writes succeed
  bool failSync = false;
  bool failRename = false;
  int collisions = 0;  // creations of temporary outputs refused with EEXIST first
  std::set<int> tempDescriptors;
  int writesSeen = 0;                   // writes to temporary outputs so far
  std::vector<std::string> triedNames;  // temporary names the job tried to create
  std::set<int> folderDescriptors;
  std::string watchedOutput;      // for the folder syncs: this output's state
  std::vector<bool> folderSyncs;  // one per sync of a folder: whether watchedOutput existed
};
Faults faults;
const FileSystemCalls Posix = PosixFileSystemCalls();

int FaultyOpen(const char* path, int flags, mode_t mode) {
  if (IsTempName(path) && (flags & O_CREAT)) {
    faults.triedNames.push_back(path);
    if (faults.collisions > 0) {
      --faults.collisions;
      errno = EEXIST;
      return -1;
    }
  }
  const int fd = Posix.Open(path, flags, mode);
  if (fd != -1 && IsTempName(path)) faults.tempDescriptors.insert(fd);
  if (fd != -1 && (flags & O_DIRECTORY)) faults.folderDescriptors.insert(fd);
  return fd;
}
// Counts a write into a temporary; true (errno ENOSPC) when it is the one that fails.
bool WriteFails(int fd) {
  if (!faults.tempDescriptors.count(fd)) return false;
  ++faults.writesSeen;
  if (faults.writesBeforeFailure < 0) return false;
  if (faults.writesBeforeFailure == 0) {
    errno = ENOSPC;
    return true;
  }
  --faults.writesBeforeFailure;
  return false;
}
ssize_t FaultyWrite(int fd, const void* buffer, size_t count) {
  return WriteFails(fd) ? -1 : Posix.Write(fd, buffer, count);
}
ssize_t FaultyWriteRunsAt(int fd, const struct iovec* parts, int count, off_t offset) {
  return WriteFails(fd) ? -1 : Posix.WriteRunsAt(fd, parts, count, offset);
}
int FaultyClose(int fd) {
  faults.tempDescriptors.erase(fd);
  faults.folderDescriptors.erase(fd);
  return Posix.Close(fd);
}
int FaultySync(int fd) {
  if (faults.folderDescriptors.count(fd))
    faults.folderSyncs.push_back(!faults.watchedOutput.empty() &&
                                 std::filesystem::exists(faults.watchedOutput));
  if (faults.failSync && faults.tempDescriptors.count(fd)) {
    errno = EIO;
    return -1;
  }
  return Posix.Sync(fd);
}
int FaultyRename(const char* from, const char* to) {
  if (faults.failRename) {
    errno = EIO;
    return -1;
  }
  return Posix.Rename(from, to);
}
int FaultyRenameNoReplace(const char* from, const char* to) {
  if (faults.failRename) {
    errno = EIO;
    return -1;
  }
  return Posix.RenameNoReplace(from, to);
}

class ScopedFaults {
public:
  explicit ScopedFaults(const Faults& f) {
    faults = f;
    SetFileSystemCalls({FaultyOpen, Posix.Read, FaultyWrite, Posix.Seek, FaultyClose, Posix.Unlink,
                        FaultyRename, FaultySync, Posix.StartWriteback, FaultyRenameNoReplace,
                        Posix.WaitWriteback, Posix.ReadAt, Posix.WriteAt, FaultyWriteRunsAt,
                        Posix.SyncFileSystem});
  }
  ~ScopedFaults() {
    SetFileSystemCalls(Posix);
    faults = Faults();
  }
};

const std::vector<byte> Previous = {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};

// Input "song.wav" (compress) or "song.csf" (decompress), and a previous output of the
// job's output name. Returns the input's name.
std::string OutputSafetyPrepare(const TempFolder& at, uchar job) {
  const std::string wave = at / "song.wav";
  // Large enough that either output, which goes out in writes of CWriteBehind::BufferBytes,
  // takes several.
  WriteMonoWave(wave, 8 * CWriteBehind::BufferBytes);
  if (job == JobDecompress) {
    CompressFile(wave);
    std::filesystem::remove(wave);
    WriteFile(wave, Previous);
    return at / "song.csf";
  }
  WriteFile(at / "song.csf", Previous);
  return wave;
}

class OutputSafety : public JobTest {
protected:
  std::string Prepare(uchar job) { return OutputSafetyPrepare(folder, job); }
  static std::string Prepare(const TempFolder& at, uchar job) { return OutputSafetyPrepare(at, job); }

  static std::string OutputOf(const TempFolder& at, uchar job) {
    return at / (job == JobCompress ? "song.csf" : "song.wav");
  }
  static void ExpectOnlyInputAndPrevious(const TempFolder& at, uchar job, const std::string& input,
                                         const std::vector<byte>& inputBytes) {
    EXPECT_EQ(at.Entries(), (std::vector<std::string>{"song.csf", "song.wav"}));
    EXPECT_EQ(ReadFile(OutputOf(at, job)), Previous);
    EXPECT_EQ(ReadFile(input), inputBytes);
    EXPECT_EQ(PendingOutputCount(), 0);
  }
};

struct Fault {
  std::string what;
  Faults faults;
  int err;  // the errno that the job's reason names
};

// A temporary name that is taken already (another process chose the same random number) is
// no failure: the job tries a fresh name. Once the output has its final name, the folder is
// synced, so that the new name survives a power cut.
TEST_F(OutputSafety, ATakenTemporaryNameIsRetriedAndTheFolderIsSyncedAfterTheRename) {
  const std::string input = Prepare(JobCompress);
  CWorkItem item(input.c_str(), JobCompress);
  ASSERT_EQ(ErrorNumber, -1) << Originator();
  Faults collide;
  collide.collisions = 2;
  collide.watchedOutput = OutputOf(folder, JobCompress);
  ScopedFaults injected(collide);
  std::filesystem::remove(collide.watchedOutput);
  {
    CWorkRecord record(&item);
    RunToEnd(record);
    EXPECT_EQ(ErrorNumber, -1) << Originator();
    EXPECT_EQ(record.PercentDone, 255.0f);
  }
  // Two names refused, then a third one made (and opened again to be written).
  EXPECT_EQ(std::set<std::string>(faults.triedNames.begin(), faults.triedNames.end()).size(), 3u)
      << "each attempt under a fresh name";
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"song.csf", "song.wav"}));
  EXPECT_EQ(faults.folderSyncs, std::vector<bool>{true});
}

// The writes a complete job makes to its temporary output.
int WritesOfAJob(uchar job) {
  TempFolder at;
  const std::string input = OutputSafetyPrepare(at, job);
  CWorkItem item(input.c_str(), job);
  ScopedFaults counting(Faults{});
  CWorkRecord record(&item);
  record.Replace = OutputReplace::Existing;
  RunToEnd(record);
  EXPECT_EQ(ErrorNumber, -1) << Originator();
  return faults.writesSeen;
}

TEST_F(OutputSafety, FailedWriteFlushOrRenameFailsTheJobAndLeavesNothing) {
  for (uchar job : {uchar(JobCompress), uchar(JobDecompress)}) {
    const int writes = WritesOfAJob(job);
    ASSERT_GE(writes, 4);
    Faults firstWrite, middleWrite, lastWrite, flush, rename;
    firstWrite.writesBeforeFailure = 0;
    middleWrite.writesBeforeFailure = writes / 2;
    lastWrite.writesBeforeFailure = writes - 1;  // while the headers are finished
    flush.failSync = true;
    rename.failRename = true;
    const Fault cases[] = {{"first write fails", firstWrite, ENOSPC},
                           {"a write in the middle fails", middleWrite, ENOSPC},
                           {"the last write fails", lastWrite, ENOSPC},
                           {"flush fails", flush, EIO},
                           {"rename fails", rename, EIO}};
    for (const Fault& fault : cases) {
      SCOPED_TRACE(std::string(JobStr[job]) + ": " + fault.what);
      TempFolder here;  // a fresh folder for each case
      const std::string input = Prepare(here, job);
      const std::vector<byte> inputBytes = ReadFile(input);
      CWorkItem item(input.c_str(), job);
      ASSERT_EQ(ErrorNumber, -1) << Originator();
      {
        ScopedFaults injected(fault.faults);
        CWorkRecord record(&item);
        record.Replace = OutputReplace::Existing;  // the previous output was to be replaced
        RunToEnd(record);
        EXPECT_EQ(ErrorNumber, 1) << Originator();
        EXPECT_NE(record.PercentDone, 255.0f);
        ErrorNumber = -1;
        // The first refusal is the reason, whatever failed after it; the record keeps it.
        EXPECT_EQ(record.Failure().cause, FailureCause::CannotWrite);
        EXPECT_EQ(record.Failure().err, fault.err);
      }
      ErrorNumber = -1;  // what destroying the failed output reported
      ExpectOnlyInputAndPrevious(here, job, input, inputBytes);
    }
  }
}

// On several threads the engine makes the next round while the current one is written: a
// write that fails meanwhile fails the job as on one thread, and the round's threads are done
// before the input is closed. Decompressing, the engine's own writer writes the rounds: one of
// its writes fails (the header takes four).
TEST_F(OutputSafety, AJobOnSeveralThreadsThatFailsOnItsOutputLeavesNothing) {
  // More than one round each way at 4 threads (rounds of 4 M samples compressing).
  const std::string wave = folder / "long.wav";
  WriteMonoWave(wave, 4500000);
  for (const uchar job : {uchar(JobCompress), uchar(JobDecompress)}) {
    SCOPED_TRACE(JobStr[job]);
    std::string input = wave;
    if (job == JobDecompress) {
      input = CompressFile(wave);
      std::filesystem::remove(wave);
    }
    const std::vector<byte> inputBytes = ReadFile(input);
    CWorkItem item(input.c_str(), job);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
    Faults fault;
    fault.writesBeforeFailure = job == JobCompress ? 4 : 6;
    {
      ScopedFaults injected(fault);
      CCompressEngine engine;
      engine.SetThreads(4);
      CWorkRecord record(&item, &engine);
      RunToEnd(record);
      EXPECT_EQ(ErrorNumber, 1) << Originator();
      ErrorNumber = -1;
      EXPECT_EQ(record.Failure().cause, FailureCause::CannotWrite);
      EXPECT_EQ(record.Failure().err, ENOSPC);
    }
    ErrorNumber = -1;
    EXPECT_EQ(ReadFile(input), inputBytes);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{job == JobCompress ? "long.wav" : "long.csf"});
  }
}

TEST_F(OutputSafety, AbandonedJobRemovesItsPartialOutputAndKeepsThePrevious) {
  for (uchar job : {uchar(JobCompress), uchar(JobDecompress)}) {
    SCOPED_TRACE(JobStr[job]);
    TempFolder here;
    const std::string input = Prepare(here, job);
    const std::vector<byte> inputBytes = ReadFile(input);
    CWorkItem item(input.c_str(), job);
    {
      CWorkRecord record(&item);
      record.Replace = OutputReplace::Existing;
      while (!record.OFile) ASSERT_EQ(record.Work(), 0);
      ASSERT_EQ(record.Work(), 0);
      ASSERT_EQ(ErrorNumber, -1) << Originator();
      EXPECT_EQ(PendingOutputCount(), 1);
      EXPECT_EQ(ReadFile(OutputOf(here, job)), Previous);
    }  // shutdown in the middle of the job
    EXPECT_EQ(item.Status, StatusStopped);
    ExpectOnlyInputAndPrevious(here, job, input, inputBytes);
  }
}

// Runs a compress job in a child process up to the middle of its compression pass, then
// tells the parent through a pipe and waits there to be signalled.
pid_t StartChildInTheMiddleOfAJob(const std::string& input, void (*prepare)()) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid != 0) {
    close(ready[1]);
    char byteRead;
    if (read(ready[0], &byteRead, 1) != 1) ADD_FAILURE() << "the child did not get ready";
    close(ready[0]);
    return pid;
  }
  close(ready[0]);
  prepare();
  CWorkItem item(input.c_str(), JobCompress);
  CWorkRecord record(&item);
  record.Replace = OutputReplace::Existing;
  while (!record.OFile && ErrorNumber == -1) record.Work();
  record.Work();
  if (ErrorNumber != -1 || PendingOutputCount() != 1) _exit(10);
  // The stop signals wait blocked until sigsuspend takes them: one that came between the
  // ready byte and a plain pause() would be lost where a sanitizer holds signals back until
  // its next intercepted call, and the child would never end.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, &before);
  if (write(ready[1], "r", 1) != 1) _exit(11);
  for (;;) sigsuspend(&before);
}

void RemoveOutputsAndExit(int) {
  RemovePendingOutputs();
  _exit(3);
}

TEST_F(OutputSafety, InterruptedProcessRemovesItsTemporaryOutputFromTheSignalHandler) {
  const std::string input = Prepare(JobCompress);
  const pid_t pid = StartChildInTheMiddleOfAJob(input, [] {
    std::signal(SIGTERM, RemoveOutputsAndExit);
    std::signal(SIGINT, RemoveOutputsAndExit);
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(folder.Entries().size(), 3u) << "the child's temporary output exists";
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"song.csf", "song.wav"}));
  EXPECT_EQ(ReadFile(folder / "song.csf"), Previous);
}

TEST_F(OutputSafety, KilledProcessLeavesTheFinalNameUntouched) {
  const std::string input = Prepare(JobCompress);
  const pid_t pid = StartChildInTheMiddleOfAJob(input, [] {});
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(ReadFile(folder / "song.csf"), Previous);
  // Nothing can remove the temporary file of a killed process; it is hidden and marked.
  for (const std::string& name : folder.Entries())
    if (name != "song.csf" && name != "song.wav") {
      EXPECT_EQ(name.front(), '.');
      EXPECT_TRUE(IsTempName(name.c_str())) << name;
    }
}

}  // namespace

namespace {

// Without Replace, a file at the final name is never replaced: neither one that is there
// when the job starts nor one that appears while it runs (the final rename refuses).
TEST_F(OutputSafety, WithoutReplaceAnOutputThatExistsOrAppearsIsKept) {
  const std::vector<byte> mine = {'m', 'i', 'n', 'e'};
  for (uchar job : {uchar(JobCompress), uchar(JobDecompress)}) {
    for (const bool appears : {false, true}) {
      SCOPED_TRACE(std::string(JobStr[job]) + (appears ? ": appears meanwhile" : ": there at the start"));
      TempFolder here;
      const std::string input = Prepare(here, job);
      const std::vector<byte> inputBytes = ReadFile(input);
      if (appears) std::filesystem::remove(OutputOf(here, job));
      CWorkItem item(input.c_str(), job);
      ASSERT_EQ(ErrorNumber, -1) << Originator();
      {
        CWorkRecord record(&item);
        if (appears) {
          while (!record.OFile && ErrorNumber == -1) record.Work();
          ASSERT_EQ(ErrorNumber, -1) << Originator();
          WriteFile(OutputOf(here, job), mine);
        }
        RunToEnd(record);
        EXPECT_EQ(ErrorNumber, 1);
        EXPECT_EQ(Originator(), OutputExistsText);
        EXPECT_NE(record.PercentDone, 255.0f);
        ErrorNumber = -1;
      }
      ErrorNumber = -1;
      EXPECT_EQ(here.Entries(), (std::vector<std::string>{"song.csf", "song.wav"}));
      EXPECT_EQ(ReadFile(OutputOf(here, job)), appears ? mine : Previous);
      EXPECT_EQ(ReadFile(input), inputBytes);
      EXPECT_EQ(PendingOutputCount(), 0);
    }
  }
}

// The output takes the input's read and write bits (never its execute or special bits),
// its modification time and its group.
TEST_F(OutputSafety, OutputTakesTheInputsPermissionsTimeAndGroup) {
  struct Case {
    mode_t input, output;
  };
  const Case cases[] = {{0600, 0600}, {0640, 0640}, {0664, 0664}, {0444, 0444}, {04755, 0644}};
  const struct timespec past[2] = {{1000000000, 0}, {1200000000, 500}};
  for (uchar job : {uchar(JobCompress), uchar(JobDecompress)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(JobStr[job]) + ": mode " + std::to_string(c.input));
      TempFolder here;
      const std::string input = Prepare(here, job);
      std::filesystem::remove(OutputOf(here, job));
      ASSERT_EQ(::chmod(input.c_str(), c.input), 0);
      ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), past, 0), 0);
      struct stat in;
      ASSERT_EQ(::stat(input.c_str(), &in), 0);
      CWorkItem item(input.c_str(), job);
      ASSERT_EQ(ErrorNumber, -1) << Originator();
      {
        CWorkRecord record(&item);
        RunToEnd(record);
        ASSERT_EQ(ErrorNumber, -1) << Originator();
      }
      struct stat out;
      ASSERT_EQ(::stat(OutputOf(here, job).c_str(), &out), 0);
      EXPECT_EQ(out.st_mode & 07777, c.output);
      EXPECT_EQ(out.st_mtim.tv_sec, past[1].tv_sec);
      EXPECT_EQ(out.st_mtim.tv_nsec, past[1].tv_nsec);
      EXPECT_EQ(out.st_gid, in.st_gid);
    }
  }
}

// A group other than the creator's: taken where the user may set it (always for the
// superuser; otherwise only a group the user is a member of).
TEST_F(OutputSafety, OutputTakesAnotherGroupWhereAllowed) {
  const std::string input = Prepare(JobCompress);
  std::filesystem::remove(folder / "song.csf");
  const gid_t other = ::getegid() + 1;
  const bool allowed = ::chown(input.c_str(), uid_t(-1), other) == 0;
  struct stat in;
  ASSERT_EQ(::stat(input.c_str(), &in), 0);
  CWorkItem item(input.c_str(), JobCompress);
  {
    CWorkRecord record(&item);
    RunToEnd(record);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
  }
  struct stat out;
  ASSERT_EQ(::stat((folder / "song.csf").c_str(), &out), 0);
  EXPECT_EQ(out.st_gid, allowed ? other : ::getegid());
}

// The waits for the disk after a job's last block, as the file layer is asked for them.
struct FlushWait {
  long long offset, count;
};
std::vector<FlushWait> flushWaits;
int RecordingWaitWriteback(int fd, off_t offset, off_t count) {
  flushWaits.push_back({offset, count});
  return Posix.WaitWriteback(fd, offset, count);
}

class FlushWaitsRecorded {
public:
  FlushWaitsRecorded() {
    flushWaits.clear();
    FileSystemCalls calls = Posix;
    calls.WaitWriteback = RecordingWaitWriteback;
    SetFileSystemCalls(calls);
  }
  ~FlushWaitsRecorded() { SetFileSystemCalls(Posix); }
};

// A large output goes to the disk a part per step after the last block, in order and each part
// at most FlushStepBytes, and takes its name only in the step that ends the job; a job ended
// in the middle of that leaves nothing.
TEST_F(OutputSafety, ALargeOutputIsFlushedAPartPerStepBeforeItTakesItsName) {
  const std::string wave = folder / "long.wav";
  const std::vector<byte> original = WriteMonoWave(wave, 5'000'000);
  const std::string compressed = CompressFile(wave);
  std::filesystem::remove(wave);
  FlushWaitsRecorded recorded;
  for (const bool abandon : {false, true}) {
    SCOPED_TRACE(abandon ? "abandoned while flushing" : "to the end");
    flushWaits.clear();
    CWorkItem item(compressed.c_str(), JobDecompress);
    {
      CWorkRecord record(&item);
      int stepsWaiting = 0;
      for (int step = 0;; ++step) {
        ASSERT_LT(step, 100000);
        const std::size_t before = flushWaits.size();
        const char end = record.Work();
        ASSERT_EQ(ErrorNumber, -1) << Originator();
        EXPECT_LE(flushWaits.size(), before + 1) << "one wait per step";
        if (flushWaits.size() > before) ++stepsWaiting;
        EXPECT_EQ(Exists(wave), end == 1) << "step " << step;
        if (end) break;
        if (abandon && stepsWaiting == 2) break;
      }
      EXPECT_GE(stepsWaiting, 2);
    }
    long long at = 0;
    for (const FlushWait& wait : flushWaits) {
      EXPECT_EQ(wait.offset, at);
      EXPECT_GT(wait.count, 0);
      EXPECT_LE(wait.count, FlushStepBytes);
      at += wait.count;
    }
    if (abandon) {
      EXPECT_EQ(folder.Entries(), std::vector<std::string>{"long.csf"});
      EXPECT_EQ(PendingOutputCount(), 0);
    } else {
      EXPECT_EQ(at, static_cast<long long>(std::filesystem::file_size(wave))) << "all of it, once";
      EXPECT_EQ(ReadFile(wave), original);
      std::filesystem::remove(wave);
    }
  }
}
}  // namespace

}  // namespace quorel
