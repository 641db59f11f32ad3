// No failure, interruption or full disk loses or damages a user's file, end to end through
// the csf binary: an older output of the job's output name stays byte for byte until a
// complete new one replaces it, and nothing is left beside the input.
//
// What a SIGKILL leaves: nothing can run in a killed process, so its temporary output (a
// hidden ".NAME.<16 hex digits>.part" beside the output) stays on disk. The final name is
// untouched. A later run does not remove such a file: it cannot tell the temporary file of
// a dead process from that of another csf still writing it, so it makes a fresh temporary
// name of its own and leaves the stale one alone.
#include "regression_fixture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quorel {

namespace {
// Long enough that the compression pass runs for a second or more under the sanitizers, so
// that a signal arrives while the temporary output is being written.
constexpr size_t LongFrames = 24'000'000;
constexpr size_t ShortFrames = 200'000;
constexpr size_t PageBytes = 4096;
const Bytes OldOutput = {'a', 'n', ' ', 'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'};

bool IsTemporary(const std::string& name) { return IsTemporaryOutput(name); }

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A compressed file made by csf itself from `wave`, for the decompress cases.
Bytes CompressedBy(const Bytes& wave) {
  TempFolder root;
  const std::string work = root.Make("work"), tmp = root.Make("tmp");
  WriteBytes(work + "/sound.wav", wave);
  const CsfRun run = RunCsf(work, tmp, {"-q", "sound.wav"}, CsfLimits{120, RLIM_INFINITY});
  EXPECT_EQ(run.status, 0) << run.err;
  return ReadBytes(work + "/sound.csf");
}

struct Job {
  const char* what;
  const char* input;   // its name in the work folder
  const char* output;  // the name of its output beside it
};
const Job Compress = {"compress", "long.wav", "long.csf"};
const Job Decompress = {"decompress", "long.csf", "long.wav"};

class NoLoss : public ::testing::Test {
protected:
  // The long files are made once, by the first test that needs them; a failure to make them
  // fails that test and every later one (never a skip).
  void SetUp() override {
    if (!made) {
      made = true;
      longWave = MonoWave(LongFrames);
      longCsf = CompressedBy(longWave);
      if (HasFailure() || longCsf.empty()) problem = "csf could not compress the long file";
    }
    ASSERT_EQ(problem, "") << "the shared long files are missing";
    work = root.Make("work");
    tmp = root.Make("tmp");
  }
  // The job's input and an older output of its output name in work/.
  void Prepare(const Job& job) {
    WriteBytes(work + "/" + job.input, job.input == std::string("long.wav") ? longWave : longCsf);
    WriteBytes(work + "/" + job.output, OldOutput);
  }

  static inline bool made = false;
  static inline std::string problem;
  static inline Bytes longWave, longCsf;
  TempFolder root;
  std::string work, tmp;
};

TEST_F(NoLoss, InterruptedCsfRemovesItsUnfinishedOutputAndKeepsTheOldOne) {
  for (const Job& job : {Compress, Decompress}) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(job.what) + ", " + strsignal(signal));
      Prepare(job);
      const Fingerprint input = FingerprintOf(work + "/" + job.input);
      const Fingerprint old = FingerprintOf(work + "/" + job.output);

      const StartedCsf csf = StartCsf(work, tmp, {"-f", job.input});
      ASSERT_TRUE(WaitForName(work, IsTemporary)) << "the job never began writing its output";
      ::kill(csf.pid, signal);
      const CsfRun run = FinishCsf(csf);
      EXPECT_EQ(run.status, 128 + signal) << run.err;
      EXPECT_EQ(Entries(work), Sorted({job.input, job.output})) << "no temporary file is left";
      EXPECT_TRUE(FingerprintOf(work + "/" + job.output) == old) << "the old output changed";
      EXPECT_TRUE(FingerprintOf(work + "/" + job.input) == input) << "the input changed";
      EXPECT_EQ(Entries(tmp), std::vector<std::string>{}) << "the scratch folder is left";
    }
  }
}

TEST_F(NoLoss, KilledCsfLeavesTheFinalNameUntouchedAndTheNextRunCompletes) {
  Prepare(Compress);
  const Fingerprint old = FingerprintOf(work + "/long.csf");
  const StartedCsf csf = StartCsf(work, tmp, {"-f", "long.wav"});
  ASSERT_TRUE(WaitForName(work, IsTemporary));
  ::kill(csf.pid, SIGKILL);
  EXPECT_EQ(FinishCsf(csf).status, 128 + SIGKILL);

  EXPECT_TRUE(FingerprintOf(work + "/long.csf") == old) << "the final name was touched";
  std::vector<std::string> stale;
  for (const std::string& name : Entries(work))
    if (name != "long.wav" && name != "long.csf") stale.push_back(name);
  // A killed process cannot clean up: its temporary output stays, unless the kill landed
  // while the output file was being created anew under that name (then there is none).
  ASSERT_LE(stale.size(), 1u);
  if (!stale.empty()) {
    EXPECT_TRUE(IsTemporaryOutput(stale[0]) && stale[0].rfind(".long.csf.", 0) == 0) << stale[0];
  }

  // The next run writes under a fresh name of its own, replaces the old output, and removes
  // the killed writer's temporary file, which no process holds any more.
  const CsfRun again = RunCsf(work, tmp, {"-q", "-f", "long.wav"}, CsfLimits{120, RLIM_INFINITY});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadBytes(work + "/long.csf"), longCsf);
  EXPECT_EQ(Entries(work), Sorted({"long.wav", "long.csf"}));
}

// Writes `text` to a file of /proc/self; an empty string, or the reason it could not.
std::string WriteProcSelf(const char* file, const std::string& text) {
  const std::string path = std::string("/proc/self/") + file;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  ::close(fd);
  return written ? std::string() : "cannot write " + path + ": " + std::strerror(error);
}

// Moves this test process into a mount namespace of its own, once; an empty string once it is
// in one, or why it cannot be. Root makes one directly. An ordinary user first makes a user
// namespace in which it keeps its own user and group ids and holds the right to mount; kernels
// that do not allow an ordinary user a user namespace (kernel.unprivileged_userns_clone = 0,
// user.max_user_namespaces = 0, a security module's rule, a chroot) refuse it, and the reason
// says so.
std::string EnterOwnMountNamespace() {
  static const std::string problem = []() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) {
      if (errno != EPERM) return std::string("no mount namespace: ") + std::strerror(errno);
      const uid_t uid = ::geteuid();
      const gid_t gid = ::getegid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return "uid " + std::to_string(uid) + " may not make a mount namespace, nor the user namespace " +
               "that would let it (" + std::strerror(errno) +
               "): this system does not give an ordinary user one (see kernel.unprivileged_userns_clone, " +
               "user.max_user_namespaces, a security module's rule, or a chroot); run the test as root " +
               "or allow unprivileged user namespaces";
      }
      const std::string id = std::to_string(uid), group = std::to_string(gid);
      for (const std::string& failed :
           {WriteProcSelf("setgroups", "deny"), WriteProcSelf("uid_map", id + " " + id + " 1"),
            WriteProcSelf("gid_map", group + " " + group + " 1")}) {
        if (!failed.empty()) return "in a new user namespace: " + failed;
      }
    }
    // Nothing mounted here reaches the namespace it came from.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return {};
  }();
  return problem;
}

// A tmpfs of a given size mounted on a folder, in a mount namespace of this test process
// alone, so that it goes away with the process whatever happens.
class SmallDisk {
public:
  SmallDisk(const std::string& at, size_t bytes) : path(at) {
    problem = EnterOwnMountNamespace();
    if (!problem.empty()) return;
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      problem = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  bool mounted = false;
  std::string problem;

private:
  std::string path;
};

size_t Pages(size_t bytes) { return (bytes + PageBytes - 1) / PageBytes * PageBytes; }

TEST(NoLossOnAFullDisk, AFailedWriteFailsTheJobWithTheOrdinaryReportAndLeavesNothing) {
  const Bytes wave = MonoWave(ShortFrames);
  const Bytes csf = CompressedBy(wave);
  ASSERT_GT(csf.size(), PageBytes * 4);
  struct Case {
    const char* input;
    const Bytes* inputBytes;
    const char* output;
    size_t outputBytes;
  };
  const Case jobs[] = {{"short.wav", &wave, "short.csf", csf.size()},
                       {"short.csf", &csf, "short.wav", wave.size()}};
  for (const Case& job : jobs) {
    for (const bool fullDisk : {false, true}) {
      SCOPED_TRACE(std::string(job.input) + (fullDisk ? " on a full disk" : " past the file size limit"));
      TempFolder root;
      const std::string work = root.Make("work"), tmp = root.Make("tmp");
      CsfLimits limits;
      std::unique_ptr<SmallDisk> disk;
      if (fullDisk) {
        // Room for the input and the old output, and for half of the new output.
        disk = std::make_unique<SmallDisk>(
            work, Pages(job.inputBytes->size()) + PageBytes + Pages(job.outputBytes / 2));
        // A disk that cannot be made fails the case, with the reason, rather than leaving
        // it out.
        ASSERT_TRUE(disk->mounted) << disk->problem;
      } else {
        limits.fileSizeBytes = job.outputBytes / 2;
      }
      WriteBytes(work + "/" + job.input, *job.inputBytes);
      WriteBytes(work + "/" + job.output, OldOutput);
      const Fingerprint input = FingerprintOf(work + "/" + job.input);
      const Fingerprint old = FingerprintOf(work + "/" + job.output);

      const CsfRun run = RunCsf(work, tmp, {"-f", job.input}, limits);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      // One line that names the output that could not be written, and the system's reason.
      const std::string report = "csf: " + std::string(job.input) + ": cannot write " + job.output + ": ";
      const std::string reason = fullDisk ? "No space left on device" : "File too large";
      EXPECT_EQ(run.err, report + reason + "\n");
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_EQ(Entries(work), Sorted({job.input, job.output})) << "no temporary file is left";
      EXPECT_TRUE(FingerprintOf(work + "/" + job.output) == old) << "the old output changed";
      EXPECT_TRUE(FingerprintOf(work + "/" + job.input) == input) << "the input changed";
      EXPECT_EQ(Entries(tmp), std::vector<std::string>{});
    }
  }
}
}  // namespace

}  // namespace quorel
