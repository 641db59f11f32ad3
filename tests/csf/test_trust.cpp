// Inputs that are special, huge or cut off, and outputs that race with other writers: no
// hang, no sound cut short with success, nothing replaced that was not asked for, and no
// private input turned into a world-readable output.
#include "csf_fixture.h"

#include "wave_bytes.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorel {

namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::string>;

// A WAVE file of `fileBytes` bytes: the canonical header with `dataLength`, `samples`
// right after it, and the rest a hole (a sparse file: no disk space is used).
void WriteSparseWave(const std::string& path, std::uint64_t fileBytes, std::uint32_t dataLength,
                     const Bytes& samples = {}) {
  Bytes bytes = testkit::WaveHeader(testkit::WaveFormatPcm, 1, 8000, 8, dataLength);
  if (dataLength == 0xFFFFFFFFu) bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0xFF;  // RIFF length unknown too
  bytes.insert(bytes.end(), samples.begin(), samples.end());
  ASSERT_TRUE(WriteBytes(path, bytes));
  ASSERT_EQ(::truncate(path.c_str(), off_t(fileBytes)), 0) << path;
}

// Every mode refuses a named pipe, a device and a socket at once (a pipe with no writer
// would block an ordinary open for ever; the test's timeout is the hang detector).
TEST_F(CsfTest, SpecialFilesAreRefusedAtOnceInEveryMode) {
  ASSERT_EQ(::mkfifo(Path("pipe.wav").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(Path("pipe.csf").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_NE(sock, -1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("sock.wav");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::symlink("/dev/zero", Path("zero.wav").c_str()), 0);

  struct Case {
    std::string name, reason;
  };
  const Case inputs[] = {{"pipe.wav", "not a regular file (a named pipe)"},
                         {"pipe.csf", "not a regular file (a named pipe)"},
                         {"sock.wav", "not a regular file (a socket)"},
                         {"zero.wav", "not a regular file (a device)"}};
  const std::vector<std::vector<std::string>> modes = {{}, {"-l"}, {"-t"}, {"-V"}, {"-f"}};
  for (const Case& input : inputs)
    for (const auto& mode : modes) {
      std::vector<std::string> args = mode;
      args.push_back(input.name);
      SCOPED_TRACE(input.name + (mode.empty() ? "" : " " + mode[0]));
      const RunResult result = Run(args);
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find("csf: " + input.name + ": cannot open: " + input.reason), std::string::npos)
          << result.err;
    }
  ::close(sock);
  EXPECT_EQ(WorkFiles(), (Names{"pipe.csf", "pipe.wav", "sock.wav", "zero.wav"}));
}

// Files of 4 GiB and more: a length the 32-bit sizes cannot hold is refused, never taken
// modulo 2^32, and so is a last data chunk followed by 4 GiB or more (its length may have
// wrapped: what follows cannot be told from samples); a data chunk followed by less is read as
// it says.
TEST_F(CsfTest, HugeWaveFilesAreRefusedOrReadAsTheirDataChunkSays) {
  const std::string tooLarge = "too large: a WAVE file holds at most 4294967259 bytes of samples";
  struct Case {
    std::string what;
    std::uint64_t fileBytes;
    std::uint32_t dataLength;
  };
  const Case refused[] = {
      {"unknown length, 5 GB", 5000000044ull, 0xFFFFFFFFu},
      {"unknown length, 4 GiB + 1", (1ull << 32) + 1, 0xFFFFFFFFu},
      {"data running past 4 GiB", 4400000000ull, 0xFFFFFFF0u},
      {"a last data chunk, then 4 GiB", 44 + 1000000 + (1ull << 32), 1000000u},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    WriteSparseWave(Path("big.wav"), c.fileBytes, c.dataLength);
    for (const auto& mode : std::vector<std::vector<std::string>>{{}, {"-l"}, {"-t"}}) {
      std::vector<std::string> args = mode;
      args.push_back("big.wav");
      const RunResult result = Run(args);
      EXPECT_EQ(result.status, 1) << result.out;
      EXPECT_EQ(result.err, "csf: big.wav: " + tooLarge + "\n");
    }
    EXPECT_EQ(WorkFiles(), Names{"big.wav"});
  }

  // 1,000,000 true samples, then a gibibyte of other bytes.
  const Bytes samples = TestSamples(1000000, 3);
  WriteSparseWave(Path("big.wav"), 44 + samples.size() + (1ull << 30), std::uint32_t(samples.size()),
                  samples);
  const RunResult compressed = Run({"big.wav"});
  ASSERT_EQ(compressed.status, 0) << compressed.err;
  EXPECT_EQ(compressed.err, "");
  fs::remove(Path("big.wav"));
  const RunResult tested = Run({"-t", "big.csf"});
  EXPECT_EQ(tested.out, "big.csf: ok (1000000 samples, checked)\n");
  ASSERT_EQ(Run({"big.csf"}).status, 0);
  EXPECT_EQ(SoxSamples(Path("big.wav")), samples);
}

// A data length past the end of a smaller file: what the file holds is read, with a warning.
TEST_F(CsfTest, ACutOffRecordingIsReadAsFarAsItGoesWithAWarning) {
  const Bytes samples = TestSamples(6000, 5);
  Bytes bytes = testkit::WaveHeader(testkit::WaveFormatPcm, 1, 8000, 8, 10000);
  bytes.insert(bytes.end(), samples.begin(), samples.end());
  ASSERT_TRUE(WriteBytes(Path("cut.wav"), bytes));
  const std::string warning =
      "csf: cut.wav: warning: cut short: the header says 10000 samples, the file holds 6000\n";
  const RunResult compressed = Run({"cut.wav"});
  EXPECT_EQ(compressed.status, 0);
  EXPECT_EQ(compressed.err, warning);
  const RunResult listed = Run({"-l", "cut.wav"});
  EXPECT_EQ(listed.err, warning);
  fs::rename(Path("cut.wav"), Path("kept.wav"));
  ASSERT_EQ(Run({"cut.csf"}).status, 0);
  EXPECT_EQ(SoxSamples(Path("cut.wav")), samples);
}

// Without -f, a file that appears at the output name while the job runs is kept and the
// job fails; with -f it is replaced by the complete output.
TEST_F(CsfTest, AnOutputThatAppearsDuringTheJobIsReplacedOnlyWithForce) {
  WriteLongWave(Path("long.wav"), 60000000);
  const Bytes mine = {'m', 'i', 'n', 'e', '\n'};
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "-f" : "without -f");
    fs::remove(Path("long.csf"));
    std::vector<std::string> args = {"long.wav"};
    if (force) args.insert(args.begin(), "-f");
    const pid_t pid = Start(args);
    // The output appears while csf works: its temporary file shows it has begun.
    for (int i = 0; i < 20000; ++i) {
      bool begun = false;
      for (const std::string& name : WorkFiles()) begun = begun || name.rfind(".long.csf.", 0) == 0;
      if (begun) break;
      ::usleep(500);
    }
    ASSERT_TRUE(WriteBytes(Path("long.csf"), mine));
    const RunResult result = Wait(pid);
    if (force) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_NE(ReadBytes(Path("long.csf")), mine);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "csf: long.wav: long.csf: exists (use -f to replace it)\n");
      EXPECT_EQ(ReadBytes(Path("long.csf")), mine);
    }
    EXPECT_EQ(WorkFiles(), (Names{"long.csf", "long.wav"}));
  }
}

// Outputs carry the input's read and write bits and its modification time.
TEST_F(CsfTest, OutputsTakeTheInputsPermissionsAndTime) {
  WriteWave(Path("private.wav"), TestSamples(5000));
  ASSERT_EQ(::chmod(Path("private.wav").c_str(), 0600), 0);
  const struct timespec times[2] = {{1100000000, 0}, {1300000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("private.wav").c_str(), times, 0), 0);
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"private.wav"}, {"-f", "-V", "private.wav"}}) {
    SCOPED_TRACE(args.size());
    ASSERT_EQ(Run(args).status, 0);
    struct stat out;
    ASSERT_EQ(::stat(Path("private.csf").c_str(), &out), 0);
    EXPECT_EQ(out.st_mode & 0777, 0600u);
    EXPECT_EQ(out.st_mtim.tv_sec, times[1].tv_sec);
  }
}

}  // namespace

}  // namespace quorel
