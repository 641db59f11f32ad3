// A job on several threads whose rounds' memory cannot be had never aborts and leaves no
// temporary: without it at its start the job goes on one thread, to the same bytes, and once
// its rounds are set up it has what they need. (A round that outgrows the memory left fails
// "not enough memory": see the engine's tests.) The memory is really short: each job runs in a
// child process whose address space may grow only a little past what it holds already, so the
// limit works the same with or without the sanitizers' large reservations.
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

// Runs the job on four threads in a child process under the limit, from the job's start or
// from the moment its compression's rounds are under way; returns its ChildStatus, or the signal that ended
// it plus 100.
int JobUnderTheLimit(const std::string& input, uchar job, bool fromTheRounds) {
  const pid_t child = ::fork();
  if (child == 0) {
    CWorkItem item(input.c_str(), job);
    CCompressEngine engine;
    engine.SetThreads(4);
    FailureReason failure;
    {
      CWorkRecord record(&item, &engine);
      bool limited = false;
      int passes = 0;  // the passes in rounds begun: the analysis's, then the compression's
      float last = -1.0f;
      for (;;) {
        const float progress = engine.RoundProgress();
        if (progress >= 0.0f && (last < 0.0f || progress < last)) ++passes;
        last = progress;
        if (!limited && (!fromTheRounds || passes == 2)) {
          const unsigned long long inUse = AddressSpaceInUse();
          const rlimit limit{inUse + HeadroomBytes, inUse + HeadroomBytes};
          if (inUse == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(NoLimit);
          limited = true;
        }
        if (ErrorNumber != -1 || record.Work()) break;
      }
      if (!limited) ::_exit(NoLimit);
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

TEST_F(ThreadMemory, AJobShortOfMemoryForItsRoundsGivesTheBytesOfOneThreadAndLeavesNothing) {
  // Long enough for rounds both ways at four threads.
  const std::vector<byte> waveBytes = WriteMonoWave(folder / "long.wav", 4500000);
  const std::vector<byte> compressedBytes = ReadFile(CompressFile(folder / "long.wav"));  // one thread
  struct Case {
    const char* what;
    uchar job;
    bool fromTheRounds;
    int status;
  };
  const Case cases[] = {
      {"compressing, short from the start", JobCompress, false, Complete},
      {"decompressing, short from the start", JobDecompress, false, Complete},
      {"compressing, short once its rounds are under way", JobCompress, true, Complete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder here;
    const bool compressing = c.job == JobCompress;
    const std::string input = here / (compressing ? "long.wav" : "long.csf");
    const std::vector<byte>& inputBytes = compressing ? waveBytes : compressedBytes;
    WriteFile(input, inputBytes);
    EXPECT_EQ(JobUnderTheLimit(input, c.job, c.fromTheRounds), c.status);
    EXPECT_EQ(ReadFile(input), inputBytes);
    if (c.status == Complete) {
      EXPECT_EQ(ReadFile(here / (compressing ? "long.csf" : "long.wav")),
                compressing ? compressedBytes : waveBytes)
          << "the same bytes as on one thread";
      EXPECT_EQ(here.Entries(), (std::vector<std::string>{"long.csf", "long.wav"}));
    } else {
      EXPECT_EQ(here.Entries(), std::vector<std::string>{"long.wav"}) << "no temporary is left";
    }
  }
}

}  // namespace quorel
