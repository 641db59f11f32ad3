// A ".wav" file on disk compressed into a ".csf" file and back, through the sound file
// classes and the engine, driven step by step as a work record drives them: the analysis in
// steps of 2500 frames, the compression in blocks of 2500 samples appended to the output,
// the type header handed over after the last block, and the decompression in steps of 625
// words (the window's) or 2500 (csf's) into a new WAVE file. After each step a pending error
// ends the job and removes its output, as the scheduler does.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/ccompressedsound.h"
#include "general/cmemory.h"
#include "sound/cwave.h"
#include "sound_file_fixture.h"
#include "engine/wavcmp.h"

namespace quorel {

namespace {

constexpr ushort WorkStep = 2500;
constexpr ushort DecompressStep = WorkStep / 4;
constexpr ushort ToolDecompressStep = WorkStep;
// Far more steps than any sound here needs: a job that takes more is looping.
constexpr int StepLimit = 100000;

const Bytes TenSamples = {128, 131, 129, 124, 124, 126, 135, 120, 128, 130};

// The 44-byte header and the samples of an 8-bit mono file, as decompression writes it.
Bytes CanonicalWave(const Bytes& samples, std::uint32_t rate) {
  return RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, rate, 8)}, {"data", samples}});
}

std::uint32_t FloatWord(float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// How a job ended.
struct JobEnd {
  bool setup = false;  // the setup calls accepted the input
  short error = -1;    // the error pending at the end (-1: none)
  int steps = 0;       // Work steps taken
  int blocks = 0;      // Compress or DeCompress calls
  float compression = 0.0f;
};

class FilesEndToEndTest : public SoundFileTest {
protected:
  CCompressEngine engine;

  void TearDown() override {
    engine.ClearCompressMemory();
    SoundFileTest::TearDown();
  }

  std::string Write(const Bytes& bytes, const std::string& name) {
    const std::string path = dir.File(name);
    WriteBytes(path, bytes);
    return path;
  }

  // The compress job: input WAVE file to output ".csf" file.
  JobEnd CompressJob(const std::string& in, const std::string& out, uchar type) {
    JobEnd end;
    Cwave input(in.c_str());
    if (ErrorNumber != -1 || !input.isCorrectFormat()) return Ended(end);
    if (!engine.SetupAnalysis(&input, type, WorkStep)) return Ended(end);
    while (!engine.Analyse()) {
      if (++end.steps > StepLimit || ErrorNumber != -1) return Ended(end);
    }
    if (!engine.CompressSetup(WorkStep)) return Ended(end);
    end.setup = true;
    if (ErrorNumber != -1) return Ended(end);
    end.compression = engine.GetMainHeader()->Compression;
    CCompressedSound* output = new CCompressedSound(engine.GetMainHeader(), out.c_str());
    bool last = false;
    while (!last && ErrorNumber == -1 && ++end.steps <= StepLimit) {
      last = engine.Compress();
      ++end.blocks;
      output->putSamples(output->Position, engine.GetCompressBlockSize(), engine.GetCompressBuffer());
      if (last) {
        output->setCHeader(engine.GetTypeHeader());
        engine.ClearCompressMemory();
      }
    }
    if (!last || ErrorNumber != -1) output->Delete();
    delete output;
    return Ended(end);
  }

  // The decompress job: input ".csf" file to output WAVE file.
  JobEnd DecompressJob(const std::string& in, const std::string& out, ushort step = DecompressStep) {
    JobEnd end;
    CCompressedSound input(in.c_str());
    if (ErrorNumber != -1 || !input.isCompressedSound) return Ended(end);
    if (!engine.DeCompressSetup(&input, step)) return Ended(end);
    end.setup = true;
    if (ErrorNumber != -1) return Ended(end);
    Cwave* output = new Cwave(engine.GetMainHeader(), out.c_str());
    bool last = false;
    while (!last && ErrorNumber == -1 && ++end.steps <= StepLimit) {
      last = engine.DeCompress();
      ++end.blocks;
      output->putSamples(output->Position, engine.GetCompressBlockSize(), engine.GetCompressBuffer());
      if (last) engine.ClearCompressMemory();
    }
    if (!last || ErrorNumber != -1) output->Delete();
    delete output;
    return Ended(end);
  }

  JobEnd Ended(JobEnd end) {
    end.error = ErrorNumber;
    engine.ClearCompressMemory();
    return end;
  }
};

// The ".csf" bytes of the ten-sample sound: signature, version, main header, type header,
// words.
Bytes TenSampleCsf(uchar type, float compression, const Bytes& typeHeader, const Bytes& words) {
  Bytes b;
  AppendText(b, "csf");
  b.push_back(10);
  b.push_back(type);
  b.push_back(1);
  Append16(b, 11025);
  b.push_back(8);
  Append32(b, std::uint32_t(words.size() / 2));
  Append32(b, FloatWord(compression));
  b.insert(b.end(), typeHeader.begin(), typeHeader.end());
  b.insert(b.end(), words.begin(), words.end());
  return b;
}

TEST_F(FilesEndToEndTest, TenSamplesUnderType1AreTheDocumentedBytesBothWays) {
  const std::string wav = Write(CanonicalWave(TenSamples, 11025), "ten.wav");
  const std::string csf = dir.File("ten.csf");
  const JobEnd compressed = CompressJob(wav, csf, 1);
  ASSERT_TRUE(compressed.setup);
  ASSERT_EQ(compressed.error, -1) << Originator();
  EXPECT_NEAR(compressed.compression, 0.5547f, 0.0005f);
  EXPECT_EQ(ReadBytes(csf),
            TenSampleCsf(1, compressed.compression, {0x0F, 0x00, 0x09, 0x00, 0x80, 0x00, 0x08, 0x00},
                         {0x27, 0x0F, 0x86, 0xD4, 0xBA, 0x0A, 0x0D, 0x00, 0xFC, 0x03}));

  const std::string back = dir.File("back.wav");
  const JobEnd decompressed = DecompressJob(csf, back);
  ASSERT_TRUE(decompressed.setup);
  ASSERT_EQ(decompressed.error, -1) << Originator();
  EXPECT_EQ(decompressed.blocks, 1);
  EXPECT_EQ(ReadBytes(back), CanonicalWave(TenSamples, 11025));
}

TEST_F(FilesEndToEndTest, TenSamplesUnderType0AreTheDocumentedBytesBothWays) {
  // The input as another program may write it: a "LIST" chunk between "fmt " and "data".
  const std::string wav = Write(
      RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, 11025, 8)}, {"LIST", Ramp(13)}, {"data", TenSamples}}),
      "ten.wav");
  const std::string csf = dir.File("ten.csf");
  const JobEnd compressed = CompressJob(wav, csf, 0);
  ASSERT_TRUE(compressed.setup);
  ASSERT_EQ(compressed.error, -1) << Originator();
  EXPECT_EQ(ReadBytes(csf), TenSampleCsf(0, compressed.compression, {0x0F, 0x00, 0x09, 0x00, 0x80, 0x00},
                                         {0x28, 0xBB, 0xB1, 0x9B, 0x9E, 0x03, 0x08, 0x00, 0xFC, 0x03}));

  const std::string back = dir.File("back.wav");
  const JobEnd decompressed = DecompressJob(csf, back);
  ASSERT_EQ(decompressed.error, -1) << Originator();
  EXPECT_EQ(ReadBytes(back), CanonicalWave(TenSamples, 11025));
}

// Generated sounds of many lengths around the block sizes and of several kinds, through
// files on disk: the WAVE file written by decompression holds exactly the input's samples.
TEST_F(FilesEndToEndTest, GeneratedSoundsRoundTripThroughFiles) {
  struct Signal {
    const char* what;
    uchar (*sample)(std::mt19937&, std::size_t, uchar previous);
  };
  const Signal signals[] = {
      {"random walk",
       [](std::mt19937& g, std::size_t, uchar p) {
         const int v = int(p) + int(g() % 41) - 20;
         return uchar(std::clamp(v, 0, 255));
       }},
      {"sine",
       [](std::mt19937& g, std::size_t i, uchar) {
         return uchar(128 + std::lround(100 * std::sin(double(i) * 0.05)) + int(g() % 3));
       }},
      {"noise", [](std::mt19937& g, std::size_t, uchar) { return uchar(64 + g() % 128); }},
      {"square with a loud burst",
       [](std::mt19937& g, std::size_t i, uchar) {
         if (i % 3000 > 2900) return uchar(g() % 256);  // louder than the sound's average
         return uchar((i / 37) % 2 ? 150 + g() % 5 : 100 + g() % 5);
       }},
  };
  const std::size_t lengths[] = {2, 3, 10, 626, 2499, 2500, 2501, 4999, 5000, 5001, 12345, 40000};
  std::mt19937 generator(20240611);
  for (const Signal& signal : signals) {
    for (std::size_t length : lengths) {
      SCOPED_TRACE(std::string(signal.what) + ", " + std::to_string(length) + " samples");
      ErrorNumber = -1;
      Bytes samples(length);
      uchar previous = 128;
      for (std::size_t i = 0; i < length; ++i) previous = samples[i] = signal.sample(generator, i, previous);
      const std::uint32_t rate = 8000 + std::uint32_t(length % 5) * 11025;
      const std::string wav = Write(CanonicalWave(samples, rate), "in.wav");
      const std::string csf = dir.File("in.csf");
      const std::string back = dir.File("back.wav");
      std::filesystem::remove(csf);
      std::filesystem::remove(back);
      const JobEnd compressed = CompressJob(wav, csf, 1);
      if (compressed.error == 5) {
        // The engine refuses a sound with no difference of 4 or more (its estimates pass the
        // limits); none of the others here. The job leaves nothing behind.
        int largest = 0;
        for (std::size_t i = 1; i < length; ++i)
          largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
        EXPECT_LT(largest, 4);
        EXPECT_FALSE(std::filesystem::exists(csf));
        continue;
      }
      ASSERT_TRUE(compressed.setup);
      ASSERT_EQ(compressed.error, -1) << Originator();
      EXPECT_EQ(compressed.blocks, int((length + WorkStep - 1) / WorkStep));
      for (const ushort step : {DecompressStep, ToolDecompressStep}) {
        SCOPED_TRACE("decoded " + std::to_string(step) + " words a step");
        std::filesystem::remove(back);
        const JobEnd decompressed = DecompressJob(csf, back, step);
        ASSERT_EQ(decompressed.error, -1) << Originator();
        EXPECT_EQ(ReadBytes(back), CanonicalWave(samples, rate));
      }
    }
  }
}

// Damaged ".csf" files through the decompress job: each ends with a recorded error or a
// refused setup, within a bounded number of steps, and leaves no output behind.
TEST_F(FilesEndToEndTest, DamagedCompressedFilesEndTheJobCleanly) {
  const std::string wav = Write(CanonicalWave(TenSamples, 11025), "ten.wav");
  const std::string csf = dir.File("ten.csf");
  ASSERT_EQ(CompressJob(wav, csf, 1).error, -1);
  const Bytes good = ReadBytes(csf);
  ASSERT_EQ(good.size(), 35u);
  Bytes words1000 = good;
  words1000[9] = 0xE8, words1000[10] = 0x03;
  Bytes words2 = good;
  words2[9] = 2;
  Bytes nan = good;
  for (int i = 13; i < 17; ++i) nan[i] = 0xFF;
  Bytes zeroCompression = good;
  for (int i = 13; i < 17; ++i) zeroCompression[i] = 0;
  Bytes hugeCompression = good;
  hugeCompression[13] = 0, hugeCompression[14] = 0, hugeCompression[15] = 0x7F, hugeCompression[16] = 0x7F;
  Bytes nZero = good;
  nZero[23] = 0;
  Bytes nOdd = good;
  nOdd[23] = 7;
  Bytes nHuge = good;
  nHuge[23] = 0xFE, nHuge[24] = 0xFF;
  Bytes stereo = good;
  stereo[5] = 2;
  Bytes bits16 = good;
  bits16[8] = 16;
  Bytes type2 = good;
  type2[4] = 2;
  Bytes tableZero = good;
  tableZero[33] = 0, tableZero[34] = 0;
  Bytes positionBeyond = good;
  positionBeyond[31] = 0xF0, positionBeyond[32] = 0x7F;
  Bytes cut = good;
  cut.erase(cut.end() - 3, cut.end());
  const struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"more words than the file holds", words1000},
      {"fewer than 3 words", words2},
      {"Compression NaN", nan},
      {"Compression 0", zeroCompression},
      {"Compression huge", hugeCompression},
      {"N 0", nZero},
      {"N odd", nOdd},
      {"N 65534", nHuge},
      {"stereo", stereo},
      {"16 bits", bits16},
      {"type 2", type2},
      {"table size 0", tableZero},
      {"position beyond the table", positionBeyond},
      {"cut inside the words", cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber = -1;
    const std::string bad = Write(c.bytes, "bad.csf");
    const std::string out = dir.File("bad.wav");
    const JobEnd end = DecompressJob(bad, out);
    EXPECT_TRUE(!end.setup || end.error != -1);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_LE(end.blocks, 2);
    EXPECT_EQ(ReadBytes(bad), c.bytes);
  }
}

}  // namespace

}  // namespace quorel
