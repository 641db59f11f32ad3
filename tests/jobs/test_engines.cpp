// Work records and their engines: each compress or decompress job runs on an engine of its
// own or on one it is given, so jobs stepped in turn give the bytes of jobs run one after
// the other.

#include "general/cerror.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "job_fixture.h"
#include "engine/wavcmp.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorel {

namespace {

class JobEngines : public JobTest {};

// Steps every record in turn, one step each, until all have ended; fails on an error.
void StepInTurn(const std::vector<CWorkRecord*>& records) {
  std::vector<bool> ended(records.size(), false);
  for (int round = 0; round < 100000; ++round) {
    bool all = true;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!ended[i]) ended[i] = records[i]->Work() != 0;
      ASSERT_EQ(ErrorNumber, -1) << (ErrorOriginator ? ErrorOriginator : "");
      all = all && ended[i];
    }
    if (all) return;
  }
  FAIL() << "the jobs did not end";
}

TEST_F(JobEngines, JobsSteppedInTurnGiveTheBytesOfJobsRunOneAfterTheOther) {
  // Two sounds of different lengths and rates, each longer than several steps.
  const std::string a = folder / "a.wav", b = folder / "b.wav";
  const std::vector<byte> aWave = WriteMonoWave(a, 23456, 11025);
  WriteFile(b, WaveBytes(1, 8, 8000, TestSamples(17001, 7)));
  const std::vector<byte> bWave = ReadFile(b);

  // One after the other.
  const std::vector<byte> aAlone = ReadFile(CompressFile(a));
  const std::vector<byte> bAlone = ReadFile(CompressFile(b));
  ASSERT_FALSE(aAlone.empty());
  ASSERT_NE(aAlone, bAlone);
  std::filesystem::remove(folder / "a.csf");
  std::filesystem::remove(folder / "b.csf");

  // Both compressions in turn, one step each.
  {
    CWorkItem aItem(a.c_str(), JobCompress), bItem(b.c_str(), JobCompress);
    CWorkRecord aRecord(&aItem), bRecord(&bItem);
    StepInTurn({&aRecord, &bRecord});
  }
  EXPECT_EQ(ReadFile(folder / "a.csf"), aAlone);
  EXPECT_EQ(ReadFile(folder / "b.csf"), bAlone);

  // Both directions in turn: a's decompression beside b's compression again.
  std::filesystem::remove(folder / "a.wav");
  std::filesystem::remove(folder / "b.csf");
  {
    const std::string aCsf = folder / "a.csf";
    CWorkItem aItem(aCsf.c_str(), JobDecompress), bItem(b.c_str(), JobCompress);
    CWorkRecord aRecord(&aItem), bRecord(&bItem);
    StepInTurn({&aRecord, &bRecord});
  }
  EXPECT_EQ(ReadFile(folder / "a.wav"), aWave);
  EXPECT_EQ(ReadFile(folder / "b.csf"), bAlone);
  EXPECT_EQ(ReadFile(b), bWave);
}

TEST_F(JobEngines, AGivenEngineServesOneRecordAfterAnother) {
  const std::string a = folder / "a.wav";
  const std::vector<byte> aWave = WriteMonoWave(a, 9000);
  const std::vector<byte> aAlone = ReadFile(CompressFile(a));
  std::filesystem::remove(folder / "a.csf");

  CCompressEngine engine;
  {
    CWorkItem item(a.c_str(), JobCompress);
    CWorkRecord record(&item, &engine);
    RunToEnd(record);
    ASSERT_EQ(ErrorNumber, -1);
    EXPECT_EQ(record.PercentDone, 255.0f);
  }
  EXPECT_EQ(ReadFile(folder / "a.csf"), aAlone);
  std::filesystem::remove(a);
  {
    const std::string aCsf = folder / "a.csf";
    CWorkItem item(aCsf.c_str(), JobDecompress);
    CWorkRecord record(&item, &engine);
    RunToEnd(record);
    ASSERT_EQ(ErrorNumber, -1);
  }
  EXPECT_EQ(ReadFile(a), aWave);
  EXPECT_EQ(engine.GetTypeHeader(), nullptr) << "the record released the engine's job";
}

}  // namespace

}  // namespace quorel
