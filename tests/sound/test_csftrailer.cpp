// The trailer after the data words: what it keeps comes back exactly, and a trailer that is
// damaged, cut short or lying about its lengths is never taken as intact.
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "sound/csamplesum.h"
#include "sound/csftrailer.h"
#include "sound_file_fixture.h"
#include "wave_bytes.h"

namespace quorel {

namespace {

// Where the fields lie (the layout in csftrailer.h).
constexpr std::size_t KeepAt = 5, HeaderBytesAt = 18, AfterBytesAt = 26, StoredAt = 38, KeptAt = 42;
// The bytes before the trailer in the files of these tests: the stream stands for itself.
const Bytes Stream = {'c', 's', 'f', 10, 1, 1, 0x40, 0x1F, 8, 3, 0, 0, 0, 0, 0, 0, 0x3F};

class TrailerTest : public SoundFileTest {
protected:
  // The state and the trailer read from Stream followed by `trailer`.
  TrailerState Read(const Bytes& trailer, SCsfTrailer& read) {
    Bytes file = Stream;
    file.insert(file.end(), trailer.begin(), trailer.end());
    const std::string path = dir.File("t.csf");
    WriteBytes(path, file);
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_NE(fd, -1);
    const TrailerState state = ReadTrailer(fd, file.size(), Stream.size(), read);
    ::close(fd);
    return state;
  }
  TrailerState Read(const Bytes& trailer) {
    SCsfTrailer read;
    return Read(trailer, read);
  }
};

// A trailer of the 100 samples of a canonical WAVE file, with `after` behind them.
SCsfTrailer WaveTrailer(const Bytes& samples, const Bytes& after = {}) {
  SCsfTrailer t;
  t.Samples = samples.size();
  t.Header = testkit::WaveHeader(testkit::WaveFormatPcm, 1, 8000, 8, std::uint32_t(samples.size()));
  t.After = after;
  t.HeaderBytes = t.Header.size();
  t.AfterBytes = after.size();
  t.Keep = SCsfTrailer::KeptRaw;
  t.SampleCrc = Crc32(0, samples.data(), samples.size());
  return t;
}

// The trailer with its own check made right again after an edit, so that only the reader's
// checks of its fields stand in the way.
Bytes Resealed(Bytes t) {
  const std::size_t end = t.size() - 8;
  for (int i = 0; i < 4; ++i) t[end + std::size_t(i)] = std::uint8_t(t.size() >> (8 * i));
  const std::uint32_t crc = Crc32(0, t.data(), end + 4);
  for (int i = 0; i < 4; ++i) t[end + 4 + std::size_t(i)] = std::uint8_t(crc >> (8 * i));
  return t;
}

void Put64(Bytes& t, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) t[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

TEST_F(TrailerTest, KeptBytesComeBackAsTheyAreAndDeflated) {
  const Bytes samples(100, 0x80);
  // Short bytes after the samples stay as they are; many repeating ones are deflated.
  for (const Bytes& after : {Bytes{0, 'x'}, Bytes(5000, 'L')}) {
    const SCsfTrailer t = WaveTrailer(samples, after);
    const Bytes encoded = t.Encode();
    EXPECT_EQ(encoded[KeepAt], after.size() > 100 ? SCsfTrailer::KeptDeflated : SCsfTrailer::KeptRaw);
    SCsfTrailer read;
    ASSERT_EQ(Read(encoded, read), TrailerState::Intact);
    EXPECT_EQ(read.Samples, 100u);
    EXPECT_EQ(read.SampleCrc, t.SampleCrc);
    EXPECT_EQ(read.Header, t.Header);
    EXPECT_EQ(read.After, after);
    EXPECT_TRUE(HeaderDescribesSamples(read, 8000, 8));
  }
}

TEST_F(TrailerTest, NoBytesAfterTheWordsIsNoTrailer) {
  SCsfTrailer read;
  EXPECT_EQ(Read({}, read), TrailerState::None);
}

TEST_F(TrailerTest, EveryChangedOrMissingByteLeavesItNotIntact) {
  const Bytes good = WaveTrailer(Bytes(100, 0x80), {0, 'x'}).Encode();
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (const std::uint8_t flip : {0x01, 0x80}) {
      Bytes bad = good;
      bad[i] ^= flip;
      EXPECT_NE(Read(bad), TrailerState::Intact) << "byte " << i;
    }
  }
  for (std::size_t cut = 1; cut < good.size(); cut += 7)
    EXPECT_EQ(Read(Bytes(good.begin(), good.end() - std::ptrdiff_t(cut))), TrailerState::Damaged) << cut;
  // Cut at its front, it is whole but no longer where the words end.
  EXPECT_EQ(Read(Bytes(good.begin() + 1, good.end())), TrailerState::Damaged);
}

TEST_F(TrailerTest, AnIntactTrailerAfterMoreBytesIsMisplaced) {
  Bytes shifted = {0, 0};  // two more bytes of "words" than the header counts
  const Bytes good = WaveTrailer(Bytes(100, 0x80)).Encode();
  shifted.insert(shifted.end(), good.begin(), good.end());
  EXPECT_EQ(Read(shifted), TrailerState::Misplaced);
}

TEST_F(TrailerTest, LyingLengthsUnderAGoodCheckAreRefused) {
  const Bytes good = WaveTrailer(Bytes(100, 0x80), {0, 'x'}).Encode();
  struct Case {
    const char* what;
    void (*edit)(Bytes&);
  };
  const Case cases[] = {
      {"header longer than kept", [](Bytes& t) { Put64(t, HeaderBytesAt, 45); }},
      {"after bytes past the limit", [](Bytes& t) { Put64(t, AfterBytesAt, SCsfTrailer::KeepLimit); }},
      {"huge header", [](Bytes& t) { Put64(t, HeaderBytesAt, ~0ull); }},
      {"stored length beyond the trailer", [](Bytes& t) { t[StoredAt] = 0xFF; }},
      {"not kept yet bytes stored", [](Bytes& t) { t[KeepAt] = SCsfTrailer::NotKept; }},
      {"deflated claim on raw bytes", [](Bytes& t) { t[KeepAt] = SCsfTrailer::KeptDeflated; }},
      {"unknown keeping", [](Bytes& t) { t[KeepAt] = 3; }},
      {"newer version", [](Bytes& t) { t[4] = 2; }},
  };
  for (const Case& c : cases) {
    Bytes t = good;
    c.edit(t);
    EXPECT_EQ(Read(Resealed(t)), TrailerState::Damaged) << c.what;
  }
  // A length field that points before the file's start or into the stream.
  for (const std::uint32_t length : {0u, 49u, 1000u, 0xFFFFFFFFu}) {
    Bytes t = good;
    for (int i = 0; i < 4; ++i) t[t.size() - 8 + std::size_t(i)] = std::uint8_t(length >> (8 * i));
    EXPECT_EQ(Read(t), TrailerState::Damaged) << length;
  }
}

TEST_F(TrailerTest, AKeptHeaderMustDescribeExactlyTheSamples) {
  const Bytes samples(100, 0x80);
  EXPECT_TRUE(HeaderDescribesSamples(WaveTrailer(samples), 8000, 8));
  EXPECT_FALSE(HeaderDescribesSamples(WaveTrailer(samples), 11025, 8));  // another rate
  EXPECT_FALSE(HeaderDescribesSamples(WaveTrailer(samples), 8000, 7));   // another size
  SCsfTrailer more = WaveTrailer(samples, {0});
  more.Samples = 99;  // the header's data chunk holds 100, and a byte follows
  EXPECT_FALSE(HeaderDescribesSamples(more, 8000, 8));
  more.AfterBytes = 0;  // ... which a file that ended inside it may claim
  EXPECT_TRUE(HeaderDescribesSamples(more, 8000, 8));
  SCsfTrailer stereo = WaveTrailer(samples);
  stereo.Header[22] = 2;  // channels
  EXPECT_FALSE(HeaderDescribesSamples(stereo, 8000, 8));
  SCsfTrailer moved = WaveTrailer(samples);
  moved.Header.push_back(0);  // the samples would not begin where the header ends
  moved.HeaderBytes = moved.Header.size();
  EXPECT_FALSE(HeaderDescribesSamples(moved, 8000, 8));
}

// The check of the trailer is zlib's crc32 by definition, whatever library sums it: the common
// CRC-32's check value, and zlib's own values for every length and alignment that the vector
// code's steps and tails meet, summed whole and in pieces.
TEST(Crc32Test, GivesZlibsCrc32ForEveryLengthAndAlignment) {
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(0x1234u, "", 0), 0x1234u);
  Bytes bytes(5000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 131 + (i >> 7));
  for (std::size_t from = 0; from < 64; from += 7)
    for (std::size_t length : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 255u, 256u, 257u, 2500u, 4900u}) {
      const byte* p = bytes.data() + from;
      const std::uint32_t zlib = std::uint32_t(::crc32(0, p, uInt(length)));
      EXPECT_EQ(Crc32(0, p, length), zlib) << from << " " << length;
      const std::size_t cut = length / 3;
      EXPECT_EQ(Crc32(Crc32(0, p, cut), p + cut, length - cut), zlib) << from << " " << length;
      EXPECT_EQ(Crc32Combine(Crc32(0, p, cut), Crc32(0, p + cut, length - cut), length - cut), zlib);
    }
}

TEST_F(TrailerTest, SampleSumJoinsPiecesReadInAnyOrder) {
  Bytes samples(100000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint8_t(i * 7 + (i >> 9));
  const std::uint32_t whole = Crc32(0, samples.data(), samples.size());
  // Pieces as the analysis's threads read them: each from the sample before its own first.
  CSampleSum sum;
  sum.Start(samples.size());
  const std::size_t cuts[] = {1, 30000, 60000, 90000, 100000};
  for (int j : {3, 1, 2, 0}) {
    const std::size_t from = cuts[j] - 1, to = cuts[j + 1];
    sum.Read(from, to - from, samples.data() + from);
  }
  EXPECT_EQ(sum.Summed(), samples.size());
  EXPECT_EQ(sum.Crc(), whole);
  // Steps one after the other, and reads of what was summed already.
  sum.Start(samples.size());
  for (std::size_t at = 0; at < samples.size(); at += 2500)
    sum.Read(at, std::min<std::size_t>(2500, samples.size() - at), samples.data() + at);
  sum.Read(10, 100, samples.data() + 10);
  EXPECT_EQ(sum.Crc(), whole);
  // A gap stays a gap: the sum stops before it.
  sum.Start(samples.size());
  sum.Read(0, 1000, samples.data());
  sum.Read(2000, 1000, samples.data() + 2000);
  EXPECT_EQ(sum.Summed(), 1000u);
  EXPECT_EQ(sum.Crc(), Crc32(0, samples.data(), 1000));
}

}  // namespace

}  // namespace quorel
