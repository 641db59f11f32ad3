/*
 * Runs compress jobs one Work() call at a time and checks what each step leaves behind: return
 * value, progress, error state and the names in the folder. A CWorkRecord, built on a CWorkItem
 * that outlives it, works in two passes of up to 2500 frames a step: analysis up to 50.0 percent,
 * then compression, with 255.0 as the mark of a finished job. ErrorNumber and ErrorOriginator are
 * globals; -1 means no error. Decompressing the output again shows that the sound's bytes survive.
 */
#include "general/cerror.h"
#include "general/clist.h"
#include "general/cmemory.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "job_fixture.h"
#include "jobs/pendingoutput.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace quorel {

namespace {

class CompressJob : public JobTest {};

std::string Originator() { return ErrorOriginator ? ErrorOriginator : ""; }

bool HasTempFile(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) return true;
  return false;
}

// Only the extension after the last dot is replaced, however many dots the folder and the
// name hold, both ways.
TEST_F(CompressJob, TheOutputNameReplacesOnlyTheLastExtension) {
  // The folder has a dot too: cutting take.2/my..song.wav at its first dot would give take.csf
  // instead of take.2/my..song.csf.
  const std::string sub = folder / "take.2";
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  for (const std::string& stem : {folder / "my.song", sub + "/my..song", sub + "/plain"}) {
    SCOPED_TRACE(stem);
    const std::vector<byte> original = WriteMonoWave(stem + ".wav", 3000);
    EXPECT_EQ(CompressFile(stem + ".wav"), stem + ".csf");
    // The input goes before the way back, so that the wave compared below can only come from the
    // decompression.
    std::filesystem::remove(stem + ".wav");
    EXPECT_EQ(DecompressFile(stem + ".csf"), stem + ".wav");
    EXPECT_EQ(ReadFile(stem + ".wav"), original);
  }
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"my.song.csf", "my.song.wav", "take.2"}));
}

TEST_F(CompressJob, TenThousandFramesStepByStepThenRoundTrip) {
  // The upper-case extension keeps the input apart from the restored Ding.wav on a case-sensitive
  // file system.
  const std::string input = folder / "Ding.WAV";
  const std::vector<byte> original = WriteMonoWave(input, 10000);
  CWorkItem item(input.c_str(), JobCompress);
  ASSERT_EQ(ErrorNumber, -1);
  {
    CWorkRecord record(&item);
    ASSERT_EQ(ErrorNumber, -1);
    EXPECT_EQ(item.Status, StatusActive);
    EXPECT_STREQ(record.OFileName, (folder / "Ding.csf").c_str());
    // 10000 frames are four blocks of 2500, each handled once in either pass, so a step is worth
    // 100 / 8 = 12.5. Multiples of 12.5 are exact in a float, which is why plain equality works
    // for the progress here.
    EXPECT_EQ(record.PercentStep, 12.5f);
    EXPECT_EQ(record.PercentDone, 0.0f);

    // The analysis pass: no output of any kind yet.
    for (float expected : {12.5f, 25.0f, 37.5f, 50.0f}) {
      EXPECT_EQ(record.Work(), 0);
      ASSERT_EQ(ErrorNumber, -1) << Originator();
      EXPECT_EQ(record.PercentDone, expected);
      EXPECT_EQ(record.OFile, nullptr);
      EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Ding.WAV"});
    }
    // The compression pass writes under a temporary name beside the output.
    for (float expected : {62.5f, 75.0f, 87.5f}) {
      EXPECT_EQ(record.Work(), 0);
      ASSERT_EQ(ErrorNumber, -1) << Originator();
      EXPECT_EQ(record.PercentDone, expected);
      EXPECT_NE(record.OFile, nullptr);
      EXPECT_FALSE(Exists(folder / "Ding.csf"));
      EXPECT_TRUE(HasTempFile(folder.Entries()));
      EXPECT_EQ(PendingOutputCount(), 1);
    }
    // The eighth step would bring the sum to 100; it completes the output under its final name and
    // reports 255.0 instead.
    EXPECT_EQ(record.Work(), 1);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
    EXPECT_EQ(record.PercentDone, 255.0f);
    EXPECT_EQ(record.OFile, nullptr);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Ding.WAV", "Ding.csf"}));
    EXPECT_EQ(PendingOutputCount(), 0);
    EXPECT_EQ(record.Work(), 1) << "a finished job stays finished";
  }
  EXPECT_EQ(item.Status, StatusFinished);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Ding.WAV", "Ding.csf"}));
  EXPECT_EQ(ReadFile(input), original) << "the input is only read";

  const std::string restored = DecompressFile(folder / "Ding.csf");
  EXPECT_EQ(restored, folder / "Ding.wav");
  EXPECT_EQ(ReadFile(restored), original);
}

TEST_F(CompressJob, ShortSoundAnalysesInOneStepAndCompressesInTheNext) {
  // One full block, then two partial ones. For 1000 frames a step of 2500 / 1000 * 50 would add
  // 125 percent, so progress has to be held at 50.0 when the analysis ends.
  for (ulong frames : {2500u, 1000u, 17u}) {
    const std::string input = folder / ("short" + std::to_string(frames) + ".wav");
    const std::vector<byte> original = WriteMonoWave(input, frames);
    CWorkItem item(input.c_str(), JobCompress);
    CWorkRecord record(&item);
    EXPECT_EQ(record.Work(), 0);
    ASSERT_EQ(ErrorNumber, -1) << frames << ": " << Originator();
    EXPECT_EQ(record.PercentDone, 50.0f);
    EXPECT_EQ(record.OFile, nullptr);
    EXPECT_EQ(record.Work(), 1) << frames;
    ASSERT_EQ(ErrorNumber, -1) << frames << ": " << Originator();
    EXPECT_EQ(record.PercentDone, 255.0f);
    const std::string output = record.OFileName;
    EXPECT_EQ(ReadFile(DecompressFile(output)), original) << frames;
  }
}

struct Refused {
  ushort channels, bits;
  ulong frames;
  const char* originator;
};

TEST_F(CompressJob, UnsupportedOrEmptySoundFailsAtTheFirstStepAndLeavesTheOldOutput) {
  const char notSupported[] = "CWorkRecord::Work()\nWave file type not Supported";
  const char noSamples[] = "CWorkRecord::Work()\nThe sound holds no samples";
  const Refused cases[] = {
      {2, 8, 5000, notSupported},  // stereo
      {1, 16, 5000, notSupported},
      {3, 8, 5000, notSupported},  // more channels: never reaches the engine's phases
      {1, 8, 0, noSamples},
  };
  const std::vector<byte> previous = {'o', 'l', 'd', ' ', 'c', 's', 'f'};
  for (const Refused& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
    TempFolder here;
    const std::string input = here / "x.wav";
    const ulong frameBytes = ulong((c.bits + 7) / 8) * c.channels;
    WriteFile(input, WaveBytes(c.channels, c.bits, 8000, std::vector<byte>(c.frames * frameBytes, 0x55)));
    WriteFile(here / "x.csf", previous);
    CWorkItem item(input.c_str(), JobCompress);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
    {
      CWorkRecord record(&item);
      ASSERT_EQ(ErrorNumber, -1);
      // The failing step returns 0, just as a step of an unfinished job does, so a caller has to
      // look at ErrorNumber to notice the failure. Only the next call returns 1.
      EXPECT_EQ(record.Work(), 0);
      EXPECT_EQ(ErrorNumber, 4);
      EXPECT_EQ(Originator(), c.originator);
      EXPECT_EQ(record.OFile, nullptr);
      EXPECT_EQ(here.Entries(), (std::vector<std::string>{"x.csf", "x.wav"}));
      ErrorNumber = -1;
      EXPECT_EQ(record.Work(), 1) << "a failed job does nothing more";
      EXPECT_EQ(ErrorNumber, -1);
    }
    EXPECT_EQ(here.Entries(), (std::vector<std::string>{"x.csf", "x.wav"}));
    EXPECT_EQ(ReadFile(here / "x.csf"), previous);
  }
}

TEST_F(CompressJob, ChannelCountZeroFailsAtTheFirstStepWithoutDividingByIt) {
  const std::string input = folder / "none.wav";
  WriteFile(input, WaveBytes(0, 8, 8000, std::vector<byte>(100, 0x80)));
  CWorkItem item(input.c_str(), JobCompress);
  ASSERT_EQ(ErrorNumber, -1) << "a wave file of no channels is still an item";
  ASSERT_EQ(item.Channels, 0);
  CWorkRecord record(&item);
  EXPECT_EQ(record.PercentStep, 0.0f);
  record.Work();
  EXPECT_EQ(ErrorNumber, 4);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"none.wav"});
}

// 480001 frames: the 32-bit float sum of the 192 analysis steps before the last one reaches
// 50.0 although the exact sum stays below it. The compression must still be set up only
// after the last analysis step, once.
TEST_F(CompressJob, RoundingOfTheProgressSumCannotStartCompressionEarly) {
  const ulong frames = 480001;
  const std::string input = folder / "long.wav";
  const std::vector<byte> original = WriteMonoWave(input, frames);
  CWorkItem item(input.c_str(), JobCompress);
  std::string output;
  {
    CWorkRecord record(&item);
    int steps = 0, stepsAtFifty = 0;
    for (;;) {
      const char end = record.Work();
      ++steps;
      ASSERT_EQ(ErrorNumber, -1) << "step " << steps << ": " << Originator();
      // The first step that shows exactly 50.0 counts as the end of the analysis. After 192 steps
      // the exact progress is 50 * 480000 / 480001, about 49.9999; if rounding let it show 50.0
      // there, this would record 192 instead of 193 and the check after the loop would fail.
      if (stepsAtFifty == 0 && record.PercentDone == 50.0f) stepsAtFifty = steps;
      if (stepsAtFifty == 0) {
        ASSERT_LT(record.PercentDone, 50.0f) << "step " << steps;
        ASSERT_EQ(record.OFile, nullptr) << "step " << steps;
      } else if (steps > stepsAtFifty) {
        ASSERT_GT(record.PercentDone, 50.0f) << "step " << steps;
      }
      if (end) break;
      ASSERT_LT(steps, 1000);
    }
    // Rounded up: (480001 + 2499) / 2500 = 193 blocks, the last of a single frame, so the whole
    // job takes 386 steps.
    const int blocks = int((frames + 2499) / 2500);
    EXPECT_EQ(stepsAtFifty, blocks);
    EXPECT_EQ(steps, 2 * blocks);
    EXPECT_EQ(record.PercentDone, 255.0f);
    output = record.OFileName;
  }
  EXPECT_EQ(ReadFile(DecompressFile(output)), original);
}

}  // namespace

namespace {

// Blocks in use, less the error module's copy of the last report (released here).
ushort LiveBlocks() {
  // The pointer is cleared along with the release because Originator() and the next call of this
  // function read it again.
  FreeMemory(ErrorOriginator);
  ErrorOriginator = nullptr;
  return AllocatedMemoryList ? AllocatedMemoryList->nItems : 0;
}

// However a job ends, the record and the engine give back every block they took.
TEST_F(CompressJob, EveryEndingReleasesTheJobsMemory) {
  const std::string input = folder / "mem.wav";
  // 12000 frames are five blocks, so 2 steps stop inside the analysis and 7 stop two steps into
  // the compression.
  WriteMonoWave(input, 12000);
  WriteFile(folder / "stereo.wav", WaveBytes(2, 8, 8000, std::vector<byte>(4000, 0x40)));
  struct Ending {
    const char* what;
    const char* file;
    int steps;  // steps before the record is destroyed; -1: to the end
  };
  // Item and record live only inside the lambda, so both are destroyed before the caller counts
  // blocks. ErrorNumber is set back because the refused ending leaves an error in it.
  auto run = [&](const Ending& ending) {
    CWorkItem item((folder / ending.file).c_str(), JobCompress);
    CWorkRecord record(&item);
    if (ending.steps < 0)
      RunToEnd(record);
    else
      for (int i = 0; i < ending.steps; ++i) record.Work();
    ErrorNumber = -1;
  };
  const Ending complete = {"complete", "mem.wav", -1};
  for (const Ending& ending :
       {complete, Ending{"abandoned in the compression", "mem.wav", 7}, Ending{"refused", "stereo.wav", 1}}) {
    const ushort before = LiveBlocks();
    run(ending);
    EXPECT_EQ(LiveBlocks(), before) << ending.what;
  }
  // The engine keeps the distribution of an analysis pass that was broken off until its
  // next analysis setup: one block, never more.
  const ushort before = LiveBlocks();
  run({"abandoned in the analysis", "mem.wav", 2});
  EXPECT_LE(LiveBlocks(), before + 1);
  // A complete run includes that next analysis setup, so the count has to come back to where it
  // started.
  run(complete);
  EXPECT_EQ(LiveBlocks(), before);
}

}  // namespace

}  // namespace quorel
