// The RIFF chunk file: creating, walking, and walks over damaged chunk lengths.
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sound/criff.h"
#include "sound_file_fixture.h"

namespace quorel {

namespace {

// The inner braces in many tests matter: a file's bytes are read back only after the Criff has
// been destroyed, when the file is complete and closed. An ErrorNumber of -1 means that no error
// has been recorded.
class RiffTest : public SoundFileTest {
protected:
  std::string Write(const Bytes& bytes, const std::string& name = "a.riff") {
    const std::string path = dir.File(name);
    WriteBytes(path, bytes);
    return path;
  }
};

// CurBlock.name is four characters with no terminator, so the length is given; a short name keeps
// its zero bytes in the result.
std::string Name(const Criff& r) { return std::string(r.CurBlock.name, 4); }

TEST_F(RiffTest, CreatedAndDestroyedAtOnceIsTheTwelveByteHeader) {
  const std::string path = dir.File("bare.wav");
  {
    Criff r(path.c_str(), "WAVE");
    EXPECT_EQ(r.GetPosition(), 12u);
    EXPECT_EQ(r.BlockStart, 0u);
    EXPECT_EQ(Name(r), "RIFF");
    // The RIFF length leaves out its own 8-byte header, so the form type alone counts 4.
    EXPECT_EQ(r.CurBlock.length, 4);
  }
  Bytes expected;
  AppendText(expected, "RIFF");
  Append32(expected, 4);
  AppendText(expected, "WAVE");
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(RiffTest, AddedChunksCountInTheRiffLength) {
  const std::string path = dir.File("two.riff");
  {
    Criff r(path.c_str(), "WAVE");
    Sriff_block b = {{'a', 'b', 'c', 'd'}, 16};
    r.AddBlock(&b);
    EXPECT_EQ(r.BlockStart, 12u);
    EXPECT_EQ(r.GetPosition(), 20u);
    const Bytes body = Ramp(16);
    r.Put(body.data(), 16);
    Sriff_block empty = {{'e', 0, 0, 0}, 0};
    r.AddBlock(&empty);
    // The 16-byte body starts at 20 and ends at 36, where the next header goes.
    EXPECT_EQ(r.BlockStart, 36u);
  }
  const Bytes bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 44u);
  // 44 bytes less the 8 of the RIFF header: 4 for the form type, 8 + 16 for the first chunk and 8
  // for the empty one.
  EXPECT_EQ(Read32(bytes, 4), 36u);
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "abcd");
  EXPECT_EQ(Read32(bytes, 16), 16u);
  EXPECT_EQ(Bytes(bytes.begin() + 36, bytes.end()), (Bytes{'e', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(RiffTest, ChangeBlockRewritesTheCurrentHeaderInPlace) {
  const std::string path = dir.File("change.riff");
  {
    Criff r(path.c_str(), "WAVE");
    Sriff_block b = {{'d', 'a', 't', 'a'}, 16};
    r.AddBlock(&b);
    const Bytes body = Ramp(5);
    r.Put(body.data(), 5);
    // The chunk was added with a length of 16 but only 5 bytes were put, so the true length has to
    // be written back through ChangeBlock.
    r.CurBlock.length = 5;
    r.ChangeBlock(&r.CurBlock);
    // Rewriting the header leaves the position at the start of the body, 12 + 8, and not at 25,
    // the end of what was put; code that goes on appending has to move there first.
    EXPECT_EQ(r.GetPosition(), 20u);
    Sriff_block renamed = {{'x', 0, 0, 0}, 5};  // a short name is filled with zeros
    r.ChangeBlock(&renamed);
  }
  const Bytes bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 25u);
  // The file holds 12 + 8 + 5 = 25 bytes, less 8: the RIFF length follows the bytes written, not
  // the 16 first declared.
  EXPECT_EQ(Read32(bytes, 4), 17u);
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 20), (Bytes{'x', 0, 0, 0, 5, 0, 0, 0}));
}

TEST_F(RiffTest, WalksChunksWithNoPadAfterAnOddBody) {
  const std::string path =
      Write(RiffFile("WAVE", {{"odd ", Ramp(3)}, {"even", Ramp(4)}, {"zero", {}}, {"last", Ramp(1)}}));
  Criff r(path.c_str());
  EXPECT_EQ(std::string(r.RiffName, 4), "WAVE");
  EXPECT_EQ(Name(r), "odd ");
  EXPECT_EQ(r.BlockStart, 12u);
  EXPECT_EQ(r.GetPosition(), 20u);  // the body of the current chunk
  ASSERT_EQ(r.Next(), 1);
  EXPECT_EQ(Name(r), "even");
  EXPECT_EQ(r.BlockStart, 23u);  // 12 + 8 + 3: straight after the odd body
  ASSERT_EQ(r.Next(), 1);
  EXPECT_EQ(Name(r), "zero");
  ASSERT_EQ(r.Next(), 1);
  EXPECT_EQ(Name(r), "last");
  EXPECT_EQ(r.BlockStart, 43u);
  const ulong position = r.GetPosition();
  EXPECT_EQ(r.Next(), 0);  // nothing after the last chunk: nothing changes
  EXPECT_EQ(Name(r), "last");
  EXPECT_EQ(r.BlockStart, 43u);
  EXPECT_EQ(r.GetPosition(), position);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(RiffTest, NextNeedsAWholeHeaderAfterTheBody) {
  Bytes bytes = RiffFile("WAVE", {{"only", Ramp(2)}});
  bytes.insert(bytes.end(), {'n', 'e', 'x', 't', 0, 0, 0});  // 7 bytes: not a header
  const std::string path = Write(bytes);
  Criff r(path.c_str());
  EXPECT_EQ(Name(r), "only");
  // The chunk ends at 12 + 8 + 2 = 22 and the file at 29, one byte short of a header, so Next
  // reports the end and leaves chunk and position alone.
  EXPECT_EQ(r.Next(), 0);
  EXPECT_EQ(Name(r), "only");
  EXPECT_EQ(r.GetPosition(), 20u);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(RiffTest, FindOfTheCurrentNameDoesNotMove) {
  const std::string path = Write(RiffFile("WAVE", {{"fmt ", Ramp(16)}, {"data", Ramp(9)}}));
  Criff r(path.c_str());
  // 25 lies inside the "fmt " body, which runs from 20 to 36, so a Find that went back to the
  // start of the body would show as 20.
  r.SetPosition(25);
  EXPECT_EQ(r.Find("fmt "), 1);
  EXPECT_EQ(r.GetPosition(), 25u);
  EXPECT_EQ(r.Find("data"), 1);
  EXPECT_EQ(r.BlockStart, 36u);
  EXPECT_EQ(r.GetPosition(), 44u);
  EXPECT_EQ(r.Find("LIST"), 0);  // a failed search leaves the last chunk current
  EXPECT_EQ(Name(r), "data");
}

TEST_F(RiffTest, RewindMakesTheFirstChunkCurrentAgain) {
  const std::string path = Write(RiffFile("WAVE", {{"fmt ", Ramp(16)}, {"data", Ramp(9)}}));
  Criff r(path.c_str());
  ASSERT_EQ(r.Find("data"), 1);
  r.Rewind();
  EXPECT_EQ(Name(r), "fmt ");
  EXPECT_EQ(r.BlockStart, 12u);
  EXPECT_EQ(r.GetPosition(), 20u);
}

TEST_F(RiffTest, AWrongRiffLengthIsIgnoredForTheWalk) {
  // Taken at its word, a length of 0 or 4 would end the file before its first chunk, and
  // 0xFFFFFFFF far past its last. The second chunk, at 12 + 8 + 4 = 24, must be found all the
  // same.
  for (std::int64_t riffLength : {std::int64_t(0), std::int64_t(4), std::int64_t(0xFFFFFFFF)}) {
    const std::string path = Write(RiffFile("WAVE", {{"aaaa", Ramp(4)}, {"bbbb", Ramp(4)}}, riffLength));
    Criff r(path.c_str());
    EXPECT_EQ(r.Find("bbbb"), 1) << riffLength;
    EXPECT_EQ(r.BlockStart, 24u);
  }
}

TEST_F(RiffTest, ABareRiffHeaderKeepsTheRiffHeaderCurrent) {
  const std::string path = Write(RiffFile("WAVE", {}));
  Criff r(path.c_str());
  EXPECT_EQ(std::string(r.RiffName, 4), "WAVE");
  // With no chunk to step to, the RIFF header itself stays current, at offset 0.
  EXPECT_EQ(Name(r), "RIFF");
  EXPECT_EQ(r.BlockStart, 0u);
  EXPECT_EQ(r.Next(), 0);
  EXPECT_EQ(r.Find("fmt "), 0);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(RiffTest, AFileThatIsNotRiffKeepsItsFirstBytesAsTheCurrentChunk) {
  const std::string path = Write({'R', 'I', 'F', 'X', 1, 0, 0, 0, 'W', 'A', 'V', 'E'});
  Criff r(path.c_str());
  // No error is recorded for such a file, so the empty RiffName is what tells it from a RIFF file.
  // The length of 1 below is the bytes 1, 0, 0, 0 read low byte first.
  EXPECT_EQ(r.RiffName[0], 0);
  EXPECT_EQ(Name(r), "RIFX");
  EXPECT_EQ(r.CurBlock.length, 1);
  EXPECT_EQ(r.BlockStart, 0u);
  EXPECT_EQ(ErrorNumber, -1);
}

// Chunk lengths that would send the walk back to or before the chunk it is on, or out of the
// file: the walk ends there, as if no chunk followed, and a search for a missing chunk ends.
TEST_F(RiffTest, AWalkOnlyEverMovesForward) {
  // "loop" starts at 36, so its successor would be at 36 + 8 + length: -8 leads back to 36 and
  // would go round for ever, -16 to 28 in the body before, and -4 to 40, inside its own header.
  // 0xFFFFFFF0 is -16 when read as a signed 32-bit value.
  const std::int64_t lengths[] = {-8, -9, -16, -12, -1, -4, INT32_MIN, INT32_MAX, 0xFFFFFFF0};
  for (std::int64_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string path =
        Write(RiffFile("WAVE", {{"fmt ", Ramp(16)}, {"loop", Ramp(8), length}, {"data", Ramp(4)}}));
    Criff r(path.c_str());
    EXPECT_EQ(r.Find("data"), 0);
    EXPECT_EQ(Name(r), "loop");
    EXPECT_EQ(r.BlockStart, 36u);
    EXPECT_EQ(r.Next(), 0);
  }
}

TEST_F(RiffTest, AFirstChunkWithANegativeLengthEndsTheWalk) {
  // 12 + 8 - 8 = 12: the first chunk would be its own successor.
  const std::string path = Write(RiffFile("WAVE", {{"back", {}, -8}, {"data", Ramp(4)}}));
  Criff r(path.c_str());
  EXPECT_EQ(Name(r), "back");
  EXPECT_EQ(r.Find("data"), 0);
  r.Rewind();
  EXPECT_EQ(Name(r), "back");
}

TEST_F(RiffTest, AnEmptyFileIsReportedAndNeverWritten) {
  const std::string path = Write({});
  {
    Criff r(path.c_str());
    EXPECT_EQ(ErrorNumber, 1);
    EXPECT_EQ(Originator(), "Criff::Criff");
  }
  // Read after the destructor has run, so a header written on closing would show.
  EXPECT_TRUE(ReadBytes(path).empty());
}

TEST_F(RiffTest, AMissingFileIsReportedByTheFileLayer) {
  Criff r(dir.File("missing.riff").c_str());
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_EQ(r.RiffName[0], 0);
  // The object outlives its failed open, so the walking methods have to cope with having no file
  // behind them.
  EXPECT_EQ(r.Next(), 0);
  EXPECT_EQ(r.Find("data"), 0);
}

TEST_F(RiffTest, AnOpenedFileIsReadOnlyAndLeftUnchanged) {
  const Bytes bytes = RiffFile("WAVE", {{"fmt ", Ramp(16)}, {"data", Ramp(9)}});
  const std::string path = Write(bytes);
  // Without write permission, an open for writing fails for an ordinary user. The fcntl check
  // below also holds for a superuser, whom permissions do not stop.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  {
    Criff r(path.c_str());
    EXPECT_EQ(ErrorNumber, -1);
    EXPECT_EQ(fcntl(r.Descriptor, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(r.Find("data"), 1);
  }
  EXPECT_EQ(ReadBytes(path), bytes);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(RiffTest, CreatingReplacesAnExistingFile) {
  const std::string path = Write(Ramp(100), "old.wav");
  { Criff r(path.c_str(), "WAVE"); }
  // The old content must be cut off, or 88 of its 100 bytes would remain behind the new header.
  EXPECT_EQ(ReadBytes(path).size(), 12u);
  EXPECT_EQ(ErrorNumber, -1);
}

TEST_F(RiffTest, CreatingInAMissingDirectoryIsReported) {
  Criff r(dir.File("no/such/dir.wav").c_str(), "WAVE");
  EXPECT_EQ(ErrorNumber, 1);
  EXPECT_EQ(Originator(), "Criff::Criff");
}

}  // namespace

}  // namespace quorel
