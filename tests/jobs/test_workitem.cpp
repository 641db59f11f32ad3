/*
 * Checks what building a CWorkItem from a file name yields: the fields filled from a WAVE or
 * compressed file, the job it settles on, and the state left behind when the name or file is
 * refused. The tests write small files into the fixture's folder, build items from them, and read
 * the item's fields together with the global ErrorNumber, where -1 means no error. That number
 * stays set until something resets it and affects items built later, so loops over several files
 * put it back to -1 where a failure could carry over.
 */
#include "sound/ccompressedsound.h"
#include "general/cerror.h"
#include "jobs/cworkitem.h"
#include "job_fixture.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace quorel {

namespace {

class WorkItem : public JobTest {};

// Runs a block with the current directory set to `folder`, so that short relative names
// can be tried.
class InFolder {
public:
  // The old directory is saved in the initialiser, before the body changes it; the other way
  // round, the destructor would return to the wrong place.
  explicit InFolder(const std::string& folder) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  // Runs even when a failed ASSERT leaves the test early. The current directory belongs to the
  // whole process, so later tests would otherwise start in this folder.
  ~InFolder() { std::filesystem::current_path(previous); }

private:
  std::filesystem::path previous;
};

TEST_F(WorkItem, WaveFileUnderUpperCaseFoldersKeepsItsNameAndOpens) {
  std::filesystem::create_directories(folder / "Music/Old Sounds");
  const std::string name = folder / "Music/Old Sounds/Ding.WAV";
  WriteMonoWave(name, 3000, 22050);

  for (uchar job : {uchar(JobCompress), uchar(JobPlay)}) {
    CWorkItem item(name.c_str(), job);
    ASSERT_EQ(ErrorNumber, -1) << (ErrorOriginator ? ErrorOriginator : "");
    EXPECT_STREQ(item.Item, name.c_str());
    EXPECT_STREQ(item.Name, "Ding.WAV");
    EXPECT_EQ(item.Type, TypeWav);
    EXPECT_EQ(item.Job, job);
    EXPECT_EQ(item.Status, StatusWaiting);
    // A WAVE file has no compression type or ratio yet, so these hold 255 and 0; a compressed file
    // fills both from its header.
    EXPECT_EQ(item.CType, 255);
    EXPECT_EQ(item.Compression, 0.0f);
    EXPECT_EQ(item.Selected, 0);
    EXPECT_EQ(item.Channels, 1);
    EXPECT_EQ(item.Rate, 22050);
    EXPECT_EQ(item.nSamples, 3000u);
    EXPECT_EQ(item.Bits, 8);
    EXPECT_EQ(item.Position, 0u);
    EXPECT_EQ(item.Buffer, nullptr);
  }
}

TEST_F(WorkItem, ExtensionTellsTheTypeWhateverItsCase) {
  for (const char* file : {"a.wav", "b.WAV", "c.Wav", "d.wAv"}) {
    const std::string name = folder / file;
    WriteMonoWave(name, 100);
    CWorkItem item(name.c_str(), JobCompress);
    EXPECT_EQ(ErrorNumber, -1) << file;
    EXPECT_EQ(item.Type, TypeWav) << file;
    EXPECT_EQ(item.Job, JobCompress) << file;
    // If one spelling fails, its error must not stay pending, or the items for the following names
    // would fail with it.
    ErrorNumber = -1;
  }
}

TEST_F(WorkItem, CompressedFileTakesItsHeaderAndAnyRequestButPlayMeansDecompress) {
  const std::string wave = folder / "speech.wav";
  WriteMonoWave(wave, 6000);
  const std::string made = CompressFile(wave);
  const std::string name = folder / "SPEECH.CSF";
  // The made file is renamed to capitals, so the signature and extension are tried under an
  // upper-case name too.
  std::filesystem::rename(made, name);

  // A second, separate reading of the same header supplies the expected values, so the item is
  // compared with the file and not with fixed numbers alone.
  CCompressedSound header(name.c_str());
  ASSERT_EQ(ErrorNumber, -1);
  for (uchar requested : {uchar(0), uchar(JobCompress), uchar(JobDecompress)}) {
    CWorkItem item(name.c_str(), requested);
    ASSERT_EQ(ErrorNumber, -1);
    EXPECT_EQ(item.Type, TypeCsf);
    EXPECT_EQ(item.Job, JobDecompress);
    EXPECT_STREQ(item.Name, "SPEECH.CSF");
    EXPECT_STREQ(item.Item, name.c_str());
    EXPECT_EQ(item.CType, 1);
    EXPECT_EQ(item.CType, header.CompressType);
    EXPECT_EQ(item.Compression, header.Compression);
    EXPECT_GT(item.Compression, 0.0f);
    EXPECT_EQ(item.nSamples, header.nSamples);  // data words, not frames
    EXPECT_EQ(item.Channels, 1);
    EXPECT_EQ(item.Bits, 8);
  }
  // Play is the one request that is kept; the three in the loop, compress included, all became
  // JobDecompress.
  CWorkItem play(name.c_str(), JobPlay);
  EXPECT_EQ(play.Job, JobPlay);
  EXPECT_EQ(play.Type, TypeCsf);
}

// With `writeWave` false and `content` null no file is made at all, which is the missing-file
// case. An empty string is not null and makes a file of zero bytes.
struct RefusedName {
  const char* name;     // relative to the test's folder
  bool writeWave;       // the file exists and holds a valid wave file
  const char* content;  // or these bytes (when not null)
  short error;
};

TEST_F(WorkItem, RefusedNamesAndFilesLeaveAnUnusableItem) {
  const RefusedName cases[] = {
      {"A.WA", true, nullptr, 4},                                          // four characters
      {"NOTEWAV", true, nullptr, 4},                                       // no point before the extension
      {"SONG.MP3", false, "ID3 then anything but a compressed sound", 4},  // no signature
      {"fake.wav", false, "RIFX this is not a wave file at all....", 4},
      {"empty.csf", false, "", 4},
      {"missing.wav", false, nullptr, 1},  // closing the failed file reports last
  };
  // The names must stay relative: with the folder in front, "A.WA" would no longer be four
  // characters long and the length rule would not be tried.
  InFolder inFolder(folder.Path());
  for (const RefusedName& c : cases) {
    if (c.writeWave) WriteMonoWave(c.name, 100);
    if (c.content) WriteFile(c.name, std::vector<byte>(c.content, c.content + std::strlen(c.content)));
    // Clears the error of the case before, so that the number read below belongs to this item.
    ErrorNumber = -1;
    {
      CWorkItem item(c.name, JobCompress);
      EXPECT_EQ(ErrorNumber, c.error) << c.name;
      EXPECT_EQ(item.Name, nullptr) << c.name;
      EXPECT_STREQ(item.Item, c.name);
    }  // destroying the failed item must be safe
  }
  ErrorNumber = -1;
  WriteMonoWave("A.WAV", 100);  // five characters is enough
  CWorkItem shortest("A.WAV", JobCompress);
  EXPECT_EQ(ErrorNumber, -1);
  EXPECT_STREQ(shortest.Name, "A.WAV");
}

TEST_F(WorkItem, AnErrorPendingBeforehandLeavesTheNameUnset) {
  const std::string name = folder / "ok.wav";
  WriteMonoWave(name, 100);
  SignalError(2, "earlier");
  CWorkItem item(name.c_str(), JobCompress);
  EXPECT_EQ(item.Name, nullptr);
  // The earlier error keeps its number; building the item neither clears nor replaces it.
  EXPECT_EQ(ErrorNumber, 2);
}

TEST_F(WorkItem, IsEqualComparesTheExactNameAndTheJob) {
  const std::string upper = folder / "A.WAV", lower = folder / "a.wav";
  WriteMonoWave(upper, 100);
  WriteMonoWave(lower, 200);  // on Linux a different file
  // `first` and `again` are separate objects for one file and job, so equality has to come from
  // their contents and not from their addresses.
  CWorkItem first(upper.c_str(), JobCompress), again(upper.c_str(), JobCompress);
  CWorkItem play(upper.c_str(), JobPlay), other(lower.c_str(), JobCompress);
  ASSERT_EQ(ErrorNumber, -1);
  EXPECT_EQ(first.IsEqual(&again), 1);
  again.Status = StatusFinished;  // status plays no part
  EXPECT_EQ(first.IsEqual(&again), 1);
  EXPECT_EQ(first.IsEqual(&play), 0);
  EXPECT_EQ(first.IsEqual(&other), 0);
  // A null item is a valid argument and simply compares as different.
  EXPECT_EQ(first.IsEqual(nullptr), 0);
}

}  // namespace

}  // namespace quorel
