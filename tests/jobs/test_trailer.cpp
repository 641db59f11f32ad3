// The trailer through the jobs: WAVE files with chunks, odd lengths and leftovers come back
// byte for byte; the stream before the trailer is the file written without one; every changed
// bit of the data words that changes the sound fails the decompression; a damaged trailer is
// only a warning.
#include "general/cerror.h"
#include "general/cmemory.h"
#include "general/creason.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "job_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quorel {

namespace {

using testkit::Append16;
using testkit::Append32;
using testkit::AppendText;

// The warning hook receives two strings and no context pointer, so the count and the last cause
// live at file scope. SetUp clears both, which keeps the warnings of one test out of the next.
int warnings = 0;
FailureCause lastWarning = FailureCause::None;
void CountWarning(const char*, const char*) {
  ++warnings;
  // The reason is read inside the hook, while the warning is being shown. Only the latest cause is
  // kept; the count tells whether there were more.
  lastWarning = ShownWarningReason().cause;
}

class TrailerJob : public JobTest {
protected:
  void SetUp() override {
    JobTest::SetUp();
    // Set after the base set-up, so that these hooks are the ones in place while the test runs.
    // They outlive the fixture object, so TearDown has to put the defaults back.
    SetErrorHooks({CountWarning, [] {}});
    warnings = 0;
    lastWarning = FailureCause::None;
  }
  void TearDown() override {
    SetErrorHooks(DefaultErrorHooks());
    JobTest::TearDown();
  }

  // Compresses `wave` into `csf` (with or without a trailer); false when the job failed.
  bool Compress(const std::string& wave, const std::string& csf, bool trailer = true) {
    CWorkItem item(wave.c_str(), JobCompress);
    CWorkRecord record(&item);
    record.WriteTrailer = trailer;
    record.Replace = OutputReplace::Existing;
    // The name must be in place before the job runs, so that the output goes to `csf` and not to
    // the name the record started with.
    FreeMemoryName(record, csf);
    RunToEnd(record);
    // Success needs both: no error pending (ErrorNumber at -1) and the progress at its end mark of
    // 255.0f. The number then goes back to -1, because an item built while an error is pending
    // gets no Name, and the next job of the test would inherit this one's failure.
    const bool ok = ErrorNumber == -1 && record.PercentDone == 255.0f;
    ErrorNumber = -1;
    return ok;
  }
  // Decompresses `csf` into `wave`; false when the job failed (the reason in `reason`).
  bool Decompress(const std::string& csf, const std::string& wave, FailureReason* reason = nullptr,
                  bool* restored = nullptr) {
    CWorkItem item(csf.c_str(), JobDecompress);
    // A file the item cannot take ends here, before a record exists, so `reason` and `restored`
    // keep whatever the caller put in them.
    if (ErrorNumber != -1) {
      ErrorNumber = -1;
      return false;
    }
    CWorkRecord record(&item);
    record.Replace = OutputReplace::Existing;
    FreeMemoryName(record, wave);
    RunToEnd(record);
    const bool ok = ErrorNumber == -1 && record.PercentDone == 255.0f;
    // Both answers are taken while the record is still alive, and after a failed job as well as a
    // good one.
    if (reason) *reason = record.Failure();
    if (restored) *restored = record.Restored();
    ErrorNumber = -1;
    return ok;
  }
  static void FreeMemoryName(CWorkRecord& record, const std::string& name);
};

void TrailerJob::FreeMemoryName(CWorkRecord& record, const std::string& name) {
  // The name the record already holds is released first, or it would leak. The copy makes the
  // record independent of `name`, which belongs to the caller.
  FreeMemory(record.OFileName);
  record.OFileName = CopyString(name.c_str());
}

// Lays out a four-letter name, the body length in 32 bits and the body. No pad byte is added, so a
// caller with an odd body has to supply it.
std::vector<byte> Chunk(const char* name, const std::vector<byte>& body) {
  std::vector<byte> out;
  AppendText(out, name);
  Append32(out, std::uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A WAVE file as other programs write them: `before` chunks between "fmt " (of `formatBytes`
// bytes: 16, or 18 with an extra-size field) and "data", the samples, and `after` behind them.
std::vector<byte> OddWave(const std::vector<byte>& samples, const std::vector<byte>& before,
                          const std::vector<byte>& after, std::uint32_t formatBytes = 16,
                          std::int64_t declared = -1) {
  std::vector<byte> format;
  Append16(format, 1);
  Append16(format, 1);
  Append32(format, 11025);
  Append32(format, 11025);
  Append16(format, 1);
  Append16(format, 8);
  // The six fields above make 16 bytes. Asking for 18 appends two zero bytes, an extra-size field
  // of 0; anything below 16 would cut off real fields.
  format.resize(formatBytes, 0);
  std::vector<byte> body;
  AppendText(body, "WAVE");
  const std::vector<byte> fmt = Chunk("fmt ", format);
  body.insert(body.end(), fmt.begin(), fmt.end());
  body.insert(body.end(), before.begin(), before.end());
  AppendText(body, "data");
  // A negative `declared` writes the true length. With 30000 declared over 20000 samples, the
  // header claims 10000 bytes that are not there.
  Append32(body, std::uint32_t(declared < 0 ? samples.size() : std::uint64_t(declared)));
  body.insert(body.end(), samples.begin(), samples.end());
  body.insert(body.end(), after.begin(), after.end());
  std::vector<byte> file;
  AppendText(file, "RIFF");
  // The RIFF length counts from "WAVE" onwards, so the 8 bytes of "RIFF" and the length itself are
  // left out.
  Append32(file, std::uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<byte> Text(const std::string& s) { return std::vector<byte>(s.begin(), s.end()); }

TEST_F(TrailerJob, WaveFilesOfEveryShapeComeBackByteForByte) {
  const std::vector<byte> samples = TestSamples(20001);
  const std::vector<byte> even(samples.begin(), samples.end() - 1);
  std::vector<byte> padded = {0};  // the pad byte after an odd data chunk
  // The length 26 must be given because the text holds zero bytes: 8 for "INFOISFT", 4 for the
  // length 14, and 14 for the recorder's name with its closing zero. Without it the string would
  // stop after the \x0e.
  const std::vector<byte> list = Chunk("LIST", Text(std::string("INFOISFT\x0e\0\0\0Some Recorder\0", 26)));
  padded.insert(padded.end(), list.begin(), list.end());
  const std::vector<byte> fact = Chunk("fact", {0x21, 0x4E, 0, 0});
  struct Case {
    const char* what;
    std::vector<byte> file;
  };
  const Case cases[] = {
      {"canonical", WaveBytes(1, 8, 11025, even)},
      {"LIST before the data", OddWave(even, list, {})},
      {"18-byte fmt and a fact chunk", OddWave(even, fact, {}, 18)},
      {"odd data, its pad byte and a LIST after it", OddWave(samples, {}, padded)},
      {"3914 bytes after the last chunk", OddWave(even, {}, std::vector<byte>(3914, 0xA5))},
      {"a data chunk that claims more than the file holds", OddWave(even, {}, {}, 16, 30000)},
      {"a RIFF length that does not fit",
       [&] {
         std::vector<byte> f = WaveBytes(1, 8, 11025, even);
         // Bytes 4 to 7 hold the RIFF length, lowest byte first, so flipping this bit moves the
         // length by 16 and leaves the rest of the file alone.
         f[4] ^= 0x10;
         return f;
       }()},
  };
  for (const Case& c : cases) {
    const std::string wave = folder / "in.wav", csf = folder / "in.csf", back = folder / "back.wav";
    WriteFile(wave, c.file);
    ASSERT_TRUE(Compress(wave, csf)) << c.what;
    bool restored = false;
    ASSERT_TRUE(Decompress(csf, back, nullptr, &restored)) << c.what;
    EXPECT_TRUE(restored) << c.what;
    EXPECT_EQ(ReadFile(back), c.file) << c.what;
  }
  // The count is not cleared between cases, so this one check covers the whole table.
  EXPECT_EQ(warnings, 0);
}

TEST_F(TrailerJob, BytesPastTheLimitAreNotKeptAndTheSamplesStillChecked) {
  const std::vector<byte> samples = TestSamples(20000);
  // The chunk's body alone is 1 << 20 = 1048576 bytes, beside only 20000 bytes of samples.
  const std::vector<byte> file = OddWave(samples, Chunk("LIST", std::vector<byte>(1u << 20, 'x')), {});
  const std::string wave = folder / "big.wav", csf = folder / "big.csf", back = folder / "back.wav";
  WriteFile(wave, file);
  ASSERT_TRUE(Compress(wave, csf));
  // Starts as true, so the false expected below has to come from the job and not from the initial
  // value.
  bool restored = true;
  ASSERT_TRUE(Decompress(csf, back, nullptr, &restored));
  EXPECT_FALSE(restored);
  EXPECT_EQ(ReadFile(back), WaveBytes(1, 8, 11025, samples));  // the plain header
}

TEST_F(TrailerJob, TheStreamBeforeTheTrailerIsTheFileWrittenWithoutOne) {
  const std::string wave = folder / "s.wav", with = folder / "with.csf", without = folder / "without.csf";
  WriteMonoWave(wave, 30000);
  ASSERT_TRUE(Compress(wave, with, true));
  ASSERT_TRUE(Compress(wave, without, false));
  const std::vector<byte> a = ReadFile(with), b = ReadFile(without);
  // Must hold before the next line, which would step past the end of `a` if the file with the
  // trailer were the shorter one.
  ASSERT_GT(a.size(), b.size());
  EXPECT_EQ(std::vector<byte>(a.begin(), a.begin() + std::ptrdiff_t(b.size())), b);
  // Without a trailer the file decodes as before, to the plain WAVE file.
  const std::string back = folder / "back.wav";
  bool restored = true;
  ASSERT_TRUE(Decompress(without, back, nullptr, &restored));
  // The input has no extra chunks, so its bytes come back either way; only this flag shows that
  // nothing was restored from a trailer.
  EXPECT_FALSE(restored);
  EXPECT_EQ(ReadFile(back), ReadFile(wave));
}

TEST_F(TrailerJob, EveryChangedBitOfTheDataWordsThatChangesTheSoundFailsTheJob) {
  const std::string wave = folder / "s.wav", csf = folder / "s.csf", bad = folder / "bad.csf",
                    back = folder / "back.wav";
  const std::vector<byte> original = WriteMonoWave(wave, 1500);
  ASSERT_TRUE(Compress(wave, csf));
  ASSERT_TRUE(Compress(wave, folder / "plain.csf", false));
  const std::vector<byte> good = ReadFile(csf);
  // The data words begin after 17 header bytes and 8 more, at 25. They end where the file without
  // a trailer ends, because that file is the exact beginning of the other, so no flip touches the
  // trailer.
  const std::size_t wordsStart = 25, wordsEnd = ReadFile(folder / "plain.csf").size();
  int failed = 0, same = 0;
  for (std::size_t at = wordsStart; at < wordsEnd; ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<byte> changed = good;
      changed[at] ^= byte(1 << bit);
      WriteFile(bad, changed);
      FailureReason reason;
      if (Decompress(bad, back, &reason)) {
        // Only a change that leaves the sound as it was may pass: the same file comes back.
        EXPECT_EQ(ReadFile(back), original) << "byte " << at << " bit " << bit;
        ++same;
      } else {
        // An earlier flip that passed may have left back.wav behind, so this also asks that a
        // failing job leaves no older output under that name.
        EXPECT_FALSE(Exists(back));
        ++failed;
      }
    }
  }
  // Guards against a hollow pass: with an empty range, or flips that all left the sound alone, the
  // loop would prove nothing about the check.
  EXPECT_GT(failed, 0);
  // How the flips divide depends on the compressed bytes, so the two counts are reported and not
  // compared with fixed numbers.
  RecordProperty("failed", failed);
  RecordProperty("same sound", same);
}

TEST_F(TrailerJob, SamplesThatDoNotMatchTheCheckFailWithTheReasonAndKeepNothing) {
  const std::string wave = folder / "s.wav", csf = folder / "s.csf", back = folder / "back.wav";
  WriteMonoWave(wave, 5000);
  ASSERT_TRUE(Compress(wave, csf));
  std::vector<byte> bytes = ReadFile(csf);
  // Byte 40 lies 15 bytes after the start of the words at 25, so it is the second byte of the
  // eighth 16-bit word.
  bytes[40] ^= 0x10;  // in the data words
  WriteFile(csf, bytes);
  FailureReason reason;
  EXPECT_FALSE(Decompress(csf, back, &reason));
  EXPECT_EQ(reason.cause, FailureCause::Damaged);
  EXPECT_EQ(reason.part, FailurePart::Samples);
  EXPECT_FALSE(Exists(back));
}

TEST_F(TrailerJob, ADamagedTrailerIsAWarningAndTheSamplesDecodeAsBefore) {
  const std::vector<byte> samples = TestSamples(8000);
  // The extra chunk makes the input differ from a plain WAVE file, so falling back to the plain
  // header shows in the output bytes.
  const std::vector<byte> file = OddWave(samples, Chunk("LIST", Text("INFOxxxx")), {});
  const std::string wave = folder / "s.wav", csf = folder / "s.csf", back = folder / "back.wav";
  WriteFile(wave, file);
  ASSERT_TRUE(Compress(wave, csf));
  const std::vector<byte> good = ReadFile(csf);
  struct Case {
    const char* what;
    std::vector<byte> file;
  };
  std::vector<byte> flipped = good;
  flipped[good.size() - 30] ^= 1;  // in the kept header
  const Case cases[] = {
      {"a changed byte", flipped},
      {"cut short", std::vector<byte>(good.begin(), good.end() - 3)},
  };
  for (const Case& c : cases) {
    WriteFile(csf, c.file);
    // Cleared for each case, so that exactly one warning is asked of each damaged file and not one
    // for both.
    warnings = 0;
    bool restored = true;
    ASSERT_TRUE(Decompress(csf, back, nullptr, &restored)) << c.what;
    EXPECT_FALSE(restored) << c.what;
    EXPECT_EQ(warnings, 1) << c.what;
    EXPECT_EQ(lastWarning, FailureCause::DamagedCheck) << c.what;
    EXPECT_EQ(ReadFile(back), WaveBytes(1, 8, 11025, samples)) << c.what;
  }
}

}  // namespace

}  // namespace quorel
