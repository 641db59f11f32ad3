// A job on several threads whose rounds' memory cannot be had: it never aborts. A compression
// goes on one thread to the same bytes; a decompression fails "not enough memory" and leaves
// nothing behind. The memory is really short: each job runs in a child process whose address
// space may grow only a little past what it holds already, so the limit works the same with
// or without the sanitizers' large reservations.
#include "general/cerror.h"
#include "general/creason.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "job_fixture.h"
#include "jobs/failuretext.h"
#include "engine/wavcmp.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorel {

namespace {

// Room for the one-thread job (its blocks are a few tens of kilobytes), not for a round
// (megabytes) nor a thread's stack.
constexpr unsigned long long HeadroomBytes = 1u << 20;

enum ChildStatus { Complete = 10, NotEnoughMemory = 11, OtherFailure = 12, NoLimit = 13 };

unsigned long long AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// Runs the job on four threads in a child process under the limit; returns its ChildStatus,
// or the signal that ended it plus 100.
int JobUnderTheLimit(const std::string& input, uchar job) {
  const pid_t child = ::fork();
  if (child == 0) {
    CWorkItem item(input.c_str(), job);
    CCompressEngine engine;
    engine.SetThreads(4);
    const unsigned long long inUse = AddressSpaceInUse();
    const rlimit limit{inUse + HeadroomBytes, inUse + HeadroomBytes};
    if (inUse == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(NoLimit);
    FailureReason failure;
    {
      CWorkRecord record(&item, &engine);
      while (ErrorNumber == -1 && !record.Work()) {
      }
      failure = record.Failure();
    }
    if (ErrorNumber == -1) ::_exit(Complete);
    ::_exit(failure.cause == FailureCause::NotEnoughMemory && FailureText(failure) == "not enough memory"
                ? NotEnoughMemory
                : OtherFailure);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ThreadMemory : public JobTest {};

}  // namespace

TEST_F(ThreadMemory, WithoutMemoryForItsRoundsAJobGoesOnOneThreadOrFailsAndLeavesNothing) {
  // Long enough for rounds both ways at four threads.
  const std::string wave = folder / "long.wav";
  const std::vector<byte> waveBytes = WriteMonoWave(wave, 4500000);
  const std::string compressed = CompressFile(wave);  // on one thread
  const std::vector<byte> compressedBytes = ReadFile(compressed);
  std::filesystem::remove(wave);

  std::filesystem::create_directory(folder / "wave");
  const std::string input = folder / "wave/long.wav";
  WriteFile(input, waveBytes);
  EXPECT_EQ(JobUnderTheLimit(input, JobCompress), Complete);
  EXPECT_EQ(ReadFile(folder / "wave/long.csf"), compressedBytes) << "the same bytes as on one thread";
  EXPECT_EQ(folder.Entries("wave"), (std::vector<std::string>{"long.csf", "long.wav"}));

  EXPECT_EQ(JobUnderTheLimit(compressed, JobDecompress), NotEnoughMemory);
  EXPECT_EQ(ReadFile(compressed), compressedBytes);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"long.csf", "wave"})) << "no temporary is left";
}

}  // namespace quorel
