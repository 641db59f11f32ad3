// Standard input and standard output: the same bytes as the file path in both directions,
// status lines on standard error only, no sound data on a terminal, and nothing left in
// TMPDIR after a success, a broken pipe, a full output or an interrupt; what a killed run left
// there goes at the next run.
#include "csf_fixture.h"
#include "temp_folder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorel {

namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::string>;
using namespace std::chrono_literals;
constexpr auto GiveUpAfter = 60s;

// Larger than a pipe's buffer, so that a reader that goes away is seen mid-stream.
constexpr size_t BigSamples = 2'000'000;

struct PipedRun {
  int status = -1;  // exit status, or 128 + the signal
  bool signalled = false;
  Bytes out;  // what came through standard output
  std::string err;
};

// What csf does when standard input or output is not a file.
enum class Stream { File, Pipe, Closed };

class CsfStreamTest : public CsfTest {
protected:
  // Starts csf in work/ with standard input from `input` (Pipe: fed from `data` by a
  // thread, then closed; File: the file `inputFile`) and standard output into a pipe whose
  // read end is returned in `outFd` (-1: a file of run/ instead, with `outFile` naming
  // another file to write to, e.g. /dev/full). Standard error goes to run/err.
  pid_t Spawn(const std::vector<std::string>& args, int& inFd, int& outFd, const std::string& outFile = "") {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return -1;
    errName = capture + "/err-piped";
    const std::string binary = CsfBinary();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(work.c_str()) != 0) ::_exit(127);
      ::dup2(in[0], STDIN_FILENO);
      if (outFile.empty()) {
        ::dup2(out[1], STDOUT_FILENO);
      } else {
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
      }
      const int errFd = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(errFd, STDERR_FILENO);
      ::setenv("TMPDIR", temp.c_str(), 1);
      std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    inFd = in[1];
    outFd = out[0];
    return pid;
  }

  PipedRun Collect(pid_t pid, int outFd) {
    PipedRun run;
    if (outFd != -1) {
      char chunk[65536];
      ssize_t got;
      while ((got = ::read(outFd, chunk, sizeof chunk)) > 0)
        run.out.insert(run.out.end(), chunk, chunk + got);
      ::close(outFd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    run.signalled = WIFSIGNALED(status);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const Bytes err = ReadBytes(errName);
    run.err.assign(err.begin(), err.end());
    return run;
  }

  // Runs csf with `stdinData` piped in (or an empty, closed standard input) and its
  // standard output read to the end through a pipe.
  PipedRun RunPiped(const std::vector<std::string>& args, const Bytes& stdinData = {}) {
    int inFd = -1, outFd = -1;
    const pid_t pid = Spawn(args, inFd, outFd);
    std::thread feeder([inFd, &stdinData] {
      size_t done = 0;
      while (done < stdinData.size()) {
        const ssize_t written = ::write(inFd, stdinData.data() + done, stdinData.size() - done);
        if (written <= 0) break;
        done += size_t(written);
      }
      ::close(inFd);
    });
    PipedRun run = Collect(pid, outFd);
    feeder.join();
    return run;
  }

  // Waits until the scratch folder in tmp/ holds a file named `name`.
  bool WaitForScratchFile(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + GiveUpAfter;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry :
           fs::recursive_directory_iterator(temp, fs::directory_options::skip_permission_denied))
        if (entry.path().filename() == name) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  std::string errName;
};

TEST_F(CsfStreamTest, PipesCarryExactlyTheBytesOfTheFilePath) {
  const Bytes samples = TestSamples(23456, 5);
  WriteWave(Path("a.wav"), samples);
  ASSERT_EQ(Run({"-q", "a.wav"}).status, 0);
  const Bytes wave = ReadBytes(Path("a.wav")), compressed = ReadBytes(Path("a.csf"));
  fs::rename(Path("a.csf"), Path("a.cmp"));  // so that a file path's output would be a new file
  const Names before = WorkFiles();

  struct Case {
    std::vector<std::string> args;
    bool feedWave, feedCompressed;  // what goes to standard input
    const Bytes* expected;
  };
  const std::vector<Case> cases = {
      {{"-c", "a.wav"}, false, false, &compressed},
      {{"--stdout", "a.cmp"}, false, false, &wave},  // no known extension: by its signature
      {{"-o", "-", "a.wav"}, false, false, &compressed},
      {{"-d", "-c", "a.cmp"}, false, false, &wave},
      {{"-"}, true, false, &compressed},
      {{"-"}, false, true, &wave},
      {{"-z", "-"}, true, false, &compressed},
      {{"-d", "-", "-c"}, false, true, &wave},
      {{"-V", "-c", "a.wav"}, false, false, &compressed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const PipedRun run = RunPiped(c.args, c.feedWave ? wave : c.feedCompressed ? compressed : Bytes{});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == *c.expected) << "the bytes of the file path (" << run.out.size() << " bytes)";
    // The status line goes to standard error, naming the streams.
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(" -> standard output: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind(c.feedWave || c.feedCompressed ? "standard input -> " : "a.", 0), 0u) << run.err;
    EXPECT_EQ(WorkFiles(), before);
    EXPECT_EQ(TempFiles(), Names{});
  }

  // Standard input into a named file: the same file as from the file path.
  const PipedRun named = RunPiped({"-", "-o", "b.csf"}, wave);
  EXPECT_EQ(named.status, 0) << named.err;
  const std::string line(named.out.begin(), named.out.end());
  EXPECT_EQ(line.rfind("standard input -> b.csf: ", 0), 0u)
      << "the result line goes to standard output when no data does";
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(ReadBytes(Path("b.csf")), compressed);
  EXPECT_EQ(TempFiles(), Names{});

  // -t and -l read standard input too.
  const PipedRun tested = RunPiped({"-t", "-"}, compressed);
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_EQ(std::string(tested.out.begin(), tested.out.end()),
            "standard input: ok (23456 samples, checked)\n");
  const PipedRun listed = RunPiped({"-l", "-"}, compressed);
  EXPECT_EQ(listed.status, 0) << listed.err;
  ASSERT_EQ(Lines(std::string(listed.out.begin(), listed.out.end())).size(), 2u);
  EXPECT_EQ(Lines(std::string(listed.out.begin(), listed.out.end()))[1].rfind(
                "standard input  8000   1     8  csf", 0),
            0u);
  EXPECT_EQ(TempFiles(), Names{});

  // -q: only the data.
  const PipedRun quiet = RunPiped({"-q", "-c", "a.wav"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(quiet.out == compressed);
}

// A WAVE file of `samples` with a chunk of `extra` bytes after them: past what a trailer keeps
// (a megabyte), the decompressed file then has the canonical header rather than this one.
Bytes WaveWithChunk(const Bytes& samples, size_t extra) {
  Bytes file;
  auto put32 = [&file](size_t v) {
    for (int k = 0; k < 4; ++k) file.push_back(std::uint8_t(v >> (8 * k)));
  };
  auto text = [&file](const char* t) { file.insert(file.end(), t, t + 4); };
  const size_t pad = samples.size() % 2;
  text("RIFF");
  put32(4 + 24 + 8 + samples.size() + pad + 8 + extra);
  text("WAVE");
  text("fmt ");
  put32(16);
  for (const std::uint8_t b : {1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 1, 0, 8, 0}) file.push_back(b);
  text("data");
  put32(samples.size());
  file.insert(file.end(), samples.begin(), samples.end());
  if (pad) file.push_back(0);
  text("LIST");
  put32(extra);
  file.insert(file.end(), extra, std::uint8_t('x'));
  return file;
}

// Decompressing into a pipe, csf writes the WAVE file as it decodes wherever the trailer gives
// the count of samples (the kept header, or the canonical one for a header the trailer did not
// keep), and through its scratch folder where only the end of the stream says it (no
// trailer): always the bytes of the file path, on one thread and on several.
TEST_F(CsfStreamTest, DecompressingIntoAPipeGivesTheBytesOfTheFilePath) {
  const Bytes samples = TestSamples(BigSamples, 3);
  WriteWave(Path("kept.wav"), samples);
  WriteBytes(Path("unkept.wav"), WaveWithChunk(samples, (1u << 20) + 10));
  WriteWave(Path("bare.wav"), samples);
  ASSERT_EQ(Run({"-q", "kept.wav", "unkept.wav"}).status, 0);
  ASSERT_EQ(Run({"-q", "--no-trailer", "bare.wav"}).status, 0);
  for (const char* name : {"kept", "unkept", "bare"}) {
    ASSERT_EQ(Run({"-q", "-d", "-o", std::string(name) + ".out", std::string(name) + ".csf"}).status, 0);
    const Bytes expected = ReadBytes(Path(std::string(name) + ".out"));
    ASSERT_EQ(expected.size(), samples.size() + 44) << name << ": a file of the canonical header";
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(std::string(name) + ", " + threads + " threads");
      const PipedRun run = RunPiped({"-q", "-T", threads, "-d", "-c", std::string(name) + ".csf"});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(run.out == expected) << run.out.size() << " bytes";
      EXPECT_EQ(TempFiles(), Names{});
    }
  }

  // While the reader holds back, csf waits on the pipe with the header and the first samples
  // sent, and no copy of the sound in its scratch folder.
  int inFd = -1, outFd = -1;
  const pid_t pid = Spawn({"-q", "-d", "-c", "kept.csf"}, inFd, outFd);
  ::close(inFd);
  char head[44];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(outFd, head + got, sizeof head - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  ASSERT_EQ(got, sizeof head);
  EXPECT_EQ(std::string(head, 4), "RIFF");
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "csf waits for the reader";
  for (const auto& entry : fs::recursive_directory_iterator(temp))
    EXPECT_NE(entry.path().filename(), "standard-output") << "a copy of the sound in the scratch folder";
  const PipedRun rest = Collect(pid, outFd);
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(rest.out.size() + sizeof head, samples.size() + 44);
}

// Samples that do not match the file's check are found only at the end of a stream whose
// start has gone out: the run fails, naming the file, and leaves nothing.
TEST_F(CsfStreamTest, AStreamThatFailsItsCheckFailsTheRun) {
  WriteWave(Path("a.wav"), TestSamples(BigSamples, 4));
  ASSERT_EQ(Run({"-q", "a.wav"}).status, 0);
  Bytes compressed = ReadBytes(Path("a.csf"));
  // A data word near the sound's end (the stream's start, after the headers) changes the last
  // samples but leaves the trailer intact.
  compressed[40] ^= 0x01;
  WriteBytes(Path("a.csf"), compressed);
  const Names before = WorkFiles();
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    const PipedRun run = RunPiped({"-T", threads, "-d", "-c", "a.csf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("csf: a.csf: ", 0), 0u) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_FALSE(run.out.empty()) << "the stream had begun";
    EXPECT_EQ(WorkFiles(), before);
    EXPECT_EQ(TempFiles(), Names{});
  }
}

TEST_F(CsfStreamTest, StandardInputThatIsNoSoundFailsAndNamesTheStream) {
  struct Case {
    std::vector<std::string> args;
    Bytes data;
    std::string reason;
  };
  const Bytes text(300, 'x');
  const std::vector<Case> cases = {
      {{"-"}, {}, "not a sound file (it is empty)"},
      {{"-"}, text, "not a sound file (neither a WAVE file nor a compressed sound file)"},
      {{"-z", "-"}, text, "not a WAVE file (no RIFF WAVE header)"},
      {{"-d", "-"}, text, "not a compressed sound file (no \"csf\" signature)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const PipedRun run = RunPiped(c.args, c.data);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err, "csf: standard input: " + c.reason + "\n");
    EXPECT_EQ(TempFiles(), Names{});
  }
}

TEST_F(CsfStreamTest, SoundDataIsNeverWrittenToATerminal) {
  WriteWave(Path("a.wav"), TestSamples(3000));
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int inFd = -1, outFd = -1;
  const pid_t pid = Spawn({"-c", "a.wav"}, inFd, outFd, ::ttyname(slave));
  ::close(slave);
  ::close(inFd);
  ::close(outFd);
  const PipedRun run = Collect(pid, -1);
  ::close(master);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "csf: a.wav: standard output is a terminal: sound data is not written there (redirect it, or use "
            "-o FILE)\n");
  EXPECT_EQ(WorkFiles(), Names{"a.wav"});
  EXPECT_EQ(TempFiles(), Names{});
}

TEST_F(CsfStreamTest, AReaderThatGoesAwayOrAFullOutputLeavesNothing) {
  WriteLongWave(Path("big.wav"), BigSamples);
  ASSERT_EQ(Run({"-q", "-o", "big.csf", "big.wav"}).status, 0);
  const Names before = WorkFiles();
  const Bytes wave = ReadBytes(Path("big.wav"));

  // As "csf -c big.wav | head -c 10", from the file and from standard input; and decoding
  // straight into the pipe, "csf -d -c big.csf | head -c 10".
  for (const int way : {0, 1, 2}) {
    SCOPED_TRACE(way);
    const bool fromStdin = way == 1;
    int inFd = -1, outFd = -1;
    const pid_t pid = Spawn(way == 0   ? std::vector<std::string>{"-c", "big.wav"}
                            : way == 1 ? std::vector<std::string>{"-"}
                                       : std::vector<std::string>{"-d", "-c", "big.csf"},
                            inFd, outFd);
    std::thread feeder([inFd, fromStdin, &wave] {
      if (fromStdin) {
        size_t done = 0;
        while (done < wave.size()) {
          const ssize_t written = ::write(inFd, wave.data() + done, wave.size() - done);
          if (written <= 0) break;
          done += size_t(written);
        }
      }
      ::close(inFd);
    });
    char head[10];
    size_t got = 0;
    while (got < sizeof head) {
      const ssize_t n = ::read(outFd, head + got, sizeof head - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    EXPECT_EQ(got, sizeof head);
    EXPECT_EQ(std::string(head, 3), way == 2 ? "RIF" : "csf");
    ::close(outFd);
    const PipedRun run = Collect(pid, -1);
    feeder.join();
    EXPECT_TRUE(run.signalled) << run.status;
    EXPECT_EQ(run.status, 128 + SIGPIPE);
    EXPECT_EQ(run.err, "") << "a filter whose reader went away ends quietly";
    EXPECT_EQ(WorkFiles(), before);
    EXPECT_EQ(TempFiles(), Names{});
  }

  // A full disk behind standard output fails the file with the reason, in both directions.
  for (const char* name : {"big.wav", "big.csf"}) {
    SCOPED_TRACE(name);
    int inFd = -1, outFd = -1;
    const pid_t pid = Spawn({"-c", name}, inFd, outFd, "/dev/full");
    ::close(inFd);
    ::close(outFd);
    const PipedRun full = Collect(pid, -1);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              "csf: " + std::string(name) + ": cannot write standard output: No space left on device\n");
    EXPECT_EQ(WorkFiles(), before);
    EXPECT_EQ(TempFiles(), Names{});
  }
}

// A reader of the results that has gone away (as "csf -t *.csf | head -1" sees once head
// has its line): csf removes its scratch folder and the outputs of its workers, and ends
// quietly by SIGPIPE, sequentially and with -j, whoever wrote to the stream.
TEST_F(CsfStreamTest, AResultReaderThatGoesAwayEndsTheRunQuietlyAndLeavesNothing) {
  WriteWave(Path("a.wav"), TestSamples(40'000, 1));
  WriteWave(Path("b.wav"), TestSamples(40'000, 2));
  ASSERT_EQ(Run({"-q", "-k", "a.wav", "b.wav"}).status, 0);
  const Names before = WorkFiles();
  const Bytes wave = ReadBytes(Path("b.wav"));
  struct Case {
    std::vector<std::string> args;
    bool feedWave;  // standard input
  };
  const std::vector<Case> cases = {
      {{"-t", "a.csf", "b.csf"}, false},             // the scratch folder of the test decode
      {{"-t", "-j", "2", "a.csf", "b.csf"}, false},  // the parent prints
      {{"-l", "a.wav", "b.csf"}, false},
      {{"-q", "-f", "-j", "2", "a.wav", "-"}, true},  // a worker writes the data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    int inFd = -1, outFd = -1;
    const pid_t pid = Spawn(c.args, inFd, outFd);
    ::close(outFd);  // before csf writes its first line
    if (c.feedWave) {
      EXPECT_EQ(::write(inFd, wave.data(), wave.size()), ssize_t(wave.size()));
    }
    ::close(inFd);
    const PipedRun run = Collect(pid, -1);
    EXPECT_TRUE(run.signalled) << run.status;
    EXPECT_EQ(run.status, 128 + SIGPIPE);
    EXPECT_EQ(run.err, "") << "no message about the stream or a worker";
    EXPECT_EQ(WorkFiles(), before);
    EXPECT_EQ(TempFiles(), Names{});
  }
}

// A write to standard output that fails is a failed run with one line that says why, in
// every mode that prints there, however short its output.
TEST_F(CsfStreamTest, AFailedWriteOfTheResultsFailsTheRun) {
  WriteWave(Path("a.wav"), TestSamples(3000));
  ASSERT_EQ(Run({"-q", "-k", "a.wav"}).status, 0);
  const std::vector<std::vector<std::string>> cases = {{"-l", "a.wav"}, {"-t", "a.csf"},
                                                       {"-f", "a.wav"}, {"-t", "-j", "2", "a.csf", "a.wav"},
                                                       {"--help"},      {"-V", "-f", "a.wav"}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    int inFd = -1, outFd = -1;
    const pid_t pid = Spawn(args, inFd, outFd, "/dev/full");
    ::close(inFd);
    ::close(outFd);
    const PipedRun run = Collect(pid, -1);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "csf: cannot write standard output: No space left on device\n");
    EXPECT_EQ(TempFiles(), Names{});
  }
}

TEST_F(CsfStreamTest, AnInterruptWhileReadingOrWritingAStreamLeavesNothing) {
  WriteLongWave(Path("big.wav"), BigSamples);
  const Names before = WorkFiles();

  // Standard input half sent: the copy in the scratch folder exists; csf waits for more.
  {
    int inFd = -1, outFd = -1;
    const pid_t pid = Spawn({"-"}, inFd, outFd);
    const Bytes part = ReadBytes(Path("big.wav"));
    ASSERT_GT(::write(inFd, part.data(), 100'000), 0);
    ASSERT_TRUE(WaitForScratchFile("standard-input"));
    ::kill(pid, SIGINT);
    const PipedRun run = Collect(pid, outFd);
    ::close(inFd);
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(TempFiles(), Names{});
  }
  // Standard output not read: the complete output waits in the scratch folder.
  {
    int inFd = -1, outFd = -1;
    const pid_t pid = Spawn({"-c", "big.wav"}, inFd, outFd);
    ::close(inFd);
    ASSERT_TRUE(WaitForScratchFile("standard-output"));
    ::kill(pid, SIGTERM);
    ::close(outFd);
    const PipedRun run = Collect(pid, -1);
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(WorkFiles(), before);
    EXPECT_EQ(TempFiles(), Names{});
  }
}

// A run killed outright (SIGKILL) leaves its scratch folder in TMPDIR; the next run removes
// it, but neither a folder that a running csf holds nor one that holds anything else.
TEST_F(CsfStreamTest, ARunRemovesTheScratchFoldersOfKilledRunsOnly) {
  WriteWave(Path("a.wav"), TestSamples(3000));
  {
    int inFd = -1, outFd = -1;
    const pid_t pid = Spawn({"-"}, inFd, outFd);
    ASSERT_EQ(::write(inFd, "RIFF", 4), 4);
    ASSERT_TRUE(WaitForScratchFile("standard-input"));
    ::kill(pid, SIGKILL);
    const PipedRun run = Collect(pid, outFd);
    ::close(inFd);
    EXPECT_EQ(run.status, 128 + SIGKILL);
  }
  ASSERT_EQ(TempFiles().size(), 1u) << "left behind";
  const auto planted = [&](const std::string& name, const std::string& file) {
    const std::string folder = temp + "/" + name;
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    WriteBytes(folder + "/" + file, {1});
    return folder;
  };
  const std::string held = planted("csf-Held12", "standard-input");
  const int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  planted("csf-Mine12", "notes.txt");

  const RunResult listed = Run({"-l", "a.wav"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(TempFiles(), (Names{"csf-Held12", "csf-Mine12"}));
  EXPECT_EQ(testkit::SortedNames(held), Names{"standard-input"});
  EXPECT_EQ(testkit::SortedNames(temp + "/csf-Mine12"), Names{"notes.txt"});
  ::close(lock);
}
}  // namespace

}  // namespace quorel
