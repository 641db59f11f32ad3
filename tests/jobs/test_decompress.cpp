/*
 * Runs decompress jobs to their end or into a failure, and checks that the compressed input
 * survives and that an older wave at the output name changes only when the job completes.
 * MakeCompressed supplies the input, and settings such as Replace or OFileName are changed between
 * building the CWorkRecord and its first Work() call. The scratch file's folder and the table of
 * file system calls are shared by the whole process, so they are put back after use.
 */
#include "general/cerror.h"
#include "general/cmemory.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "general/file.h"
#include "jobs/jobsettings.h"
#include "job_fixture.h"

#include <cerrno>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace quorel {

namespace {

class DecompressJob : public JobTest {
protected:
  // Runs even when an ASSERT has ended a test early, so a scratch folder set there cannot carry
  // over to the next test.
  void TearDown() override {
    SetTempFileFolder(nullptr);
    JobTest::TearDown();
  }
  // A compressed file "<name>.csf" of `frames` test samples; returns the wave's bytes.
  std::vector<byte> MakeCompressed(const std::string& base, ulong frames) {
    const std::string wave = folder / (base + ".wav");
    const std::vector<byte> bytes = WriteMonoWave(wave, frames);
    CompressFile(wave);
    std::filesystem::remove(wave);
    return bytes;
  }
};

std::string Originator() { return ErrorOriginator ? ErrorOriginator : ""; }

TEST_F(DecompressJob, ReplacesAnExistingWaveOnlyOnceComplete) {
  const std::vector<byte> original = MakeCompressed("Speech", 12000);
  const std::string input = folder / "Speech.csf", output = folder / "Speech.wav";
  const std::vector<byte> inputBytes = ReadFile(input);
  const std::vector<byte> previous = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
  WriteFile(output, previous);

  CWorkItem item(input.c_str(), JobDecompress);
  ASSERT_EQ(ErrorNumber, -1);
  CWorkRecord record(&item);
  ASSERT_EQ(ErrorNumber, -1);
  record.Replace = OutputReplace::Existing;  // as the user asked
  EXPECT_STREQ(record.OFileName, output.c_str());
  // The comparison below is exact, so this has to round as the record does: long double up to the
  // percentage, one rounding to float, then a division by 4, which loses nothing.
  const float step = float(2500 / (static_cast<long double>(item.nSamples) / 1) * 100.0L) / 4.0f;
  EXPECT_EQ(record.PercentStep, step);

  int steps = 0;
  float last = 0.0f;
  for (;;) {
    const char end = record.Work();
    ++steps;
    ASSERT_EQ(ErrorNumber, -1) << Originator();
    if (end) break;
    EXPECT_GT(record.PercentDone, last);
    EXPECT_LT(record.PercentDone, 255.0f);
    last = record.PercentDone;
    // The old bytes must be there in full after each unfinished step, so the new wave cannot be
    // built up under its final name.
    EXPECT_EQ(ReadFile(output), previous) << "step " << steps;
    ASSERT_LT(steps, 10000);
  }
  // Rounded up to blocks of 625, the 2500 / 4 behind PercentStep: an nSamples of 1877 gives 3
  // steps, 1878 gives 4.
  EXPECT_EQ(steps, int((item.nSamples - 2 + 624) / 625));
  EXPECT_EQ(record.PercentDone, 255.0f);
  EXPECT_EQ(ReadFile(output), original);
  EXPECT_EQ(ReadFile(input), inputBytes);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"Speech.csf", "Speech.wav"}));
}

TEST_F(DecompressJob, FileThatCannotBeSetUpLeavesTheOldWaveAlone) {
  MakeCompressed("bad", 5000);
  const std::string input = folder / "bad.csf";
  std::vector<byte> bytes = ReadFile(input);
  bytes[5] = 2;  // stereo: a sound type the engine has no codec for
  WriteFile(input, bytes);
  const std::vector<byte> previous = {'o', 'l', 'd'};
  WriteFile(folder / "bad.wav", previous);

  CWorkItem item(input.c_str(), JobDecompress);
  ASSERT_EQ(ErrorNumber, -1) << Originator();
  {
    CWorkRecord record(&item);
    ASSERT_EQ(ErrorNumber, -1);
    EXPECT_EQ(record.Work(), 0);
    EXPECT_EQ(ErrorNumber, 4);
    EXPECT_EQ(Originator(), "CWorkRecord::Work()\nCannot initiate decompress routines!");
  }
  EXPECT_EQ(ReadFile(folder / "bad.wav"), previous);
  EXPECT_EQ(ReadFile(input), bytes);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"bad.csf", "bad.wav"}));
}

TEST_F(DecompressJob, SetupForPlayWritesTheScratchFileInItsOwnFolder) {
  const std::vector<byte> original = MakeCompressed("tune", 4000);
  std::filesystem::create_directory(folder / "private");
  SetTempFileFolder((folder / "private").c_str());
  EXPECT_STREQ(TempFileName, (folder / "private/temp.wav").c_str());

  CWorkItem item((folder / "tune.csf").c_str(), JobDecompress);
  {
    CWorkRecord record(&item);
    // The record holds its name as an allocated block, so the old one is freed before the pointer
    // is overwritten, and TempFileName is copied rather than shared.
    FreeMemory(record.OFileName);  // what the scheduler does for the setup of a play
    record.OFileName = CopyString(TempFileName);
    RunToEnd(record);
    ASSERT_EQ(ErrorNumber, -1) << Originator();
    EXPECT_EQ(record.PercentDone, 255.0f);
  }
  EXPECT_EQ(ReadFile(TempFileName), original);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"private", "tune.csf"}));
  EXPECT_EQ(folder.Entries("private"), std::vector<std::string>{"temp.wav"});

  SetTempFileFolder(nullptr);
  EXPECT_STREQ(TempFileName, "temp.wav");
}

TEST_F(DecompressJob, OutputNamedAsItsOwnInputFailsAndLeavesTheInput) {
  MakeCompressed("self", 3000);
  const std::string input = folder / "self.csf";
  const std::vector<byte> bytes = ReadFile(input);
  // The link has another name but leads to the same file, so comparing names alone would not
  // notice that the job writes over what it reads.
  std::filesystem::create_symlink(input, folder / "alias.wav");
  for (const std::string& name : {input, folder / "alias.wav"}) {
    CWorkItem item(input.c_str(), JobDecompress);
    CWorkRecord record(&item);
    FreeMemory(record.OFileName);
    record.OFileName = CopyString(name.c_str());
    record.Work();
    EXPECT_EQ(ErrorNumber, 4) << name;
    EXPECT_EQ(Originator(), "CPendingOutput::Begin\nThe output would replace its input");
    ErrorNumber = -1;
  }
  EXPECT_EQ(ReadFile(input), bytes);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"alias.wav", "self.csf"}));
}

TEST_F(DecompressJob, EmptyCompressedSoundFailsAtTheFirstStep) {
  // A header with no data words at all.
  MakeCompressed("none", 3000);
  const std::string input = folder / "none.csf";
  std::vector<byte> bytes = ReadFile(input);
  // In the type the compress job writes, data words start at byte 25, so this keeps the header
  // alone. The zeroed bytes make the item report nSamples as 0.
  bytes.resize(25);
  bytes[9] = bytes[10] = bytes[11] = bytes[12] = 0;
  WriteFile(input, bytes);
  CWorkItem item(input.c_str(), JobDecompress);
  ASSERT_EQ(ErrorNumber, -1) << Originator();
  ASSERT_EQ(item.nSamples, 0u);
  CWorkRecord record(&item);
  EXPECT_EQ(record.PercentStep, 0.0f);
  record.Work();
  EXPECT_EQ(ErrorNumber, 4);
  EXPECT_EQ(Originator(), "CWorkRecord::Work()\nThe sound holds no samples");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"none.csf"});
}

// Reads of the input fail with EIO once armed.
bool ReadsFail = false;
ssize_t FailingRead(int fd, void* buffer, size_t count) {
  if (ReadsFail) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, count);
}

TEST_F(DecompressJob, AFailedReadIsTheReasonWhateverTheDecoderSaysAfterIt) {
  MakeCompressed("song", 30000);
  const std::string input = folder / "song.csf";
  CWorkItem item(input.c_str(), JobDecompress);
  CWorkRecord record(&item);
  ASSERT_EQ(ErrorNumber, -1) << Originator();
  // Swapped in only after item and record exist, so their setup reads normally and the failure
  // meets the job's own steps. Only Read differs from the normal table.
  FileSystemCalls calls = PosixFileSystemCalls();
  calls.Read = FailingRead;
  SetFileSystemCalls(calls);
  ReadsFail = true;
  RunToEnd(record);
  ReadsFail = false;
  SetFileSystemCalls(PosixFileSystemCalls());
  EXPECT_NE(ErrorNumber, -1);
  // The record keeps its own reason, so Failure() still answers after ErrorNumber is set back.
  ErrorNumber = -1;
  EXPECT_EQ(record.Failure().cause, FailureCause::CannotRead);
  EXPECT_EQ(record.Failure().err, EIO);
}
}  // namespace

}  // namespace quorel
