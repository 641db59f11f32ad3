// The compressed sound file: the headers it writes and reads, its data words, and damaged
// headers, each refused with a recorded error.
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sound/ccompressedsound.h"
#include "sound_file_fixture.h"

namespace quorel {

namespace {

// Adds to the shared fixture a way to place hand-made bytes in its folder, so a test can open
// exactly the headers it chose, valid or not.
class CompressedSoundTest : public SoundFileTest {
protected:
  // Calls that keep the default name reuse one path, so a second file replaces the first; a test
  // that needs two at once must pass names.
  std::string Write(const Bytes& bytes, const std::string& name = "in.csf") {
    const std::string path = dir.File(name);
    WriteBytes(path, bytes);
    return path;
  }
};

// Copies the bits rather than converting the value, so 0.5f becomes 0x3F000000 and a NaN or an
// infinity reaches the file as it is.
std::uint32_t FloatWord(float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// A ".csf" file: the main header, `typeHeader`, then the words.
Bytes CsfFile(std::uint8_t type, std::uint32_t words, const Bytes& typeHeader,
              const std::vector<std::uint16_t>& data, float compression = 0.5f, std::uint8_t version = 10,
              std::uint8_t channels = 1, std::uint16_t rate = 11025, std::uint8_t bits = 8) {
  // The main header is 3 + 1 + 1 + 1 + 2 + 1 + 4 + 4 = 17 bytes, which puts the word count at
  // offset 9 and the type header at offset 17.
  Bytes b;
  AppendText(b, "csf");
  b.push_back(version);
  b.push_back(type);
  b.push_back(channels);
  Append16(b, rate);
  b.push_back(bits);
  // The count is the caller's and is not compared with data.size(), which is what lets a test
  // claim more words than follow.
  Append32(b, words);
  Append32(b, FloatWord(compression));
  b.insert(b.end(), typeHeader.begin(), typeHeader.end());
  for (std::uint16_t w : data) Append16(b, w);
  return b;
}

// The multiplier is odd, so no value repeats within 65536 words and a misplaced read shows up: 7,
// 40510, 15477 and so on. A word depends only on its index, so a shorter list is a prefix of a
// longer one.
std::vector<std::uint16_t> Words(std::size_t n) {
  std::vector<std::uint16_t> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = std::uint16_t(i * 40503u + 7);
  return w;
}

const Bytes Type1Header = {0x0F, 0x00, 0x09, 0x00, 0x80, 0x00, 0x08, 0x00};

TEST_F(CompressedSoundTest, CreatedType0FileOf1000WordsIs2023Bytes) {
  const std::string path = dir.File("out.csf");
  const std::vector<std::uint16_t> words = Words(1000);
  const unsigned char typeHeader[6] = {1, 2, 3, 4, 5, 6};
  {
    // The count given here, 123456, must not reach the file: counting starts at 0 and follows the
    // words really put.
    const Scompress_header h = {0, 1, 22050, 8, 123456, 0.75f};
    CCompressedSound c(&h, path.c_str());
    EXPECT_EQ(c.isCompressedSound, 1);
    EXPECT_EQ(c.nSamples, 0u);
    // 17 bytes of main header and 6 of type 0 header; with 1000 words of 2 bytes the file comes to
    // 23 + 2000 = 2023.
    EXPECT_EQ(c.dataStart, 23u);
    // Appended at Position in blocks, as the job layer does.
    c.putSamples(c.Position, 600, const_cast<std::uint16_t*>(words.data()));
    c.putSamples(c.Position, 400, const_cast<std::uint16_t*>(words.data() + 600));
    EXPECT_EQ(c.nSamples, 1000u);
    // Set after the words on purpose: it has to land in the space kept before them and leave them
    // alone.
    c.setCHeader(typeHeader);
  }
  // Read only after the block has destroyed the object, since the destructor completes the file.
  const Bytes bytes = ReadBytes(path);
  EXPECT_EQ(bytes, CsfFile(0, 1000, Bytes(typeHeader, typeHeader + 6), words, 0.75f, 10, 1, 22050, 8));
  EXPECT_EQ(bytes.size(), 2023u);
  EXPECT_EQ(Read32(bytes, 9), 1000u);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CompressedSoundTest, CreatedType1FileDestroyedAtOnceIs25Bytes) {
  const std::string path = dir.File("empty.csf");
  {
    // No type header is ever set, so its 8 bytes must come out as zeros, and the 99 words claimed
    // here as a count of 0.
    const Scompress_header h = {1, 1, 8000, 8, 99, 0.5f};
    CCompressedSound c(&h, path.c_str());
    EXPECT_EQ(c.dataStart, 25u);
  }
  EXPECT_EQ(ReadBytes(path), CsfFile(1, 0, Bytes(8, 0), {}, 0.5f, 10, 1, 8000, 8));
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CompressedSoundTest, OpenedFileYieldsItsHeadersAndWords) {
  const std::vector<std::uint16_t> words = {3879, 54406, 2746, 13, 1020};
  const std::string path = Write(CsfFile(1, 5, Type1Header, words, 0.5547f, 10, 1, 11025, 8));
  CCompressedSound c(path.c_str());
  EXPECT_EQ(ErrorNumber, -1);
  EXPECT_EQ(c.isCompressedSound, 1);
  EXPECT_EQ(c.CompressType, 1);
  EXPECT_EQ(c.Channels, 1);
  EXPECT_EQ(c.Rate, 11025);
  EXPECT_EQ(c.Bits, 8);
  EXPECT_EQ(c.nSamples, 5u);
  // Exact equality is right here, because the value is stored as its bits and never recomputed.
  EXPECT_EQ(c.Compression, 0.5547f);
  EXPECT_EQ(c.dataStart, 25u);
  ASSERT_NE(c.CHeader, nullptr);
  EXPECT_EQ(Bytes(static_cast<unsigned char*>(c.CHeader), static_cast<unsigned char*>(c.CHeader) + 8),
            Type1Header);

  // Position ends just behind the words read: 3 + 2 = 5.
  auto* w = static_cast<const std::uint16_t*>(c.getSamples(3, 2));  // the last 4 bytes
  EXPECT_EQ(w[0], 13);
  EXPECT_EQ(w[1], 1020);
  EXPECT_EQ(c.Position, 5u);
  // Ten words are asked for from word 1 but only words 1 to 4 exist, so Position stops at 5 and
  // w[3] is the last word.
  w = static_cast<const std::uint16_t*>(c.getSamples(1, 10));  // cut at the end of the data
  EXPECT_EQ(c.Position, 5u);
  EXPECT_EQ(w[0], 54406);
  EXPECT_EQ(w[3], 1020);
  EXPECT_NE(c.getSamples(9, 3), nullptr);  // beyond the data: nothing read, no fault
  // A start beyond the data is kept as Position, not pulled back to the 5 words there are.
  EXPECT_EQ(c.Position, 9u);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CompressedSoundTest, ANewerVersionWarnsOnceAndIsReadAllTheSame) {
  const std::string path = Write(CsfFile(0, 3, {9, 0, 8, 0, 7, 0}, Words(3), 0.25f, 11));
  CCompressedSound c(path.c_str());
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_NE(Shown()[0].find("This version is too old"), std::string::npos);
  EXPECT_EQ(c.CompressType, 0);
  EXPECT_EQ(c.nSamples, 3u);
  EXPECT_EQ(c.Compression, 0.25f);
  ASSERT_NE(c.CHeader, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(c.CHeader)[4], 7);
  EXPECT_EQ(c.dataStart, 23u);
}

TEST_F(CompressedSoundTest, AFileWithoutTheSignatureIsNotACompressedSound) {
  Bytes bytes = CsfFile(1, 3, Type1Header, Words(3));
  // A full-length file with a wrong third letter is simply another kind of file, so no error is
  // recorded, unlike a file too short to hold the headers.
  bytes[2] = 'g';
  CCompressedSound c(Write(bytes).c_str());
  EXPECT_EQ(c.isCompressedSound, 0);
  EXPECT_EQ(c.CHeader, nullptr);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CompressedSoundTest, ItsOwnSizesAreThoseOfAWordTheSoundViewKeepsTheFrame) {
  const Scompress_header h = {1, 2, 44100, 16, 0, 1.0f};
  CCompressedSound c(&h, dir.File("stereo.csf").c_str());
  EXPECT_EQ(c.SampleSize(), 2);
  EXPECT_EQ(c.PacketSize(), 2);
  // The same object answers differently through its base class, so the static type of the caller
  // decides which sizes it gets. Changing a variable's type here changes the result.
  CSampledSound& sound = c;
  EXPECT_EQ(sound.SampleSize(), 2);  // 16 / 9 + 1
  EXPECT_EQ(sound.PacketSize(), 4);  // two channels of 2 bytes
  const Scompress_header mono12 = {1, 1, 8000, 12, 0, 1.0f};
  CCompressedSound d(&mono12, dir.File("mono.csf").c_str());
  CSampledSound& monoSound = d;
  EXPECT_EQ(d.PacketSize(), 2);
  EXPECT_EQ(monoSound.PacketSize(), 2);
  const Scompress_header mono8 = {1, 1, 8000, 8, 0, 1.0f};
  CCompressedSound e(&mono8, dir.File("mono8.csf").c_str());
  CSampledSound& mono8Sound = e;
  EXPECT_EQ(e.SampleSize(), 2);
  // 8 / 9 + 1 = 1 in integer division, while the object's own view still counts 2-byte words.
  EXPECT_EQ(mono8Sound.SampleSize(), 1);
  EXPECT_EQ(mono8Sound.PacketSize(), 1);
}

// Damaged and hostile headers: each gives a recorded error, nSamples never counts words the
// file does not hold, and the file is never written.
TEST_F(CompressedSoundTest, DamagedHeadersAreReported) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Bytes cutMain = CsfFile(1, 3, Type1Header, Words(3));
  // Ends inside the word count, with three of its four bytes left.
  cutMain.resize(12);
  Bytes cutType = CsfFile(1, 3, Type1Header, Words(3));
  // The whole main header and 3 of the 8 type header bytes.
  cutType.resize(20);
  Bytes oddTail = CsfFile(1, 4, Type1Header, Words(3));
  oddTail.push_back(0x01);  // half a fourth word
  const struct Case {
    const char* what;
    Bytes bytes;
    short code;
    ulong words;  // what nSamples may count
  } cases[] = {
      {"more words than the file holds", CsfFile(1, 1000, Type1Header, Words(3)), 1, 3},
      {"0xFFFFFFFF words", CsfFile(0, 0xFFFFFFFF, Bytes(6, 1), Words(5)), 1, 5},
      {"half a word more", oddTail, 1, 3},
      {"Compression NaN", CsfFile(1, 3, Type1Header, Words(3), nan), 1, 3},
      {"Compression infinite", CsfFile(1, 3, Type1Header, Words(3), inf), 1, 3},
      {"Compression minus infinite", CsfFile(1, 3, Type1Header, Words(3), -inf), 1, 3},
      {"type 2", CsfFile(2, 3, {}, Words(3)), 3, 3},
      {"type 255", CsfFile(255, 3, {}, Words(3)), 3, 3},
      {"main header cut short", cutMain, 1, 0},
      {"type header cut short", cutType, 1, 0},
      {"signature only", {'c', 's', 'f'}, 1, 0},
      {"two bytes", {'c', 's'}, 1, 0},
      {"empty", {}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The error number outlives each object, so without this reset a case could pass on the error
    // of the one before.
    ErrorNumber = -1;
    const std::string path = Write(c.bytes);
    {
      CCompressedSound s(path.c_str());
      EXPECT_EQ(ErrorNumber, c.code);
      // An upper bound only: a reader that refuses the file may count fewer words, down to none.
      EXPECT_LE(s.nSamples, c.words);
      EXPECT_TRUE(std::isfinite(s.Compression));
      // With no words, nSamples - 1 would wrap round and index far outside the buffer.
      if (s.nSamples) {
        const auto* w = static_cast<const std::uint16_t*>(s.getSamples(0, s.nSamples));
        ASSERT_NE(w, nullptr);
        // The last word matches only if the data start is right as well as the count; for an
        // unknown type the words follow the main header directly.
        EXPECT_EQ(w[s.nSamples - 1], Words(s.nSamples)[s.nSamples - 1]);
      }
      s.getSamples(0, 0xFFFFFFFF);  // cut to what there is
      EXPECT_EQ(s.Position, s.nSamples);
    }
    EXPECT_EQ(ReadBytes(path), c.bytes);
  }
}

TEST_F(CompressedSoundTest, AnEmptyFileIsReportedAndNeverWritten) {
  const std::string path = Write({});
  {
    CCompressedSound c(path.c_str());
    EXPECT_EQ(ErrorNumber, 1);
    EXPECT_EQ(Originator(), "CCompressedSound::CCompressedSound");
    EXPECT_EQ(c.isCompressedSound, 0);
    EXPECT_EQ(c.CHeader, nullptr);
    // Even an explicit header must not be written through an object whose file was refused; the
    // check after the block shows the file still empty.
    c.setCHeader(Type1Header.data());
  }
  EXPECT_TRUE(ReadBytes(path).empty());
}

TEST_F(CompressedSoundTest, AReadOnlyFileCanBeRead) {
  const Bytes bytes = CsfFile(1, 5, Type1Header, Words(5));
  const std::string path = Write(bytes);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  {
    CCompressedSound c(path.c_str());
    EXPECT_EQ(ErrorNumber, -1);
    // Reading correctly would not show how the file was opened, so the descriptor's own access
    // mode is checked.
    EXPECT_EQ(fcntl(c.Descriptor, F_GETFL) & O_ACCMODE, O_RDONLY);
    const auto* w = static_cast<const std::uint16_t*>(c.getSamples(0, 5));
    EXPECT_EQ(std::vector<std::uint16_t>(w, w + 5), Words(5));
  }
  EXPECT_EQ(ReadBytes(path), bytes);
  // Checked again after destruction, which must not try to complete a file that was only opened
  // for reading.
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CompressedSoundTest, PutSamplesBeyondTheWordsIsReportedAndWrittenThere) {
  const std::string path = dir.File("gap.csf");
  {
    const Scompress_header h = {1, 1, 8000, 8, 0, 0.5f};
    CCompressedSound c(&h, path.c_str());
    std::uint16_t word = 0xBEEF;
    // The file has no words yet, so starting at word 2 leaves a gap. The error is recorded but the
    // word is still written, at 25 + 2 * 2 = 29, making 3 words and 31 bytes.
    c.putSamples(2, 1, &word);
    EXPECT_EQ(ErrorNumber, 4);
    EXPECT_EQ(Originator(), "CCompressedSound::putSamples()");
    EXPECT_EQ(c.nSamples, 3u);
  }
  const Bytes bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 31u);
  EXPECT_EQ(Read32(bytes, 9), 3u);
  EXPECT_EQ(Read16(bytes, 29), 0xBEEFu);
}

TEST_F(CompressedSoundTest, AnUnknownTypeIsCompletedWithoutATypeHeaderAndReported) {
  const std::string path = dir.File("type2.csf");
  {
    const Scompress_header h = {2, 1, 8000, 8, 0, 0.5f};
    CCompressedSound c(&h, path.c_str());
    EXPECT_EQ(c.dataStart, 17u);
    std::uint16_t words[2] = {1, 2};
    c.putSamples(0, 2, words);
    // The unknown type goes unreported while words are put; error 3 appears only once the object
    // is destroyed.
    EXPECT_EQ(ErrorNumber, -1);
  }
  EXPECT_EQ(ErrorNumber, 3);
  EXPECT_EQ(ReadBytes(path), CsfFile(2, 2, {}, {1, 2}, 0.5f, 10, 1, 8000, 8));
}

TEST_F(CompressedSoundTest, DeleteRemovesTheCompletedFile) {
  const std::string path = dir.File("gone.csf");
  const Scompress_header h = {1, 1, 8000, 8, 0, 0.5f};
  Cfile* f = new CCompressedSound(&h, path.c_str());
  // Delete does not free the object, so the delete below is still needed, and the destructor must
  // neither bring the file back nor record an error.
  f->Delete();
  delete f;
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(CompressedSoundTest, PlayIsAFatalMisuse) {
  const Scompress_header h = {1, 1, 8000, 8, 0, 0.5f};
  CCompressedSound c(&h, dir.File("p.csf").c_str());
  CSampledSound& sound = c;
  // Unlike the sizes, Play called through the base class reaches the compressed sound's own
  // version, as its message shows. The call returns after asking to close, so the checks below can
  // run.
  sound.Play();
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_NE(Shown()[0].find("CCompressedSound::Play()"), std::string::npos);
  EXPECT_EQ(sound_file_fixture::CloseRequests, 1);
}

}  // namespace

}  // namespace quorel
