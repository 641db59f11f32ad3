// Compression and decompression through the real binary: outputs beside the input or
// named by -o, read back by sox; existing outputs and -f; the refusals and their messages.
#include "csf_fixture.h"
#include "options.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace quorel {

namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::string>;

// A valid compressed file of `samples`, made by csf itself, renamed to `name`.
class CsfConvertTest : public CsfTest {
protected:
  void MakeCompressed(const std::string& name, const Bytes& samples) {
    WriteWave(Path("made.wav"), samples);
    ASSERT_EQ(Run({"made.wav"}).status, 0);
    fs::rename(Path("made.csf"), Path(name));
    fs::remove(Path("made.wav"));
  }
};

// Each case goes through csf twice: a.wav to a.csf, then a.csf back to a new a.wav. The result is
// compared with the generated samples as sox reads them and with the original file byte for byte.
TEST_F(CsfConvertTest, CompressesAndDecompressesBackToTheSameSamples) {
  struct Case {
    size_t samples;
    int rate;
  };
  // One block, exactly one block, one block and one sample, several blocks.
  for (const Case c : {Case{10, 8000}, Case{2500, 11025}, Case{2501, 22050}, Case{12345, 44100}}) {
    SCOPED_TRACE(c.samples);
    // The sample count is also the seed, so each case has its own noise but is the same on each
    // run.
    const Bytes samples = TestSamples(c.samples, unsigned(c.samples));
    WriteWave(Path("a.wav"), samples, 1, 8, c.rate);
    // The whole input is kept in memory because a.wav is deleted before the decompression, and its
    // size is needed for both expected report lines.
    const Bytes input = ReadBytes(Path("a.wav"));

    RunResult compressed = Run({"a.wav"});
    EXPECT_EQ(compressed.status, 0);
    const auto csfSize = fs::file_size(Path("a.csf"));
    // Ten samples and their trailer outgrow the input.
    const long long from = (long long)input.size(), to = (long long)csfSize;
    // The percentage is rounded to the nearest whole number in integers: adding `from` before
    // dividing by 2 * from adds one half. An input of 54 bytes (10 samples and a 44-byte header)
    // with an output of 61 would give (7 * 200 + 54) / 108 = 13, for a growth of 12.96%. The lower
    // bound of 1 keeps a tiny growth from being shown as 0%, and equal sizes give no warning.
    EXPECT_EQ(compressed.err,
              to <= from
                  ? std::string()
                  : "csf: a.wav: warning: the output is larger than the input by " +
                        std::to_string(std::max(1LL, ((to - from) * 200 + from) / (2 * from))) + "%\n");
    char ratio[16];
    // One decimal, output over input. The decompression below expects the inverse ratio, since its
    // input is the compressed file.
    std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * double(csfSize) / double(input.size()));
    EXPECT_EQ(compressed.out, "a.wav -> a.csf: " + std::to_string(input.size()) + " -> " +
                                  std::to_string(csfSize) + " bytes, " + ratio + " of the input\n");
    EXPECT_EQ(ReadBytes(Path("a.wav")), input) << "the input is never modified";

    // Without this the decompression would be refused, as its output would already exist. It also
    // ensures that the a.wav read below is the one csf wrote.
    fs::remove(Path("a.wav"));
    RunResult decompressed = Run({"a.csf"});
    EXPECT_EQ(decompressed.status, 0);
    EXPECT_EQ(decompressed.err, "");
    EXPECT_EQ(
        decompressed.out,
        "a.csf -> a.wav: " + std::to_string(csfSize) + " -> " + std::to_string(input.size()) + " bytes, " +
            [&] {
              char r[16];
              std::snprintf(r, sizeof r, "%.1f%%", 100.0 * double(input.size()) / double(csfSize));
              return std::string(r);
            }() +
            " of the input\n");
    EXPECT_EQ(SoxSamples(Path("a.wav")), samples);
    EXPECT_EQ(SoxInfo(Path("a.wav"), 'r'), std::to_string(c.rate));
    EXPECT_EQ(SoxInfo(Path("a.wav"), 'c'), "1");
    EXPECT_EQ(SoxInfo(Path("a.wav"), 'b'), "8");
    EXPECT_EQ(ReadBytes(Path("a.wav")), input) << "the canonical header, byte for byte";
    // The space taken ahead for the samples is all used: none is held past the end.
    struct stat written;
    ASSERT_EQ(::stat(Path("a.wav").c_str(), &written), 0);
    const long long block = written.st_blksize;
    // st_blocks counts units of 512 bytes, while the file system hands out whole blocks of
    // st_blksize, so the size is rounded up to a whole block first. With blocks of 4096, the 2544
    // bytes of the 2500-sample case round up to 4096, which allows 8 units.
    EXPECT_LE((long long)written.st_blocks * 512, (written.st_size + block - 1) / block * block);
    EXPECT_EQ(WorkFiles(), (Names{"a.csf", "a.wav"})) << "nothing else is left behind";
    EXPECT_EQ(TempFiles(), Names{});
    // Both files must go before the next case, because its run has no -f and would stop at an
    // existing a.csf.
    fs::remove(Path("a.csf"));
    fs::remove(Path("a.wav"));
  }
}

TEST_F(CsfConvertTest, KeepsTheCaseOfTheNameAndWorksInOtherFolders) {
  fs::create_directory(Path("Sounds"));
  const Bytes samples = TestSamples(3000);
  WriteWave(Path("Sounds/Ding.WAV"), samples);
  RunResult compressed = Run({"Sounds/Ding.WAV"});
  EXPECT_EQ(compressed.status, 0) << compressed.err;
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
  // compressed size open. 3044 is 3000 samples plus the 44-byte header.
  EXPECT_EQ(compressed.out.rfind("Sounds/Ding.WAV -> Sounds/Ding.csf: 3044 -> ", 0), 0u) << compressed.out;
  fs::remove(Path("Sounds/Ding.WAV"));
  EXPECT_EQ(Run({"Sounds/Ding.csf"}).status, 0);
  EXPECT_EQ(SoxSamples(Path("Sounds/Ding.wav")), samples);
}

TEST_F(CsfConvertTest, AnExistingOutputStaysUnlessForced) {
  WriteWave(Path("a.wav"), TestSamples(5000));
  // Three bytes that csf would not produce, so a replaced, emptied or partly written output shows
  // up in the comparison.
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(Path("a.csf"), old);

  RunResult refused = Run({"a.wav"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "csf: a.csf: exists (use -f to replace it)\n");
  EXPECT_EQ(ReadBytes(Path("a.csf")), old);

  RunResult forced = Run({"-f", "a.wav"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  // Only a change is checked here; that the new a.csf is sound is shown by the forced
  // decompression at the end, which has to give back the original wave file.
  EXPECT_NE(ReadBytes(Path("a.csf")), old);
  EXPECT_EQ(WorkFiles(), (Names{"a.csf", "a.wav"}));

  // The same for a decompression over an existing wave file.
  fs::rename(Path("a.wav"), Path("keep.wav"));
  // The old text now stands where the decompression wants to write, and keep.wav holds the
  // original for the final comparison.
  WriteBytes(Path("a.wav"), old);
  EXPECT_EQ(Run({"a.csf"}).err, "csf: a.wav: exists (use -f to replace it)\n");
  EXPECT_EQ(ReadBytes(Path("a.wav")), old);
  EXPECT_EQ(Run({"--force", "a.csf"}).status, 0);
  EXPECT_EQ(ReadBytes(Path("a.wav")), ReadBytes(Path("keep.wav")));
}

// Names given to -o are relative to work/, csf's current directory, and are used as they stand:
// the output does not also appear beside the input.
TEST_F(CsfConvertTest, OutputOptionNamesTheOutput) {
  const Bytes samples = TestSamples(4000);
  WriteWave(Path("a.wav"), samples);
  fs::create_directory(Path("out"));

  RunResult compressed = Run({"-o", "out/packed.csf", "a.wav"});
  EXPECT_EQ(compressed.status, 0) << compressed.err;
  EXPECT_EQ(compressed.out.rfind("a.wav -> out/packed.csf: ", 0), 0u) << compressed.out;
  EXPECT_TRUE(fs::exists(Path("out/packed.csf")));
  EXPECT_FALSE(fs::exists(Path("a.csf")));

  // The long option with an equals sign has to act like -o with a separate argument.
  RunResult decompressed = Run({"--output=out/back.wav", "out/packed.csf"});
  EXPECT_EQ(decompressed.status, 0) << decompressed.err;
  EXPECT_EQ(SoxSamples(Path("out/back.wav")), samples);
  EXPECT_EQ(Run({"-o", "out/back.wav", "out/packed.csf"}).err,
            "csf: out/back.wav: exists (use -f to replace it)\n");

  // An output that would be the input itself is refused, even with -f, and the input stays.
  const Bytes input = ReadBytes(Path("out/back.wav"));
  // The output exists, so without -f the run could already stop for that reason. With -f only the
  // check that both names are the same file is left to protect the input.
  RunResult self = Run({"-f", "-o", "out/back.wav", "out/back.wav"});
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.err, "csf: out/back.wav: cannot write out/back.wav: it is the input itself\n");
  EXPECT_EQ(ReadBytes(Path("out/back.wav")), input);
  EXPECT_EQ(WorkFiles(), (Names{"a.wav", "out"}));
  // WorkFiles shows just the top level, so the subfolder is counted separately: packed.csf and
  // back.wav, with no partial file from the two refused runs.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 2);
}

// A missing folder is not created for the output. The message names the input first and then the
// output that failed, with the system's own reason.
TEST_F(CsfConvertTest, OutputIntoAFolderThatCannotBeWrittenFails) {
  WriteWave(Path("a.wav"), TestSamples(3000));
  RunResult result = Run({"-o", "missing/a.csf", "a.wav"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "csf: a.wav: cannot write missing/a.csf: No such file or directory\n");
  EXPECT_EQ(WorkFiles(), Names{"a.wav"});
}

// Every refusal: one line naming the file and the reason, status 1, nothing written, and
// an existing output of the same name (replaced with -f) untouched.
TEST_F(CsfConvertTest, RefusalsSayWhyAndLeaveEverythingAsItWas) {
  Bytes valid;
  {
    WriteWave(Path("v.wav"), TestSamples(6000));
    ASSERT_EQ(Run({"--no-trailer", "v.wav"}).status, 0);  // damage cut from its end is in the stream
    valid = ReadBytes(Path("v.csf"));
    fs::remove(Path("v.wav"));
    fs::remove(Path("v.csf"));
  }
  // Works on a copy, so `valid` stays intact for the later cases. Byte 4 is the compression type,
  // and setting byte 5 to 2 makes the header claim two channels.
  auto withByte = [&](size_t at, std::uint8_t value) {
    Bytes changed = valid;
    changed[at] = value;
    return changed;
  };
  // Takes the bit pattern rather than a float, so that an exact NaN can be stored. The ratio lies
  // in bytes 13 to 16, least significant first: 0x7FC00000 is written as 00 00 C0 7F.
  auto withFloat = [&](std::uint32_t bits) {
    Bytes changed = valid;
    for (int i = 0; i < 4; ++i) changed[13 + i] = std::uint8_t(bits >> (8 * i));
    return changed;
  };
  Bytes floatWave;
  {
    WriteWave(Path("f.wav"), Bytes(400, 0), 1, 32);
    floatWave = ReadBytes(Path("f.wav"));
    // Offset 20 follows "RIFF", the length, "WAVE", "fmt " and the chunk size, five fields of 4
    // bytes each. The tag's high byte is already 0, so changing the low one is enough.
    floatWave[20] = 3;  // format tag: IEEE float
    fs::remove(Path("f.wav"));
  }

  // `make` gets the full path and may create nothing, as for missing.wav. `reason` is the message
  // after the file name, without its line end.
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string reason;
  };
  // The files stay in work/ from case to case, so order can matter: when text.csf runs, text.wav
  // is already there as its would-be output. The expected message still concerns the content, so a
  // bad input is reported ahead of an existing output.
  const std::vector<Case> cases = {
      {"loud.wav", [](auto& p) { WriteWave(p, Bytes(4000, 0x40), 2, 16); },
       "not supported: 2 channels, 16 bits per sample (only mono, at most 8 bits)"},
      {"stereo.wav", [](auto& p) { WriteWave(p, TestSamples(4000), 2, 8); },
       "not supported: 2 channels, 8 bits per sample (only mono, at most 8 bits)"},
      {"deep.wav", [](auto& p) { WriteWave(p, TestSamples(4000), 1, 16); },
       "not supported: 1 channel, 16 bits per sample (only mono, at most 8 bits)"},
      {"float.wav", [&](auto& p) { WriteBytes(p, floatWave); },
       "not supported: not PCM sound (format tag 3)"},
      {"quiet.wav",
       [](auto& p) {
         // Neighbours here differ by exactly 1, well below the 4 the message asks for.
         WriteWave(p, Bytes{128, 129, 130, 129, 128, 127, 126, 127});
       },
       "cannot be compressed: it is too quiet (no two neighbouring samples differ by 4 or more)"},
      {"one.wav", [](auto& p) { WriteWave(p, Bytes{10}); },
       "cannot be compressed: it has fewer than two samples"},
      {"none.wav", [](auto& p) { WriteWave(p, Bytes{}); }, "cannot be compressed: it holds no samples"},
      {"empty.wav", [](auto& p) { WriteBytes(p, {}); }, "not a WAVE file (it is empty)"},
      {"text.wav", [](auto& p) { WriteBytes(p, Bytes(100, 'x')); }, "not a WAVE file (no RIFF WAVE header)"},
      {"song.mp3", [](auto& p) { WriteBytes(p, Bytes(100, 'x')); },
       "not a sound file (neither a WAVE file nor a compressed sound file)"},
      {"notes", [](auto& p) { WriteBytes(p, Bytes(100, 'x')); },
       "not a sound file (neither a WAVE file nor a compressed sound file)"},
      {"folder.wav", [](auto& p) { fs::create_directory(p); }, "cannot open: Is a directory"},
      {"missing.wav", [](auto&) {}, "cannot open: No such file or directory"},
      {"text.csf", [](auto& p) { WriteBytes(p, Bytes(100, 'x')); },
       "not a compressed sound file (no \"csf\" signature)"},
      {"cut.csf", [&](auto& p) { WriteBytes(p, Bytes(valid.begin(), valid.begin() + 10)); },
       "cut short: it ends inside its header"},
      {"short.csf", [&](auto& p) { WriteBytes(p, Bytes(valid.begin(), valid.end() - 40)); },
       "cut short: it holds less than its header says"},
      {"type7.csf", [&](auto& p) { WriteBytes(p, withByte(4, 7)); }, "damaged: unknown compression type 7"},
      {"nan.csf", [&](auto& p) { WriteBytes(p, withFloat(0x7FC00000)); },
       "damaged: its compression ratio is not a number"},
      {"wide.csf", [&](auto& p) { WriteBytes(p, withByte(5, 2)); },
       "not supported: 2 channels, 8 bits per sample (only mono, at most 8 bits)"},
      {"nodata.csf",
       [&](auto& p) {
         // The first 25 bytes are the 17-byte main header and an 8-byte type header, so the file
         // ends where its data words would begin. Bytes 9 to 12 hold the word count; zeroing them
         // makes the header agree with the missing data, otherwise the file would count as cut
         // short.
         Bytes header(valid.begin(), valid.begin() + 25);
         for (int i = 9; i < 13; ++i) header[i] = 0;
         WriteBytes(p, header);
       },
       "damaged: it holds no compressed data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(Path(c.name));
    // Taken after the input is made, so that any difference afterwards is something csf left or
    // removed.
    const Names before = WorkFiles();
    RunResult result = Run({c.name});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "csf: " + c.name + ": " + c.reason + "\n");
    EXPECT_EQ(WorkFiles(), before);
    EXPECT_EQ(TempFiles(), Names{});
  }

  // With -f and an output of the same name already there: the refusal keeps it.
  const Bytes old = {'o', 'l', 'd'};
  // loud.wav and type7.csf are still there from the loop. With -f the existing output no longer
  // stops the run, so the refusal comes from the input itself, and the old output must outlive it.
  WriteBytes(Path("loud.csf"), old);
  WriteBytes(Path("type7.wav"), old);
  EXPECT_EQ(Run({"-f", "loud.wav"}).status, 1);
  EXPECT_EQ(Run({"-f", "type7.csf"}).status, 1);
  EXPECT_EQ(ReadBytes(Path("loud.csf")), old);
  EXPECT_EQ(ReadBytes(Path("type7.wav")), old);
}

TEST_F(CsfConvertTest, ManyFilesGoOnAfterAFailureAndTheStatusSaysSo) {
  WriteWave(Path("a.wav"), TestSamples(3000, 1));
  WriteWave(Path("loud.wav"), Bytes(400), 2, 16);
  WriteWave(Path("b.wav"), TestSamples(3000, 2));

  // The two bad files stand between the good ones, so b.wav is converted only if csf carries on
  // after both failures. The streams are captured apart, and each must keep the order of the
  // arguments.
  RunResult result = Run({"a.wav", "loud.wav", "missing.csf", "b.wav"});
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(Lines(result.out).size(), 2u) << result.out;
  EXPECT_EQ(Lines(result.out)[0].rfind("a.wav -> a.csf: ", 0), 0u) << result.out;
  EXPECT_EQ(Lines(result.out)[1].rfind("b.wav -> b.csf: ", 0), 0u) << result.out;
  EXPECT_EQ(result.err,
            "csf: loud.wav: not supported: 2 channels, 16 bits per sample (only mono, at most 8 bits)\n"
            "csf: missing.csf: cannot open: No such file or directory\n");
  EXPECT_EQ(WorkFiles(), (Names{"a.csf", "a.wav", "b.csf", "b.wav", "loud.wav"}));

  // -q: only the errors.
  RunResult quiet = Run({"-q", "-f", "a.wav", "loud.wav"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err,
            "csf: loud.wav: not supported: 2 channels, 16 bits per sample (only mono, at most 8 bits)\n");
  // Joining both streams checks in one step that a fully successful quiet run prints nothing at
  // all.
  RunResult allGood = Run({"--quiet", "-f", "a.wav", "b.wav"});
  EXPECT_EQ(allGood.status, 0);
  EXPECT_EQ(allGood.out + allGood.err, "");
}
}  // namespace

namespace {
// -T: the bytes of a file never depend on the threads it was coded on, either way.
TEST_F(CsfConvertTest, EveryThreadCountAndKernelLevelWritesTheSameBytes) {
  // Several rounds of coding, and a few samples.
  for (const size_t count : {size_t(5'000'000), size_t(10)}) {
    SCOPED_TRACE(count);
    const Bytes samples = TestSamples(count, unsigned(count));
    WriteWave(Path("a.wav"), samples);
    // One thread on the generic kernels gives the reference bytes that each combination below must
    // match. -f is needed because a.csf is left over from the first sample count.
    ASSERT_EQ(Run({"-q", "-f", "-T", "1", "a.wav"}, {"QUOREL_CPU=generic"}).status, 0);
    const Bytes compressed = ReadBytes(Path("a.csf"));
    ASSERT_EQ(Run({"-q", "-f", "-T", "1", "-o", "one.wav", "a.csf"}, {"QUOREL_CPU=generic"}).status, 0);
    const Bytes decompressed = ReadBytes(Path("one.wav"));
    // Equal bytes alone would not show that they are right, so the reference itself is checked
    // against the samples through sox.
    EXPECT_EQ(SoxSamples(Path("one.wav")), samples);
    // Each level (one this machine lacks gives its best).
    for (const char* level : {"generic", "sse2", "avx2", "avx512"}) {
      const std::vector<std::string> env = {std::string("QUOREL_CPU=") + level};
      for (const char* threads : {"1", "2", "3", "8"}) {
        SCOPED_TRACE(std::string(level) + ", " + threads + " threads");
        RunResult made = Run({"-q", "-f", "-V", "-T", threads, "-o", "b.csf", "a.wav"}, env);
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_TRUE(ReadBytes(Path("b.csf")) == compressed);
        // Decompresses the reference a.csf rather than the b.csf just made, so a fault in coding
        // and one in decoding show up separately.
        RunResult back = Run({"-q", "-f", "--threads", threads, "-o", "b.wav", "a.csf"}, env);
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_TRUE(ReadBytes(Path("b.wav")) == decompressed);
        RunResult tested = Run({"-t", "-T", threads, "a.csf"}, env);
        EXPECT_EQ(tested.status, 0) << tested.err;
        EXPECT_EQ(tested.out, "a.csf: ok (" + std::to_string(count) + " samples, checked)\n");
      }
    }
  }
}

// Threads per file: -T or the processors up to 8, and with -j the processors' share.
TEST(CsfThreads, FilesAtOnceTimesThreadsStayWithinTheProcessors) {
  // `threads` and `jobs` are the values of -T and -j, with 0 threads meaning that -T was not
  // given; `each` is the expected number of threads per file.
  struct Case {
    int threads, jobs, processors;
    size_t files;
    int each;
  };
  // With 15 processors, four jobs get 15 / 4 = 3 threads each, and -T 8 is cut to the same 3. Two
  // files under -j 15 can only run two at once, so each gets 15 / 2 = 7. With 64 jobs the share
  // would be 0, and 1 is the least. An explicit -T 12 for a single job may exceed the default
  // limit of 8.
  for (const Case c :
       {Case{0, 1, 15, 1, 8}, Case{0, 1, 4, 1, 4}, Case{0, 1, 1, 1, 1}, Case{3, 1, 15, 1, 3},
        Case{12, 1, 15, 1, 12}, Case{0, 4, 15, 10, 3}, Case{0, 15, 15, 200, 1}, Case{0, 15, 15, 2, 7},
        Case{6, 2, 15, 5, 6}, Case{8, 4, 15, 5, 3}, Case{0, 64, 15, 100, 1}}) {
    CsfOptions options;
    options.threads = c.threads;
    options.jobs = c.jobs;
    EXPECT_EQ(options.ThreadsPerFile(c.processors, c.files), c.each)
        << "-T " << c.threads << " -j " << c.jobs << ", " << c.processors << " processors, " << c.files
        << " files";
  }
}
}  // namespace

}  // namespace quorel
