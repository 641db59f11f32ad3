// -t, -l and -p through the real binary.
#include "csf_fixture.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace quorel {

namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::string>;

// The tests run the real program on files made here, so each compressed input comes from the
// program's own compressor and a broken compression fails these tests too.
class CsfModesTest : public CsfTest {
protected:
  // a.csf made by csf from a sound of `count` samples; the wave file is removed.
  void MakeCompressed(const std::string& stem, size_t count, int rate = 8000) {
    // `count` is also the second argument of TestSamples, so a test can rebuild the same sound
    // later: MakeCompressed("new", 3000) matches TestSamples(3000, 3000).
    WriteWave(Path(stem + ".wav"), TestSamples(count, unsigned(count)), 1, 8, rate);
    ASSERT_EQ(Run({"-q", stem + ".wav"}).status, 0);
    // With the wave file gone, a later decompression has a free output name; an existing output
    // makes a run without -f fail.
    fs::remove(Path(stem + ".wav"));
  }
};

TEST_F(CsfModesTest, TestDecodesSoundFilesAndWritesNothing) {
  MakeCompressed("a", 12000);
  WriteWave(Path("b.wav"), TestSamples(300));
  // Taken after the inputs are made and before the run, so any file the run adds or removes shows
  // as a difference.
  const Names before = WorkFiles();

  RunResult result = Run({"-t", "a.csf", "b.wav"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "a.csf: decodes (12000 samples)\nb.wav: ok (a WAVE file, 300 samples)\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(WorkFiles(), before);
  EXPECT_EQ(TempFiles(), Names{}) << "the scratch folder is removed";

  // With -q the result of a test is in the exit status alone.
  RunResult quiet = Run({"-q", "--test", "a.csf"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST_F(CsfModesTest, TestFindsDamagedFiles) {
  MakeCompressed("good", 9000);
  Bytes damaged = ReadBytes(Path("good.csf"));
  // The last two data words start the decoder: a zero tail cannot be decoded.
  damaged[damaged.size() - 1] = damaged[damaged.size() - 2] = 0;
  // With the line above, this clears the last four bytes and keeps the file's length, so the
  // failure comes from decoding and not from the length check.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 4] = 0;
  WriteBytes(Path("tail.csf"), damaged);
  const Bytes good = ReadBytes(Path("good.csf"));
  // Half the file keeps the header but not all the data it promises, which gives a different
  // message from the zeroed tail.
  WriteBytes(Path("cut.csf"), Bytes(good.begin(), good.begin() + good.size() / 2));
  const Names before = WorkFiles();

  // The good file stands between two bad ones: a failure must neither stop the files after it nor
  // be hidden by a later success.
  RunResult result = Run({"-t", "tail.csf", "good.csf", "cut.csf"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "good.csf: decodes (9000 samples)\n");
  EXPECT_EQ(result.err,
            "csf: tail.csf: damaged: the compressed data does not decode\n"
            "csf: cut.csf: cut short: it holds less than its header says\n");
  EXPECT_EQ(WorkFiles(), before);
  EXPECT_EQ(TempFiles(), Names{});
}

TEST_F(CsfModesTest, ANewerFormatVersionIsAWarningOnce) {
  MakeCompressed("new", 3000);
  Bytes file = ReadBytes(Path("new.csf"));
  // Only this byte changes, so the data still decodes and the samples can be compared at the end.
  file[3] = 11;  // the format version after ours
  WriteBytes(Path("new.csf"), file);
  const std::string warning =
      "csf: new.csf: warning: written by a newer version of the format; it may not decode correctly\n";

  RunResult tested = Run({"-t", "new.csf"});
  EXPECT_EQ(tested.status, 0);
  EXPECT_EQ(tested.out, "new.csf: decodes (3000 samples)\n");
  // Comparing the whole of stderr, not searching in it, is what proves that the warning comes
  // once.
  EXPECT_EQ(tested.err, warning);
  RunResult decompressed = Run({"new.csf"});
  EXPECT_EQ(decompressed.status, 0);
  EXPECT_EQ(decompressed.err, warning);
  EXPECT_EQ(SoxSamples(Path("new.wav")), TestSamples(3000, 3000));
}

TEST_F(CsfModesTest, ListShowsTheAttributesWithThePanelsTexts) {
  MakeCompressed("speech", 5000, 11025);
  WriteWave(Path("a.wav"), TestSamples(100), 1, 8, 8000);
  // The longest name and the five-digit rate set the column widths in the expected table.
  WriteWave(Path("stereo sound.wav"), Bytes(400), 2, 16, 44100);
  // The ratio column shows the header's Compression times 100, as "%2.1f".
  Bytes compressed = ReadBytes(Path("speech.csf"));
  const float ratio = 0.25f;
  std::uint32_t bits;
  std::memcpy(&bits, &ratio, 4);
  // Lowest byte first, whatever the host's byte order: 0.25f is 0x3E800000, so bytes 13 to 16
  // become 00 00 80 3E and the column shows 25.0.
  for (int i = 0; i < 4; ++i) compressed[13 + i] = std::uint8_t(bits >> (8 * i));
  WriteBytes(Path("speech.csf"), compressed);

  RunResult result = Run({"-l", "a.wav", "speech.csf", "missing.wav", "stereo sound.wav"});
  // The missing file sets the status and gets no row, but the files after it are still listed.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "File name          Rate  ch  Bits  Type  Coding type   N  Stored estimate %\n"
            "a.wav              8000   1     8  wav   ----          -  n/a\n"
            "speech.csf        11025   1     8  csf   1            14  25.0\n"
            "stereo sound.wav  44100   2    16  wav   ----          -  n/a\n");
  EXPECT_EQ(result.err, "csf: missing.wav: cannot open: No such file or directory\n");

  RunResult one = Run({"--list", "a.wav"});
  EXPECT_EQ(one.status, 0);
  // Widths follow the rows listed: here the heading "File name" is the widest name and Rate needs
  // four places, where 44100 took five above.
  EXPECT_EQ(one.out,
            "File name  Rate  ch  Bits  Type  Coding type  N  Stored estimate %\n"
            "a.wav      8000   1     8  wav   ----         -  n/a\n");
}

TEST_F(CsfModesTest, PlayWithoutASoundServerFailsCleanly) {
  MakeCompressed("c", 4000);
  WriteWave(Path("a.wav"), TestSamples(4000));
  const std::string runtime = root + "/runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  // Both are set so that the client finds neither a server at the given address nor one in the
  // user's runtime folder; otherwise the test could play on the machine's own server.
  const std::vector<std::string> noServer = {"PULSE_SERVER=unix:" + root + "/no-server",
                                             "XDG_RUNTIME_DIR=" + runtime};
  const Names before = WorkFiles();

  RunResult result = Run({"-p", "a.wav", "c.csf"}, noServer);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "csf: a.wav: cannot play: no sound output (is a sound server running?)\n"
            "csf: c.csf: cannot play: no sound output (is a sound server running?)\n");
  EXPECT_EQ(WorkFiles(), before);
  EXPECT_EQ(TempFiles(), Names{}) << "the decompressed scratch copy and its folder are gone";

  // A file that cannot be played at all fails before the device is asked.
  RunResult bad = Run({"--play", "missing.wav"}, noServer);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "csf: missing.wav: cannot open: No such file or directory\n");
}
}  // namespace

}  // namespace quorel
