// The WAVE file: the canonical header it writes, the chunk layouts it reads, and damaged
// files, each of which is refused with a recorded error or an incorrect format.
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "general/creason.h"
#include "sound/cwave.h"
#include "sound/cwavestream.h"
#include "sound_file_fixture.h"

namespace quorel {

namespace {

// Files are either built from chunks by the helpers and opened, or written through Cwave and
// compared with bytes put together here, so reading and writing are checked apart as well as in a
// round trip.
class WaveFileTest : public SoundFileTest {
protected:
  std::string Write(const Bytes& bytes, const std::string& name = "in.wav") {
    const std::string path = dir.File(name);
    WriteBytes(path, bytes);
    return path;
  }
  // The channel count is a uchar and the rate a ushort, so a format such as 256 channels cannot be
  // asked for here; tests that need one build the "fmt " body with FormatBody.
  static Scompress_header Format(uchar channels, ushort rate, uchar bits) {
    return Scompress_header{1, channels, rate, bits, 0, 0.0f};
  }
};

// The 44-byte header Cwave writes for `frames` frames of the given format.
Bytes CanonicalHeader(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                      std::uint32_t dataBytes) {
  // Put together from the test helpers and not with CanonicalWaveHeader, so that the two can be
  // compared.
  Bytes b;
  AppendText(b, "RIFF");
  // The 36 is 4 for "WAVE", 8 + 16 for the "fmt " chunk and 8 for the "data" header.
  Append32(b, 36 + dataBytes);
  AppendText(b, "WAVEfmt ");
  Append32(b, 16);
  const Bytes body = FormatBody(1, channels, rate, bits);
  b.insert(b.end(), body.begin(), body.end());
  AppendText(b, "data");
  Append32(b, dataBytes);
  return b;
}

TEST_F(WaveFileTest, CreatedFileOf1001FramesIsTheCanonicalLayout) {
  const std::string path = dir.File("out.wav");
  const Bytes frames = Ramp(1001, 3);
  {
    const Scompress_header fmt = Format(1, 11025, 8);
    Cwave w(&fmt, path.c_str());
    // 12 + 24 + 8: the room for the headers is set aside at creation, so frames can be put before
    // their number is known.
    EXPECT_EQ(w.dataStart, 44u);
    EXPECT_EQ(w.isWave, 1);
    EXPECT_EQ(w.isCorrectFormat(), 1);
    // Appended in uneven pieces, as the job layer does at the file's Position.
    w.putSamples(w.Position, 1000, const_cast<unsigned char*>(frames.data()));
    // The first put leaves Position at 1000, so this frame goes directly behind it and the count
    // becomes 1001.
    w.putSamples(w.Position, 1, const_cast<unsigned char*>(frames.data() + 1000));
    EXPECT_EQ(w.nSamples, 1001u);
  }
  Bytes expected = CanonicalHeader(1, 11025, 8, 1001);
  expected.insert(expected.end(), frames.begin(), frames.end());
  const Bytes bytes = ReadBytes(path);
  EXPECT_EQ(bytes.size(), 1045u);
  EXPECT_EQ(Read32(bytes, 4), 1037u);
  EXPECT_EQ(bytes, expected);  // no pad byte after the odd data
  EXPECT_EQ(ErrorNumber, -1);
  // The header it writes, as a stream and the trailer of samples without a file take it.
  EXPECT_EQ(CanonicalWaveHeader(1, 11025, 8, 1001), Bytes(bytes.begin(), bytes.begin() + 44));
  // A frame of 4 bits is less than a whole byte, so both builders must also agree on the block
  // align and byte rate of such a format.
  EXPECT_EQ(CanonicalWaveHeader(1, 1, 4, 0), CanonicalHeader(1, 1, 4, 0));
}

TEST_F(WaveFileTest, CreatedFileWithNoFramesIs44Bytes) {
  const std::string path = dir.File("empty.wav");
  {
    const Scompress_header fmt = Format(1, 8000, 8);
    Cwave w(&fmt, path.c_str());
  }
  // No putSamples ran, yet the headers must be complete, with sizes of 36 and 0.
  EXPECT_EQ(ReadBytes(path), CanonicalHeader(1, 8000, 8, 0));
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(WaveFileTest, FormatFieldsOf16BitStereo) {
  const std::string path = dir.File("stereo.wav");
  {
    const Scompress_header fmt = Format(2, 44100, 16);
    Cwave w(&fmt, path.c_str());
    const Bytes frames = Ramp(4 * 3);
    // putSamples counts frames, not bytes: two channels of 16 bits make 4 bytes a frame, so the 12
    // bytes are passed as 3.
    w.putSamples(0, 3, const_cast<unsigned char*>(frames.data()));
  }
  const Bytes bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 56u);
  EXPECT_EQ(Read32(bytes, 28), 176400u);  // bytes per second
  EXPECT_EQ(Read16(bytes, 32), 4u);       // block align
  EXPECT_EQ(Read32(bytes, 40), 12u);      // data length: frames * 4
}

TEST_F(WaveFileTest, CanonicalStereoFileOpens) {
  Bytes bytes = CanonicalHeader(2, 44100, 16, 400000);
  // At 4 bytes a frame, these 400000 bytes are the 100000 frames expected below.
  bytes.resize(bytes.size() + 400000, 0x55);
  const std::string path = Write(bytes);
  Cwave w(path.c_str());
  EXPECT_EQ(w.isWave, 1);
  EXPECT_EQ(w.isCorrectFormat(), 1);
  EXPECT_EQ(w.Channels, 2);
  EXPECT_EQ(w.Rate, 44100);
  EXPECT_EQ(w.Bits, 16);
  EXPECT_EQ(w.nSamples, 100000u);
  EXPECT_EQ(w.dataStart, 44u);
  EXPECT_EQ(w.PacketSize(), 4);
  EXPECT_EQ(ErrorNumber, -1);
}

// The rate's whole range opens, up to the largest the 16-bit rate of a compressed file holds.
TEST_F(WaveFileTest, TheRatesAtBothEndsOfTheRangeOpen) {
  for (const std::uint32_t rate : {1u, 65535u}) {
    SCOPED_TRACE(rate);
    // ErrorNumber outlives each file, so it is set back to keep a failure at one rate from showing
    // up under the next.
    ErrorNumber = -1;
    const std::string path =
        Write(RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, rate, 8)}, {"data", Ramp(16)}}));
    Cwave w(path.c_str());
    EXPECT_EQ(w.isCorrectFormat(), 1);
    // The upper rate must not turn negative or wrap; 65536, one more, is among the damaged files
    // below.
    EXPECT_EQ(w.Rate, rate);
    EXPECT_EQ(w.nSamples, 16u);
    EXPECT_EQ(ErrorNumber, -1);
  }
}

// Files as other programs write them: the frames are found wherever "data" lies, and the
// chunks around them are skipped.
TEST_F(WaveFileTest, ReadsRealChunkLayouts) {
  // 37 is odd, so a chunk that follows the data starts at an odd offset, 44 + 37 = 81, with no pad
  // byte.
  const Bytes frames = Ramp(37, 11);
  const Chunk fmt = {"fmt ", FormatBody(1, 1, 22050, 8)};
  const Chunk data = {"data", frames};
  const Chunk list = {"LIST", Ramp(26)};
  // dataStart is the offset of the first frame: 12 for the RIFF header, 8 plus the body for each
  // chunk passed, and 8 for the "data" header. With the 26-byte LIST between, that is 12 + 24 + 34
  // + 8 = 78. The 5-byte odd chunk takes 13 and gives 57, where a pad byte would give 58.
  struct Layout {
    const char* what;
    std::vector<Chunk> chunks;
    ulong dataStart;
  } layouts[] = {
      {"canonical", {fmt, data}, 44},
      {"LIST between fmt and data", {fmt, list, data}, 78},
      {"18-byte fmt", {{"fmt ", FormatBody(1, 1, 22050, 8, 2)}, data}, 46},
      {"40-byte fmt", {{"fmt ", FormatBody(1, 1, 22050, 8, 24)}, data}, 68},
      {"fact chunk", {fmt, {"fact", Ramp(4)}, data}, 56},
      {"odd chunk, no pad byte", {fmt, {"odd ", Ramp(5)}, data}, 57},
      {"chunks before fmt", {{"JUNK", Ramp(28)}, list, fmt, data}, 114},
      {"chunk after data", {fmt, data, list}, 44},
      {"odd chunk after data", {fmt, data, {"id3 ", Ramp(3)}}, 44},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    const std::string path = Write(RiffFile("WAVE", layout.chunks));
    Cwave w(path.c_str());
    ASSERT_EQ(w.isCorrectFormat(), 1);
    EXPECT_EQ(w.Channels, 1);
    EXPECT_EQ(w.Rate, 22050);
    EXPECT_EQ(w.Bits, 8);
    EXPECT_EQ(w.nSamples, 37u);
    EXPECT_EQ(w.dataStart, layout.dataStart);
    const auto* got = static_cast<const unsigned char*>(w.getSamples(0, 37));
    EXPECT_EQ(Bytes(got, got + 37), frames);
    EXPECT_EQ(ErrorNumber, -1);
  }
}

TEST_F(WaveFileTest, GetSamplesReadsConsecutiveFramesAndCutsAtTheEnd) {
  Bytes frames = Ramp(2 * 100);  // 16-bit mono: 100 frames
  const std::string path =
      Write(RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, 8000, 16)}, {"data", frames}, {"LIST", Ramp(30)}}));
  Cwave w(path.c_str());
  ASSERT_EQ(w.nSamples, 100u);
  auto* p = static_cast<const unsigned char*>(w.getSamples(0, 40));
  EXPECT_EQ(Bytes(p, p + 80), Bytes(frames.begin(), frames.begin() + 80));
  EXPECT_EQ(w.Position, 40u);
  p = static_cast<const unsigned char*>(w.getSamples(w.Position, 40));
  // The second call starts at the Position the first one left, frame 40, which is byte 80.
  EXPECT_EQ(Bytes(p, p + 80), Bytes(frames.begin() + 80, frames.begin() + 160));
  EXPECT_EQ(w.Position, 80u);
  // Past the end: only the 20 frames that are there, not the chunk that follows them.
  std::memset(w.Buffer, 0xEE, w.BufLen);
  p = static_cast<const unsigned char*>(w.getSamples(80, 40));
  EXPECT_EQ(w.Position, 100u);
  EXPECT_EQ(Bytes(p, p + 40), Bytes(frames.begin() + 160, frames.end()));
  // The 20 frames fill 40 bytes, so byte 40 keeps the 0xEE put into the buffer before the call; a
  // read that ran on would have left the "L" of the LIST chunk there.
  EXPECT_EQ(p[40], 0xEE);
  // A start past the end is no error: the pointer is still not null, nothing is read, and Position
  // becomes the frame asked for. A short read therefore shows in Position and not in the return
  // value.
  EXPECT_NE(w.getSamples(200, 10), nullptr);
  EXPECT_EQ(w.Position, 200u);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(WaveFileTest, ADataLengthBeyondTheFileIsClampedToWhatItHolds) {
  const Chunk fmt = {"fmt ", FormatBody(1, 2, 8000, 8)};
  // 0xFFFFFFFF would be -1 as a signed 32-bit value, but for the data chunk it counts as too long
  // and not as negative. No chunk has to be found after the data, so its length need not lead
  // anywhere.
  for (std::int64_t length : {std::int64_t(1000), std::int64_t(0x7FFFFFFF), std::int64_t(0xFFFFFFFF)}) {
    SCOPED_TRACE(length);
    const std::string path = Write(RiffFile("WAVE", {fmt, {"data", Ramp(21), length}}));
    Cwave w(path.c_str());
    EXPECT_EQ(w.isCorrectFormat(), 1);
    EXPECT_EQ(w.nSamples, 10u);  // 21 bytes: ten whole stereo frames
    EXPECT_EQ(ErrorNumber, -1);
  }
}

TEST_F(WaveFileTest, NonPcmFormatIsAWaveButNotACorrectFormat) {
  const std::string path = Write(RiffFile("WAVE", {{"fmt ", FormatBody(2, 1, 8000, 4)}, {"data", Ramp(10)}}));
  Cwave w(path.c_str());
  EXPECT_EQ(w.isWave, 1);
  // Tag is kept even though the format is refused, which tells another encoding from a file that
  // is no WAVE at all; Bits and nSamples stay 0.
  EXPECT_EQ(w.Tag, 2);
  EXPECT_EQ(w.isCorrectFormat(), 0);
  EXPECT_EQ(w.Bits, 0);
  EXPECT_EQ(w.nSamples, 0u);
  // The refusal records no error, so code that opens a file has to ask isCorrectFormat and cannot
  // rely on ErrorNumber alone.
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(WaveFileTest, FilesThatAreNotRiffWaveAreNotWaves) {
  // This one fails on its first four bytes. The other has chunks that would pass, so only its form
  // type can rule it out.
  const Bytes notRiff = {'R', 'I', 'F', 'X', 8, 0, 0, 0, 'W', 'A', 'V', 'E', 1, 2, 3, 4};
  const Bytes notWave = RiffFile("AVI ", {{"fmt ", FormatBody(1, 1, 8000, 8)}, {"data", Ramp(4)}});
  for (const Bytes& bytes : {notRiff, notWave}) {
    // The path is a temporary string that ends with this statement, while the Cwave lives on to
    // the end of the loop body.
    Cwave w(Write(bytes).c_str());
    EXPECT_EQ(w.isWave, 0);
    EXPECT_EQ(w.isCorrectFormat(), 0);
    EXPECT_EQ(ErrorNumber, -1);
  }
}

// Damaged and hostile files: each is refused with a recorded error or as an incorrect
// format, never read outside a buffer, never divided by zero, and never written.
TEST_F(WaveFileTest, DamagedFilesAreRefused) {
  const Chunk data = {"data", Ramp(16)};
  const Chunk fmt = {"fmt ", FormatBody(1, 1, 8000, 8)};
  Bytes cutFmt = RiffFile("WAVE", {fmt});
  // 36 bytes less 6 leave 30, so only 10 of the 16 bytes the chunk claims are there.
  cutFmt.erase(cutFmt.end() - 6, cutFmt.end());  // the "fmt " body runs past the file's end
  Bytes halfHeader = RiffFile("WAVE", {});
  // Three bytes after the 12 of the RIFF header, where a chunk header takes 8.
  halfHeader.insert(halfHeader.end(), {'f', 'm', 't'});
  // Some values change when cut to a narrower type: 264 bits becomes 8 in one byte, 256 channels
  // becomes 0, and a rate of 65536 becomes 0 in 16 bits. They have to be checked at full width.
  // Lengths of -8 and -16 would lead the walk back: "JUNK" at 12 with -8 gives 12 + 8 - 8 = 12,
  // the same chunk again.
  const struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no channels", RiffFile("WAVE", {{"fmt ", FormatBody(1, 0, 8000, 8)}, data})},
      {"256 channels", RiffFile("WAVE", {{"fmt ", FormatBody(1, 256, 8000, 8)}, data})},
      {"65535 channels", RiffFile("WAVE", {{"fmt ", FormatBody(1, 65535, 8000, 8)}, data})},
      {"rate 65536", RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, 65536, 8)}, data})},
      {"rate 0", RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, 0, 8)}, data})},
      {"0 bits", RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, 8000, 0)}, data})},
      {"264 bits", RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, 8000, 264)}, data})},
      {"no fmt", RiffFile("WAVE", {data})},
      {"no data", RiffFile("WAVE", {fmt})},
      {"data before fmt", RiffFile("WAVE", {data, fmt})},
      {"14-byte fmt", RiffFile("WAVE", {{"fmt ", Prefix(FormatBody(1, 1, 8000, 8), 14)}, data})},
      {"fmt cut by the end of the file", cutFmt},
      {"fmt length -8", RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, 8000, 8), -8}, data})},
      {"fmt length -1", RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, 8000, 8), -1}, data})},
      {"chunk length -8 before fmt", RiffFile("WAVE", {{"JUNK", {}, -8}, fmt, data})},
      {"chunk length -16 between", RiffFile("WAVE", {fmt, {"JUNK", Ramp(8), -16}, data})},
      {"huge chunk before data", RiffFile("WAVE", {fmt, {"JUNK", Ramp(8), 0x7FFFFFF0}, data})},
      {"bare RIFF WAVE header", RiffFile("WAVE", {})},
      {"RIFF WAVE and half a header", halfHeader},
      {"cut inside the form type", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}},
      {"five bytes", {'R', 'I', 'F', 'F', 0}},
      {"one byte", {'R'}},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An error left by one case would satisfy the first check below for each case after it.
    ErrorNumber = -1;
    const std::string path = Write(c.bytes);
    {
      Cwave w(path.c_str());
      EXPECT_TRUE(ErrorNumber != -1 || !w.isCorrectFormat());
      EXPECT_EQ(w.isCorrectFormat(), 0);
      EXPECT_EQ(w.nSamples, 0u);
      EXPECT_EQ(w.Bits, 0);
      // The call only has to return; its result is not checked.
      w.PlayTime();  // no division by zero
    }
    // Compared after the destructor has run, so that sizes written into the header on closing
    // would show.
    EXPECT_EQ(ReadBytes(path), c.bytes);
  }
}

TEST_F(WaveFileTest, AnEmptyFileIsReportedByCwave) {
  Cwave w(Write({}).c_str());
  EXPECT_EQ(ErrorNumber, 1);
  // The same empty file opened as a plain Criff names Criff::Criff; here the outer constructor is
  // the one to be named.
  EXPECT_EQ(Originator(), "Cwave::Cwave");
  EXPECT_EQ(w.isWave, 0);
}

TEST_F(WaveFileTest, AReadOnlyFileCanBeRead) {
  const Bytes frames = Ramp(50);
  const Bytes bytes = RiffFile("WAVE", {{"fmt ", FormatBody(1, 1, 8000, 8)}, {"data", frames}});
  const std::string path = Write(bytes);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  {
    Cwave w(path.c_str());
    ASSERT_EQ(w.isCorrectFormat(), 1);
    // Checked on the descriptor itself, because a superuser could open the file for writing
    // despite its permissions.
    EXPECT_EQ(fcntl(w.Descriptor, F_GETFL) & O_ACCMODE, O_RDONLY);
    auto* p = static_cast<const unsigned char*>(w.getSamples(0, 50));
    EXPECT_EQ(Bytes(p, p + 50), frames);
  }
  EXPECT_EQ(ReadBytes(path), bytes);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(WaveFileTest, PutSamplesBeyondTheFramesIsReportedAndWrittenThere) {
  const std::string path = dir.File("gap.wav");
  {
    const Scompress_header fmt = Format(1, 8000, 8);
    Cwave w(&fmt, path.c_str());
    const unsigned char frame[2] = {0x11, 0x22};
    // The file has no frames yet, so a start at frame 3 leaves a gap of three. That is recorded as
    // error 4, but the frames are written all the same and nSamples becomes 3 + 2 = 5.
    w.putSamples(3, 2, const_cast<unsigned char*>(frame));
    EXPECT_EQ(ErrorNumber, 4);
    EXPECT_EQ(Originator(), "Cwave::putSamples()");
    EXPECT_EQ(w.nSamples, 5u);
  }
  const Bytes bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 49u);
  EXPECT_EQ(Read32(bytes, 40), 5u);
  // 44 + 3 = 47; what the gap at 44 to 46 holds is not checked.
  EXPECT_EQ(bytes[47], 0x11);
  EXPECT_EQ(bytes[48], 0x22);
}

// A sound past what a WAVE file's 32-bit sizes hold (a damaged compressed file can decode
// to any length) fails, with the reason, and nothing is written wrapped around.
TEST_F(WaveFileTest, SamplesPastAWaveFilesSizesAreRefused) {
  const std::string path = dir.File("long.wav");
  {
    const Scompress_header fmt = Format(1, 8000, 8);
    Cwave w(&fmt, path.c_str());
    const unsigned char frame[2] = {0x11, 0x22};
    // Two one-byte frames from one below the limit end one byte past it. The start also lies
    // beyond the frames held, so the size has to be checked before the gap, which would be
    // reported and then written.
    w.putSamples(Cwave::MaxDataBytes - 1, 2, const_cast<unsigned char*>(frame));
    // The number is the same as for a gap; the originator text and the pending failure tell the
    // two apart.
    EXPECT_EQ(ErrorNumber, 4);
    EXPECT_EQ(Originator(), Cwave::TooLargeText);
    EXPECT_EQ(PendingFailure().cause, FailureCause::TooLarge);
    EXPECT_EQ(PendingFailure().part, FailurePart::Decoded);
    EXPECT_EQ(PendingFailure().limit, Cwave::MaxDataBytes);
    EXPECT_EQ(w.nSamples, 0u);
  }
  // The headers alone: the refused frames must not have made the file longer.
  EXPECT_EQ(ReadBytes(path).size(), 44u);
}

TEST_F(WaveFileTest, WrittenFileReadsBackFrameForFrame) {
  const std::string path = dir.File("back.wav");
  const Bytes frames = Ramp(6 * 333, 5);  // 24-bit stereo: 6 bytes a frame
  {
    const Scompress_header fmt = Format(2, 48000, 24);
    Cwave w(&fmt, path.c_str());
    w.putSamples(0, 333, const_cast<unsigned char*>(frames.data()));
  }
  // Opened only once the writer is destroyed, when the frames it gathered and the final sizes are
  // in the file.
  Cwave w(path.c_str());
  ASSERT_EQ(w.isCorrectFormat(), 1);
  EXPECT_EQ(w.Channels, 2);
  EXPECT_EQ(w.Rate, 48000);
  EXPECT_EQ(w.Bits, 24);
  ASSERT_EQ(w.nSamples, 333u);
  auto* p = static_cast<const unsigned char*>(w.getSamples(0, 333));
  EXPECT_EQ(Bytes(p, p + frames.size()), frames);
}

TEST_F(WaveFileTest, DeleteRemovesTheFinishedFile) {
  const std::string path = dir.File("gone.wav");
  {
    const Scompress_header fmt = Format(1, 8000, 8);
    Cfile* f = new Cwave(&fmt, path.c_str());
    f->Delete();
    // This relies on a virtual destructor in Cfile. After Delete, the destructor must neither make
    // the file again nor record an error, so both are checked once it has run.
    delete f;  // through the file pointer, as the job layer holds it
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(WaveFileTest, CreatingWhereNoFileCanBeMadeIsReported) {
  {
    const Scompress_header fmt = Format(1, 8000, 8);
    Cwave w(&fmt, dir.File("no/such/dir/out.wav").c_str());
    EXPECT_EQ(ErrorNumber, 1);
    EXPECT_EQ(Originator(), "Cwave::Cwave");
  }
  // Checked after the destructor too: neither it nor the failed open may leave anything behind,
  // not even the missing directories.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace

}  // namespace quorel
