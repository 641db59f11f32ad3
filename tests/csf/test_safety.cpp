// Nothing recorded is lost: --delete-input removes only the file that was read, once its
// output is safe on the disk; one run writes each output once; a -V run killed outright leaves
// only what the next run clears; a full scratch folder is named as such.
#include "csf_fixture.h"
#include "filejob.h"
#include "general/cerror.h"
#include "general/file.h"
#include "inputs.h"
#include "jobs/pendingoutput.h"
#include "options.h"
#include "progress.h"
#include "temp_folder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorel {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// Runs started to catch one mid-job: each has good odds, together they leave no chance to luck.
constexpr int CatchAttempts = 20;

bool IsPartial(const std::string& name) {
  return name.size() > 5 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0;
}

class CsfSafety : public CsfTest {
protected:
  Bytes DecodedSamples(const std::string& csf) {
    const RunResult back = Run({"-q", "-f", "-d", "-o", "decoded.wav", csf});
    EXPECT_EQ(back.status, 0) << back.err;
    const Bytes samples = SoxSamples(Path("decoded.wav"));
    fs::remove(Path("decoded.wav"));
    return samples;
  }

  // Stops `pid` at a moment when its temporary output exists in work/ (so its job has read its
  // input and not yet completed its output). False when the run ended first (a fast machine
  // may finish before a poll sees it: callers try again with a new run).
  bool StopWhilePending(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::kill(pid, SIGSTOP) != 0) return false;
      // A stopped process is seen as stopped once the signal is delivered.
      for (int i = 0; i < 1000; ++i) {
        char state = 0;
        if (FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
          char text[512] = {};
          const size_t got = std::fread(text, 1, sizeof text - 1, stat);
          std::fclose(stat);
          const char* end = got > 0 ? std::strrchr(text, ')') : nullptr;
          if (end && end[1] == ' ') state = end[2];
        }
        if (state == 'Z') return false;  // it ended
        if (state == 'T') break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      for (const std::string& name : WorkFiles()) {
        std::error_code missing;
        if (IsPartial(name) && fs::file_size(Path(name), missing) > 0 && !missing) return true;
      }
      ::kill(pid, SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

// A recording renamed over the input's name while the job runs is another file: it is kept,
// with a reason, and the output holds the sound that was read.
TEST_F(CsfSafety, DeleteInputKeepsAFilePutOverTheInputMeanwhile) {
  const Bytes read = TestSamples(600000, 3), other = TestSamples(5000, 4);
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "-V" : "without -V");
    fs::remove(Path("a.csf"));
    WriteWave(Path("a.wav"), read);
    WriteWave(Path("new.wav"), other);
    const Bytes newBytes = ReadBytes(Path("new.wav"));
    std::vector<std::string> args = {"-q", "-T", "1", "--delete-input", "a.wav"};
    if (verify) args.insert(args.begin(), "-V");
    pid_t pid = -1;
    bool caught = false;
    for (int attempt = 0; attempt < CatchAttempts && !caught; ++attempt) {
      if (attempt > 0) {  // the last run ended first and removed its input: a new one
        fs::remove(Path("a.csf"));
        WriteWave(Path("a.wav"), read);
      }
      pid = Start(args);
      caught = StopWhilePending(pid);
      if (!caught) Wait(pid);
    }
    ASSERT_TRUE(caught) << "every run ended before it could be caught";
    fs::rename(Path("new.wav"), Path("a.wav"));
    ::kill(pid, SIGCONT);
    const RunResult result = Wait(pid);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.err,
        "csf: a.wav: the output is complete, but the input is kept: its name no longer refers to the file "
        "that was read (it was replaced or changed meanwhile)\n");
    EXPECT_EQ(ReadBytes(Path("a.wav")), newBytes);
    EXPECT_EQ(DecodedSamples("a.csf"), read);
    EXPECT_EQ(WorkFiles(), (Names{"a.csf", "a.wav"}));
  }
}

// Inputs whose outputs would be one file: the first is converted, each later one fails naming
// it, and keeps its input, with or without -f.
TEST_F(CsfSafety, OneRunWritesEachOutputOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string first, later, output, line;
  };
  const std::vector<Case> cases = {
      {"two cases of one extension",
       {"-f", "--delete-input", "x.wav", "x.WAV"},
       "x.wav",
       "x.WAV",
       "x.csf",
       "csf: x.WAV: not converted: its output x.csf is that of x.wav in this run\n"},
      {"a name without extension",
       {"--delete-input", "x.wav", "x"},
       "x.wav",
       "x",
       "x.csf",
       "csf: x: not converted: its output x.csf is that of x.wav in this run\n"},
      {"the same input twice",
       {"-f", "x.wav", "./x.wav"},
       "x.wav",
       "./x.wav",
       "x.csf",
       "csf: ./x.wav: not converted: its output ./x.csf is that of x.wav in this run\n"},
      {"in parallel",
       {"-f", "-j", "2", "--delete-input", "x.wav", "x.WAV"},
       "x.wav",
       "x.WAV",
       "x.csf",
       "csf: x.WAV: not converted: its output x.csf is that of x.wav in this run\n"},
      {"a folder walked",
       {"-f", "-z", "-r", "--delete-input", "d"},
       "d/x.WAV",
       "d/x.wav",
       "d/x.csf",
       "csf: d/x.wav: not converted: its output d/x.csf is that of d/x.WAV in this run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work);
    fs::create_directories(Path("d"));
    const Bytes firstSound = TestSamples(4000, 5), laterSound = TestSamples(4000, 6);
    WriteWave(Path(c.first), firstSound);
    if (c.later != "./x.wav") WriteWave(Path(c.later), laterSound);
    const Bytes laterBytes = ReadBytes(Path(c.later));
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.line);
    EXPECT_EQ(ReadBytes(Path(c.later)), laterBytes) << "the later input is kept";
    EXPECT_EQ(DecodedSamples(c.output), firstSound);
  }
}

// A walk with -r takes regular files only: a named pipe of a matching name is passed by,
// without waiting on it.
TEST_F(CsfSafety, AWalkPassesANamedPipeBy) {
  fs::create_directories(Path("d"));
  ASSERT_EQ(::mkfifo(Path("d/x.wav").c_str(), 0600), 0);
  WriteWave(Path("d/y.wav"), TestSamples(3000));
  const RunResult result = Run({"-q", "-z", "-r", "d"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(WorkFiles(), Names{"d"});
  EXPECT_TRUE(fs::exists(Path("d/y.csf")));
  EXPECT_FALSE(fs::exists(Path("d/x.csf")));
}

// A -V run killed outright, at any point, leaves at most its temporary outputs, each of the
// output's own form, and the next run for that output clears them.
TEST_F(CsfSafety, AKilledVerifyingRunLeavesOnlyWhatTheNextRunClears) {
  WriteWave(Path("a.wav"), TestSamples(600000, 7));
  pid_t pid = -1;
  bool caught = false;
  for (int attempt = 0; attempt < CatchAttempts && !caught; ++attempt) {
    fs::remove(Path("a.csf"));
    pid = Start({"-V", "-T", "1", "a.wav"});
    caught = StopWhilePending(pid);
    if (!caught) Wait(pid);
  }
  ASSERT_TRUE(caught) << "every run ended before it could be caught";
  ::kill(pid, SIGKILL);
  EXPECT_EQ(Wait(pid).status, 128 + SIGKILL);
  for (const std::string& name : WorkFiles()) {
    if (name != "a.wav") {
      EXPECT_TRUE(IsPartial(name) && name.rfind(".a.csf.", 0) == 0) << name;
    }
  }
  const RunResult again = Run({"-q", "-V", "a.wav"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(WorkFiles(), (Names{"a.csf", "a.wav"}));
}

// In this process, for faults of the file layer.
class CsfInProcess : public CsfTest {
protected:
  void SetUp() override {
    CsfTest::SetUp();
    ASSERT_EQ(::getcwd(previous, sizeof previous), previous);
    ASSERT_EQ(::chdir(work.c_str()), 0);
    // csf's scratch folder takes its parent once in a process: one for every test here.
    static const testkit::TempFolder scratchParent("csf-in-process");
    ::setenv("TMPDIR", scratchParent.Path().c_str(), 1);
  }
  void TearDown() override {
    SetFileSystemCalls(PosixFileSystemCalls());
    CsfScratch().Remove();
    ::unsetenv("TMPDIR");
    EXPECT_EQ(::chdir(previous), 0);
    ErrorNumber = -1;
    CsfTest::TearDown();
  }
  FileOutcome Convert(const std::string& file, CsfOptions options) {
    options.quiet = true;
    ProgressLine progress(false);
    return ConvertFile(file, options, progress);
  }
  char previous[4096] = {};
};

const FileSystemCalls Posix = PosixFileSystemCalls();
std::set<int> folders, temporaries;

// The output's folder is synced after its rename; when that fails the new name might not
// survive a crash, and the input stays.
TEST_F(CsfInProcess, DeleteInputKeepsTheInputWhenTheFolderCannotBeSynced) {
  WriteWave(Path("a.wav"), TestSamples(3000));
  const Bytes input = ReadBytes(Path("a.wav"));
  FileSystemCalls calls = Posix;
  calls.Open = [](const char* path, int flags, mode_t mode) {
    const int fd = Posix.Open(path, flags, mode);
    if (fd != -1 && (flags & O_DIRECTORY)) folders.insert(fd);
    return fd;
  };
  calls.Close = [](int fd) {
    folders.erase(fd);
    return Posix.Close(fd);
  };
  calls.Sync = [](int fd) { return folders.count(fd) ? (errno = EIO, -1) : Posix.Sync(fd); };
  SetFileSystemCalls(calls);
  CsfOptions options;
  options.deleteInput = true;
  const FileOutcome outcome = Convert("a.wav", options);
  SetFileSystemCalls(Posix);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(
      outcome.err,
      "csf: a.wav: the output is complete, but the input is kept: the output's folder cannot be synced to "
      "the disk: Input/output error\n");
  EXPECT_EQ(ReadBytes(Path("a.wav")), input);
  EXPECT_TRUE(fs::exists(Path("a.csf")));
}

// What a group commit does to the disk, in order, and whether every input was still there at
// each step.
std::map<int, std::string> outputOf;  // a temporary's descriptor: its output's name
std::vector<std::string> steps;
bool inputsKept = true;
std::string failingSync;  // the output whose sync fails

void Step(const std::string& what) {
  steps.push_back(what);
  for (const char* input : {"a.wav", "b.wav", "c.wav"}) inputsKept = inputsKept && fs::exists(input);
}

// A temporary ".a.csf.<16 digits>.part" stands for "a.csf".
std::string OutputOfTemporary(const std::string& path) {
  const std::string name = fs::path(path).filename();
  return name.substr(1, name.size() - 1 - 1 - 16 - 5);
}

// In a group, every output is on the disk before the first rename, the folder is synced once
// after the last, and only then are inputs removed. Small outputs share one sync of their file
// system; where it fails, each is synced alone: one whose sync fails fails its file alone, and
// its input stays. Large ones are synced alone, waiting for no one else's data. The outputs are
// those of files converted one by one.
TEST_F(CsfInProcess, AGroupSyncsEveryOutputThenRenamesThemThenSyncsTheFolderOnce) {
  struct Case {
    std::string failing;  // the output whose sync fails
    size_t samples;
  };
  for (const Case& test : {Case{"", 3000}, Case{"b.csf", 3000}, Case{"", 1'000'000}}) {
    const std::string& failing = test.failing;
    SCOPED_TRACE("failing sync: " + failing + ", samples " + std::to_string(test.samples));
    for (const char* name : {"a", "b", "c"})
      WriteWave(Path(std::string(name) + ".wav"), TestSamples(test.samples, unsigned(name[0])));
    ASSERT_TRUE(Convert("c.wav", CsfOptions()).ok);
    const Bytes alone = ReadBytes(Path("c.csf"));
    const bool large = alone.size() >= size_t(GroupedWritebackBytes);
    ASSERT_EQ(large, test.samples > 3000) << alone.size();
    fs::remove(Path("c.csf"));
    FileSystemCalls calls = Posix;
    calls.Open = [](const char* path, int flags, mode_t mode) {
      const int fd = Posix.Open(path, flags, mode);
      const size_t n = std::strlen(path);
      if (fd != -1 && (flags & O_DIRECTORY)) folders.insert(fd);
      if (fd != -1 && n > 5 && std::strcmp(path + n - 5, ".part") == 0)
        outputOf[fd] = OutputOfTemporary(path);
      return fd;
    };
    calls.Close = [](int fd) {
      folders.erase(fd);
      outputOf.erase(fd);
      return Posix.Close(fd);
    };
    calls.Sync = [](int fd) {
      if (folders.count(fd)) {
        Step("sync folder");
      } else if (outputOf.count(fd)) {
        Step("sync " + outputOf[fd]);
        if (outputOf[fd] == failingSync) return errno = EIO, -1;
      }
      return Posix.Sync(fd);
    };
    calls.SyncFileSystem = [](int fd) {
      Step("sync the file system");
      if (!outputOf.count(fd)) return errno = EBADF, -1;  // by one of the outputs
      return failingSync.empty() ? Posix.SyncFileSystem(fd) : (errno = EIO, -1);
    };
    calls.Rename = [](const char* from, const char* to) {
      Step(std::string("rename ") + to);
      return Posix.Rename(from, to);
    };
    calls.RenameNoReplace = [](const char* from, const char* to) {
      Step(std::string("rename ") + to);
      return Posix.RenameNoReplace(from, to);
    };
    steps.clear();
    inputsKept = true;
    failingSync = failing;
    SetFileSystemCalls(calls);
    CsfOptions options;
    options.deleteInput = true;
    options.quiet = true;
    std::vector<FileOutcome> outcomes;
    {
      CommitGroup group(options);
      for (const char* file : {"a.wav", "b.wav", "c.wav"}) {
        ProgressLine progress(false);
        FileOutcome outcome = ConvertFile(file, options, progress, &group);
        EXPECT_TRUE(outcome.held) << outcome.err;
        EXPECT_TRUE(steps.empty()) << testing::PrintToString(steps);
      }
      outcomes = group.Finish();
    }
    SetFileSystemCalls(Posix);
    const bool fails = !failing.empty();
    const std::vector<std::string> expected =
        large   ? std::vector<std::string>{"sync a.csf",   "sync b.csf",   "sync c.csf", "rename a.csf",
                                           "rename b.csf", "rename c.csf", "sync folder"}
        : fails ? std::vector<std::string>{"sync the file system", "sync a.csf",   "sync b.csf", "sync c.csf",
                                           "rename a.csf",         "rename c.csf", "sync folder"}
                : std::vector<std::string>{"sync the file system", "rename a.csf", "rename b.csf",
                                           "rename c.csf", "sync folder"};
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(inputsKept);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].ok && outcomes[2].ok) << outcomes[0].err << outcomes[2].err;
    EXPECT_EQ(outcomes[1].ok, !fails) << outcomes[1].err;
    if (fails) {
      EXPECT_EQ(outcomes[1].err, "csf: b.wav: cannot write b.csf: Input/output error\n");
    }
    EXPECT_EQ(ReadBytes(Path("c.csf")), alone);
    EXPECT_EQ(fs::exists(Path("b.wav")), fails);
    EXPECT_EQ(fs::exists(Path("b.csf")), !fails);
    EXPECT_FALSE(fs::exists(Path("a.wav")) || fs::exists(Path("c.wav")));
    for (const std::string& name : WorkFiles()) EXPECT_NE(name[0], '.') << name;
    for (const std::string& name : WorkFiles()) fs::remove(Path(name));
  }
}

// The calls that hand a file to the disk, counted.
int diskCalls = 0;

// Standard output's copies and a test's decoded copy are read back and removed: none is
// handed to the disk's writeback nor synced, while an output of its own is.
TEST_F(CsfInProcess, AScratchCopyIsNeverWrittenBackNorSynced) {
  WriteWave(Path("a.wav"), TestSamples(3'000'000));  // past the writeback's first chunks
  FileSystemCalls calls = Posix;
  calls.Sync = [](int fd) { return ++diskCalls, Posix.Sync(fd); };
  calls.StartWriteback = [](int fd, off_t offset, off_t count) {
    return ++diskCalls, Posix.StartWriteback(fd, offset, count);
  };
  calls.WaitWriteback = [](int fd, off_t offset, off_t count) {
    return ++diskCalls, Posix.WaitWriteback(fd, offset, count);
  };
  SetFileSystemCalls(calls);
  diskCalls = 0;
  ASSERT_TRUE(Convert("a.wav", CsfOptions()).ok);
  EXPECT_GT(diskCalls, 2);  // the output, its parts and its folder

  diskCalls = 0;
  CsfOptions toStandardOutput;
  toStandardOutput.output = StandardStream;
  const int saved = ::dup(STDOUT_FILENO), nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(nowhere, STDOUT_FILENO);
  const FileOutcome copied = Convert("a.wav", toStandardOutput);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(nowhere);
  EXPECT_TRUE(copied.ok) << copied.err;
  EXPECT_EQ(diskCalls, 0);

  // A file without a trailer decompresses into standard output through a copy too, whose
  // rounds the engine's writer writes on several threads: nor is that handed to the disk.
  CsfOptions bare;
  bare.trailer = false;
  bare.output = Path("bare.csf");
  ASSERT_TRUE(Convert("a.wav", bare).ok);
  diskCalls = 0;
  toStandardOutput.threads = 4;
  const int kept = ::dup(STDOUT_FILENO), sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(sink, STDOUT_FILENO);
  const FileOutcome decoded = Convert("bare.csf", toStandardOutput);
  ::dup2(kept, STDOUT_FILENO);
  ::close(kept);
  ::close(sink);
  EXPECT_TRUE(decoded.ok) << decoded.err;
  EXPECT_EQ(diskCalls, 0);

  diskCalls = 0;
  CsfOptions quiet;
  quiet.quiet = true;
  ProgressLine progress(false);
  const FileOutcome tested = TestFile("a.csf", quiet, progress);
  EXPECT_TRUE(tested.ok) << tested.err;
  EXPECT_EQ(diskCalls, 0);
  SetFileSystemCalls(Posix);
}

// With standard output as the output, what csf writes first is its copy in the scratch folder:
// a full scratch folder is named, not standard output.
TEST_F(CsfInProcess, AFullScratchFolderIsNamedAsSuch) {
  WriteWave(Path("a.wav"), TestSamples(3000));
  FileSystemCalls calls = Posix;
  calls.Open = [](const char* path, int flags, mode_t mode) {
    const int fd = Posix.Open(path, flags, mode);
    const size_t n = std::strlen(path);
    if (fd != -1 && n > 5 && std::strcmp(path + n - 5, ".part") == 0) temporaries.insert(fd);
    return fd;
  };
  calls.Close = [](int fd) {
    temporaries.erase(fd);
    return Posix.Close(fd);
  };
  calls.Write = [](int fd, const void* data, size_t count) -> ssize_t {
    return temporaries.count(fd) ? (errno = ENOSPC, -1) : Posix.Write(fd, data, count);
  };
  SetFileSystemCalls(calls);
  CsfOptions options;
  options.output = StandardStream;
  const int saved = ::dup(STDOUT_FILENO), nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(nowhere, STDOUT_FILENO);  // not a terminal, whatever runs the test
  const FileOutcome outcome = Convert("a.wav", options);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(nowhere);
  SetFileSystemCalls(Posix);
  EXPECT_FALSE(outcome.ok);
  const std::string folder = CsfScratch().Path();
  ASSERT_FALSE(folder.empty()) << outcome.err;
  EXPECT_EQ(outcome.err, "csf: a.wav: cannot write the copy for standard output in the scratch folder " +
                             folder + ": No space left on device\n");
}

}  // namespace
}  // namespace quorel
