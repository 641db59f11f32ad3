// An engine on several threads gives the bytes of an engine on one: the same data words,
// headers and errors when compressing, the same samples and errors when decompressing,
// whatever the thread count and however the sound falls into rounds and chunks. The
// one-thread engine runs the block-by-block path, so it is the reference throughout.

#include "general/cerror.h"
#include "general/creason.h"
#include "general/file.h"
#include "random_walk.h"
#include "engine_jobs.h"
#include "kernel_levels.h"
#include "memory_sound.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quorel {

namespace {

const int ThreadCounts[] = {2, 3, 8};

void ExpectSame(const Job& a, const Job& b, const std::string& what) {
  EXPECT_EQ(a.setup, b.setup) << what;
  EXPECT_EQ(a.error, b.error) << what;
  EXPECT_EQ(a.header.nSamples, b.header.nSamples) << what;
  EXPECT_EQ(a.header.Compression, b.header.Compression) << what;
  EXPECT_EQ(a.header.Type, b.header.Type) << what;
  EXPECT_EQ(a.typeHeader, b.typeHeader) << what;
  EXPECT_TRUE(a.words == b.words) << what << ": the data words differ";
  EXPECT_TRUE(a.samples == b.samples) << what << ": the samples differ";
}

// Small rounds: many rounds, and chunks of a cycle or two, on short sounds. Otherwise rounds
// of a million samples, a quarter of the default, so that two of them fit in a test.
void Configure(CEngine& E, int threads, bool smallRounds) {
  E.Threads = threads;
  E.RoundThreshold = 0;  // rounds for every sound, however short
  E.RoundSampleLimit = smallRounds ? 3001 : 1u << 20;
  if (smallRounds) E.ChunkDigitLimit = 1500;
}

// A quiet sound whose differences are each one symbol under N = 4 (steps of -1, 0 and 1),
// but for one jump of 5 at the start, which makes N = 4 the analysis's choice and takes 3
// symbols: n samples give n + 1 digits.
std::vector<uchar> QuietWalk(std::size_t n, unsigned seed) {
  std::vector<uchar> s = RandomWalk(n, 1, seed);
  if (n > 1) s[0] = uchar(s[1] >= 128 ? s[1] - 5 : s[1] + 5);
  return s;
}

// The table size of the coder for `base`.
ushort TableSizeOf(ushort base) {
  CEngine E;
  E.EncodeSetup(base);
  const ushort size = E.TableSize;
  E.ClearCoder();
  return size;
}

// A file for the samples that the engine writes itself, gone with the object.
struct SampleFile {
  int fd = ::memfd_create("samples", MFD_CLOEXEC);
  SampleFile() = default;
  ~SampleFile() { ::close(fd); }
  SampleFile(const SampleFile&) = delete;
  SampleFile& operator=(const SampleFile&) = delete;
};

// Compresses at one thread and at each count, then decompresses the reference stream at
// each count, with the kernels of every level; everything must equal the one-thread result of
// the plain kernels, and that the sound. Returns the one-thread compression.
Job CheckEveryCount(const std::vector<uchar>& sound, uchar type, const std::string& name,
                    bool smallRounds = true) {
  CEngine one;
  one.Kernel = &KernelsAt(KernelLevel::Generic);
  const Job reference = CompressWith(one, sound, type);
  const Job back = DecompressWith(one, reference);
  if (reference.setup && reference.error == -1) {
    EXPECT_TRUE(back.samples == sound) << name;
  }
  // Rounds of the default size with positional reads; small rounds with them and without
  // (the calling thread then reads every chunk).
  const struct { bool small, positional; } setups[] = {{false, true}, {true, true}, {true, false}};
  for (const Kernels* kernels : EveryKernelTable()) {
    CEngine alone;
    alone.Kernel = kernels;
    ExpectSame(CompressWith(alone, sound, type), reference, name + ", one thread, " + KernelTrace(*kernels));
    ExpectSame(DecompressWith(alone, reference), back, name + ", one thread, " + KernelTrace(*kernels));
  }
  for (const auto [small, positional] : setups) {
    if (small && !smallRounds) continue;
    for (const int threads : ThreadCounts)
      for (const Kernels* kernels : EveryKernelTable()) {
        const std::string what = name + ", " + std::to_string(threads) + " threads" +
                                 (small ? ", small rounds" : "") + (positional ? "" : ", read in turn") +
                                 ", " + KernelTrace(*kernels);
        CEngine E;
        Configure(E, threads, small);
        E.Kernel = kernels;
        const Job compressed = CompressWith(E, sound, type, positional);
        ExpectSame(compressed, reference, what + ", compressing");
        // Rounds for every sound they can code, and for every stream of a whole cycle (a
        // cycle is at most 1024 digits, and a sound of n samples at least n - 1).
        EXPECT_EQ(compressed.rounds, reference.error == -1 && sound.size() >= 2) << what;
        const Job decompressed = DecompressWith(E, reference, positional);
        ExpectSame(decompressed, back, what + ", decompressing");
        if (sound.size() > 4 * MaxCoderTableSize) {
          EXPECT_TRUE(decompressed.rounds) << what;
        }
        // The engine's writer puts each round at its place in a file of the caller's: the same
        // samples as it hands out, and nothing more.
        if (kernels == EveryKernelTable().front() && decompressed.rounds) {
          SampleFile file;
          const Job placed = DecompressWith(E, reference, positional, file.fd);
          ExpectSame(placed, back, what + ", into a file");
          EXPECT_TRUE(placed.placed) << what;
          EXPECT_TRUE(placed.fileSamples == back.samples) << what << ": the file's samples differ";
        }
      }
  }
  return reference;
}

TEST(Threads, EdgeLengthsGiveTheBytesOfOneThread) {
  ErrorNumber = -1;
  // Type 0: n samples are n - 1 digits. Type 1 on the quiet walk: n + 1 digits.
  const ushort digitTable = TableSizeOf(ushort(2 * 4 + 1));  // the walk of spread 4: -4 .. 4
  const ushort symbolTable = TableSizeOf(5);
  struct Case {
    const char* name;
    std::size_t length;
    uchar type;
  };
  std::vector<Case> cases = {
      {"1 sample", 1, DigitType},
      {"2 samples", 2, DigitType},
      {"1 sample", 1, SymbolType},
      {"2 samples", 2, SymbolType},
      {"a cycle less one", std::size_t(digitTable), DigitType},
      {"a cycle", std::size_t(digitTable) + 1, DigitType},
      {"a cycle and one", std::size_t(digitTable) + 2, DigitType},
      {"two cycles", 2 * std::size_t(digitTable) + 1, DigitType},
      {"a cycle less one", std::size_t(symbolTable) - 2, SymbolType},
      {"a cycle", std::size_t(symbolTable) - 1, SymbolType},
      {"a cycle and one", std::size_t(symbolTable), SymbolType},
      {"a block less one", CompressStep - 1u, DigitType},
      {"a block", CompressStep, DigitType},
      {"a block and one", CompressStep + 1u, DigitType},
      {"a block less one", CompressStep - 1u, SymbolType},
      {"a block and one", CompressStep + 1u, SymbolType},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + (c.type == DigitType ? ", type 0" : ", type 1");
    std::vector<uchar> sound = c.type == DigitType ? RandomWalk(c.length, 4, unsigned(c.length))
                                                   : QuietWalk(c.length, unsigned(c.length));
    // The digit walk's range is -4 .. 4 from its start on.
    if (c.type == DigitType && c.length >= 4) {
      sound[2] = sound[0] = sound[3];
      sound[1] = uchar(sound[3] + 4);
    }
    const Job reference = CheckEveryCount(sound, c.type, name);
    if (c.length < 4) continue;
    // The lengths above hold only under the parameters they were worked out for.
    ASSERT_EQ(reference.error, -1) << name;
    ASSERT_EQ(reference.typeHeader.size(), std::size_t(TypeHeaderBytes(c.type))) << name;
    if (c.type == DigitType) {
      EXPECT_EQ(GetTypeHeaderField(reference.typeHeader.data(), TypeHeaderMin), 4) << name;
      EXPECT_EQ(GetTypeHeaderField(reference.typeHeader.data(), TypeHeaderMax), 4) << name;
    } else {
      EXPECT_EQ(GetTypeHeaderField(reference.typeHeader.data(), TypeHeaderN), 4) << name;
    }
  }
}

TEST(Threads, SoundsOfManyRoundsGiveTheBytesOfOneThread) {
  ErrorNumber = -1;
  // Loud walks: many differences of several symbols, so that chunks begin inside one.
  CheckEveryCount(RandomWalk(40001, 60, 7), SymbolType, "a loud walk, type 1");
  CheckEveryCount(RandomWalk(40001, 12, 8), SymbolType, "a walk, type 1");
  CheckEveryCount(RandomWalk(30011, 20, 9), DigitType, "a walk, type 0");
  // Beyond two rounds of a million samples, with chunks of the default size.
  CheckEveryCount(RandomWalk((1u << 21) + 4097, 6, 10), SymbolType, "three rounds, type 1", false);
}

// A damaged stream decodes to whatever it decodes to one block at a time, error included.
TEST(Threads, DamagedStreamsDecodeAsOnOneThread) {
  ErrorNumber = -1;
  CEngine one;
  const Job loud = CompressWith(one, RandomWalk(30000, 60, 11), SymbolType);
  const Job plain = CompressWith(one, RandomWalk(30000, 20, 12), DigitType);
  ASSERT_EQ(loud.error, -1);
  ASSERT_EQ(plain.error, -1);
  std::mt19937 rng(5);
  std::vector<std::pair<std::string, Job>> damaged;
  for (const Job* source : {&loud, &plain}) {
    for (int k = 0; k < 3; ++k) {
      Job j = *source;
      // Words anywhere but the tail.
      std::uniform_int_distribution<std::size_t> at(0, j.words.size() - 4);
      for (int n = 0; n < 40; ++n) j.words[at(rng)] = ushort(rng());
      damaged.push_back({"damaged words " + std::to_string(k), j});
    }
    Job remainder = *source;  // a remainder after a wrap that says there was more
    remainder.words[remainder.words.size() - 3] ^= 1;
    damaged.push_back({"a changed remainder", remainder});
  }
  // A stream of nothing but escapes: digits that are all N (4) make one difference that
  // never ends, so no chunk has a symbol to start from.
  {
    CEngine coder;
    coder.EncodeSetup(5);
    std::vector<ushort> digits(std::size_t(coder.TableSize) * 7 + 11, 4);
    std::vector<ushort> words(digits.size() + 16);
    coder.DEncIn = digits.data();
    coder.DEncOut = words.data();
    coder.DEncOutSize = ulong(words.size());
    words.resize(coder.Encode(ushort(digits.size()), 1));
    coder.DEncIn = coder.DEncOut = nullptr;  // not the engine's to release
    coder.ClearCoder();
    Job escapes;
    escapes.header.Type = SymbolType;
    escapes.header.Compression = 0.5f;
    escapes.typeHeader = {0, 0, 0, 0, 128, 0, 4, 0};  // min 0, max 0, first 128, N 4
    escapes.words = words;
    damaged.push_back({"escapes only", escapes});
  }
  for (const auto& [name, stream] : damaged) {
    const Job reference = DecompressWith(one, stream);
    for (const int threads : ThreadCounts) {
      CEngine E;
      Configure(E, threads, true);
      const Job decompressed = DecompressWith(E, stream);
      ExpectSame(decompressed, reference, name + ", " + std::to_string(threads) + " threads");
      if (name != "a changed remainder") {
        EXPECT_TRUE(decompressed.rounds) << name;
      }
    }
  }
}

// A sound that changes after its analysis (a file written to meanwhile): from one sample on,
// it is moved up or down, so that a single difference falls outside the analysed range,
// above its greatest or below its least. The same error at every count, whether that
// difference is in the first round coded (the sound's end) or a later one.
TEST(Threads, ADifferenceOutsideTheAnalysisFailsAsOnOneThread) {
  ErrorNumber = -1;
  const int shift = 40;  // more than the walk's steps, and room for it either way
  std::vector<uchar> sound = RandomWalk(40000, 12, 51);
  for (uchar& sample : sound) sample = uchar(std::clamp(int(sample), shift, 255 - shift));
  struct Case {
    const char* name;
    std::size_t from;
    int by;
  } cases[] = {{"near the end, up", 39990, shift},
               {"near the end, down", 39990, -shift},
               {"near the start, up", 5, shift},
               {"near the start, down", 5, -shift}};
  for (const Case& c : cases) {
    std::vector<uchar> changed = sound;
    for (std::size_t k = c.from; k < changed.size(); ++k) changed[k] = uchar(changed[k] + c.by);
    CEngine one;
    const Job reference = CompressWith(one, sound, SymbolType, false, &changed);
    ASSERT_EQ(reference.error, 2) << c.name;
    for (const int threads : ThreadCounts) {
      for (const bool positional : {false, true}) {
        CEngine E;
        Configure(E, threads, true);
        EXPECT_EQ(CompressWith(E, sound, SymbolType, positional, &changed).error, reference.error)
            << c.name << ", " << threads << " threads";
      }
    }
  }
}

// A job left half-way, while its next round is being made on the pool, ends its threads'
// work before its memory and its sound go; the engine's next jobs are as a new engine's.
// A write of the sample file that fails, whichever round it is, ends the job with the
// system's reason; a write that takes only part of a round is carried on.
int WritesBeforeFailure = -1;  // -1: none fails
ssize_t FailingWriteRunsAt(int fd, const struct iovec* parts, int count, off_t offset) {
  if (WritesBeforeFailure == 0) {
    errno = ENOSPC;
    return -1;
  }
  if (WritesBeforeFailure > 0) --WritesBeforeFailure;
  // At most a page at a time: the writer must go on from where a write stopped.
  struct iovec first = parts[0];
  first.iov_len = std::min<std::size_t>(first.iov_len, 4096);
  (void)count;
  return ::pwritev(fd, &first, 1, offset);
}

TEST(Threads, AFailedWriteOfTheSampleFileFailsTheJob) {
  ErrorNumber = -1;
  CEngine one;
  const std::vector<uchar> sound = RandomWalk(200000, 12, 61);
  const Job reference = CompressWith(one, sound, SymbolType);
  ASSERT_EQ(reference.error, -1);
  FileSystemCalls calls = PosixFileSystemCalls();
  calls.WriteRunsAt = FailingWriteRunsAt;
  SetFileSystemCalls(calls);
  for (const int before : {-1, 0, 1, 20}) {
    SCOPED_TRACE(before);
    WritesBeforeFailure = before;
    CEngine E;
    Configure(E, 3, true);
    SampleFile file;
    const Job placed = DecompressWith(E, reference, true, file.fd);
    ASSERT_TRUE(placed.placed);
    if (before == -1) {
      EXPECT_EQ(placed.error, -1);
      EXPECT_TRUE(placed.fileSamples == sound);
    } else {
      EXPECT_EQ(placed.error, 1);
      EXPECT_EQ(placed.failure.cause, FailureCause::CannotWrite);
      EXPECT_EQ(placed.failure.err, ENOSPC);
      EXPECT_LT(placed.samples.size(), sound.size()) << "the job ended at the failure";
    }
  }
  SetFileSystemCalls(PosixFileSystemCalls());
  WritesBeforeFailure = -1;
}

TEST(Threads, AJobLeftHalfWayLeavesTheEngineAsNew) {
  ErrorNumber = -1;
  const std::vector<uchar> sound = RandomWalk(60000, 25, 41);
  CEngine one;
  const Job reference = CompressWith(one, sound, SymbolType);
  ASSERT_EQ(reference.error, -1);
  for (const int threads : ThreadCounts) {
    const std::string what = std::to_string(threads) + " threads";
    CEngine E;
    Configure(E, threads, true);
    for (const int calls : {1, 2, 5}) {
      {
        MemorySound input(sound);
        input.Positional = true;
        ASSERT_TRUE(E.SetupAnalysis(&input, SymbolType, CompressStep));
        while (!E.Analyse()) {
        }
        ASSERT_TRUE(E.CompressSetup(CompressStep));
        for (int k = 0; k < calls; ++k) EXPECT_FALSE(E.Compress()) << what;
        E.ClearCompressMemory();
      }
      {
        MemorySound words = MemorySound::Words(reference.words);
        words.Positional = true;
        ASSERT_TRUE(E.DeCompressSetupWords(&words, reference.header.Type, reference.header.Compression,
                                           reference.typeHeader.data(), DecompressStep));
        for (int k = 0; k < calls; ++k) EXPECT_FALSE(E.DeCompress()) << what;
        E.ClearCompressMemory();
      }
      EXPECT_EQ(ErrorNumber, -1) << what;
      ExpectSame(CompressWith(E, sound, SymbolType, true), reference, what + ", compressing after");
      EXPECT_TRUE(DecompressWith(E, reference, true).samples == sound) << what << ", decompressing after";
    }
  }
}

// Tasks started on the pool run there, each once, while the caller goes on; what comes next
// on the pool waits for them.
TEST(Threads, StartedTasksRunOnThePoolWhileTheCallerGoesOn) {
  CWorkers pool;
  const std::size_t count = 200;
  std::vector<std::atomic<int>> runs(count);
  std::atomic<int> onCaller{0}, done{0}, before{0};
  const std::thread::id caller = std::this_thread::get_id();
  pool.Start(3, count, [&](std::size_t i) {
    if (std::this_thread::get_id() == caller) ++onCaller;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    ++runs[i];
    ++done;
  });
  // A second start waits for the first one's tasks, and so does a run.
  pool.Start(2, 10, [&](std::size_t) { before += done.load() == int(count) ? 0 : 1; });
  pool.Run(4, 10, [&](std::size_t) { before += done.load() == int(count) ? 0 : 1; });
  pool.Wait();
  EXPECT_TRUE(pool.Ready());
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  EXPECT_EQ(onCaller.load(), 0);
  EXPECT_EQ(before.load(), 0);
}

// Threads started ahead of the first round take part in it, and rounds that follow one
// another at once (short ones, where a thread may still be on its way out of the last)
// run each of their tasks once: never one of a round that is over, nor one twice.
TEST(Threads, APoolStartedAheadRunsEachTaskOfEachRoundOnce) {
  CWorkers pool;
  pool.Prepare(4);
  EXPECT_EQ(pool.Helpers(), 3);
  const std::size_t rounds = 3000;
  std::vector<int> runs(rounds * 5, 0);
  for (std::size_t round = 0; round < rounds; ++round) {
    const std::size_t count = 1 + round % 5;
    std::atomic<std::size_t> left{count};
    pool.Run(4, count, [&](std::size_t i) {
      ++runs[round * 5 + i];  // each index is this task's alone
      --left;
    });
    ASSERT_EQ(left.load(), 0u) << "round " << round << " returned with tasks under way";
    if (round % 7 == 0) {
      pool.Start(3, count, [&](std::size_t i) { ++runs[round * 5 + i]; });
      pool.Wait();
    }
  }
  EXPECT_EQ(pool.Helpers(), 3);
  for (std::size_t round = 0; round < rounds; ++round)
    for (std::size_t i = 0; i < 5; ++i)
      EXPECT_EQ(runs[round * 5 + i], i < 1 + round % 5 ? (round % 7 == 0 ? 2 : 1) : 0) << round << ", " << i;
}

// Pages handed back read as zero again and stay usable, across the 2 MB boundaries where
// the slices are cut and in a last partial page.
TEST(Threads, DroppedRoundPagesReadAsZeroAndStayUsable) {
  CWorkers pool;
  const std::size_t bytes = (std::size_t(5) << 20) + 100;
  CRoundBuffer<unsigned char> a, b;
  ASSERT_TRUE(a.Ensure(bytes));
  ASSERT_TRUE(b.Ensure(3000));
  std::memset(a.data(), 0x5A, a.bytes());
  std::memset(b.data(), 0xA5, b.bytes());
  DropRoundPages(pool, 3, {{a.data(), a.bytes()}, {b.data(), b.bytes()}, {nullptr, 0}});
  EXPECT_EQ(std::count(a.data(), a.data() + a.bytes(), 0), std::ptrdiff_t(a.bytes()));
  EXPECT_EQ(std::count(b.data(), b.data() + b.bytes(), 0), std::ptrdiff_t(b.bytes()));
  a.data()[a.bytes() - 1] = 7;
  EXPECT_EQ(a.data()[a.bytes() - 1], 7);
}

// Two engines of several threads each, side by side.
TEST(Threads, TwoEnginesOfSeveralThreadsAtOnce) {
  ErrorNumber = -1;
  const std::vector<uchar> a = RandomWalk(50000, 30, 21), b = RandomWalk(45000, 9, 22);
  CEngine one;
  const Job aRef = CompressWith(one, a, SymbolType), bRef = CompressWith(one, b, DigitType);
  Job aGot, bGot, aBack, bBack;
  std::thread first([&] {
    CEngine E;
    Configure(E, 3, true);
    aGot = CompressWith(E, a, SymbolType);
    aBack = DecompressWith(E, aGot);
  });
  std::thread second([&] {
    CEngine E;
    Configure(E, 4, true);
    bGot = CompressWith(E, b, DigitType);
    bBack = DecompressWith(E, bGot);
  });
  first.join();
  second.join();
  ExpectSame(aGot, aRef, "the first engine");
  ExpectSame(bGot, bRef, "the second engine");
  EXPECT_TRUE(aBack.samples == a);
  EXPECT_TRUE(bBack.samples == b);
}

}  // namespace

namespace {
// Threads pay only on long sounds: a short one goes block by block at any count.
TEST(Threads, OnlyLongSoundsGoInRounds) {
  ErrorNumber = -1;
  const std::size_t threshold = CEngine().RoundThreshold;
  for (const std::size_t length : {std::size_t(5000), threshold - 1, threshold}) {
    CEngine E;
    E.Threads = 8;
    EXPECT_EQ(CompressWith(E, RandomWalk(length, 20, 31), SymbolType).rounds, length >= E.RoundThreshold)
        << length;
  }
}
}  // namespace

// A round that codes to far more than the analysis's estimate maps more memory when it comes;
// where the system has none left, the job fails "not enough memory" (a pending error and its
// reason), the engine neither aborts nor throws, and it takes the next job as new. The memory
// is really short: the job runs in a child process whose address space may grow only a little
// past what it holds once its rounds are set up, so the limit works the same with or without
// the sanitizers' large reservations.
TEST(Threads, ARoundThatOutgrowsTheMemoryLeftFailsTheJob) {
  // Quiet but for its first million samples, which the rounds reach last: that round's words
  // are several times the estimate made from the whole sound.
  std::vector<uchar> sound = QuietWalk(12u << 20, 7);
  std::mt19937 rng(3);
  for (std::size_t k = 1; k < (1u << 20); ++k) sound[k] = uchar(rng());
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    CEngine E;
    Configure(E, 4, false);
    MemorySound samples(sound);
    if (!E.SetupAnalysis(&samples, SymbolType, CompressStep)) ::_exit(20);
    while (!E.Analyse()) {
    }
    if (!E.CompressSetup(CompressStep) || !E.WorksInRounds() || ErrorNumber != -1) ::_exit(21);
    std::ifstream status("/proc/self/status");
    unsigned long long inUse = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) inUse = std::stoull(line.substr(7)) * 1024;
    const rlimit limit{inUse + (256u << 10), inUse + (256u << 10)};
    if (inUse == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(22);
    while (!E.Compress() && ErrorNumber == -1) {
    }
    if (ErrorNumber == -1) ::_exit(23);  // the job completed: the test did not make memory short
    if (PendingFailure().cause != FailureCause::NotEnoughMemory) ::_exit(24);
    E.ClearCompressMemory();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace quorel
