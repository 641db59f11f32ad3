// Which way a file goes (-z, -d, or its name, then its signature), folders walked with -r,
// --delete-input, and the smaller things of the command line: new usage errors, ambiguous
// abbreviations, -l by display width, and the warnings.
#include "csf_fixture.h"

#include <filesystem>
#include <random>

namespace quorel {

namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::string>;

// Runs csf on files planted in the work folder, then compares its exit status, its printed lines
// and the files left behind. SetUp makes a matching pair for each test, a WAVE file and the
// compressed file csf makes from it, and keeps both only in memory. The tests write those bytes
// under other names and expect the opposite member of the pair back, byte for byte, so an output
// must not depend on its file's name. Within a test the steps build on each other: files left by
// one run decide whether the next needs -f.
class CsfDirectionTest : public CsfTest {
protected:
  void SetUp() override {
    CsfTest::SetUp();
    samples = TestSamples(5000, 9);
    WriteWave(Path("made.wav"), samples);
    // A fatal failure here makes gtest skip the test body, so no test compares against an empty
    // reference.
    ASSERT_EQ(Run({"-q", "made.wav"}).status, 0);
    wave = ReadBytes(Path("made.wav"));
    compressed = ReadBytes(Path("made.csf"));
    // Both files go once their bytes are held, or they would show up in the folder listings that
    // the tests compare.
    fs::remove(Path("made.wav"));
    fs::remove(Path("made.csf"));
  }

  // The names of every file below work/, relative to it, sorted.
  Names Tree() const {
    Names names;
    // Folders are listed too, and a link to a folder appears by its own name without being
    // entered, which is the iterator's default.
    for (const auto& entry : fs::recursive_directory_iterator(work))
      names.push_back(fs::relative(entry.path(), work).string());
    // Directory iteration has no specified order, so two listings can be compared only after
    // sorting.
    std::sort(names.begin(), names.end());
    return names;
  }

  Bytes samples, wave, compressed;
};

TEST_F(CsfDirectionTest, TheDirectionComesFromTheOptionThenTheNameThenTheSignature) {
  struct Case {
    std::vector<std::string> options;
    std::string input;
    char holds;          // 'w' a WAVE file, 'c' a compressed file, 't' text, 'e' empty
    std::string output;  // the output made, or empty when the file fails
    std::string reason;  // the failure's reason
  };
  // In "v1.2/old" the only dot belongs to the folder: cutting at the last dot of the whole path
  // would give "v1.wav" instead of "v1.2/old.wav". Likewise the leading dot of ".hidden" starts a
  // name, not an extension, so ".csf" is appended.
  const std::vector<Case> cases = {
      {{"-z"}, "sound", 'w', "sound.csf", ""},
      {{"--compress"}, "take.bin", 'w', "take.csf", ""},
      {{"-z"}, "upper.WAV", 'w', "upper.csf", ""},
      {{"-d"}, "packed.dat", 'c', "packed.wav", ""},
      {{"--decompress"}, "v1.2/old", 'c', "v1.2/old.wav", ""},
      {{}, "noext", 'c', "noext.wav", ""},
      {{}, "recording.raw", 'w', "recording.csf", ""},
      {{}, ".hidden", 'w', ".hidden.csf", ""},
      {{"-z"},
       "c.csf",
       'c',
       "",
       "not a WAVE file (it is a compressed sound file; -z compresses WAVE files only)"},
      {{"-d"},
       "w.wav",
       'w',
       "",
       "not a compressed sound file (it is a WAVE file; -d decompresses compressed sound files only)"},
      {{"-d"}, "t.csf", 't', "", "not a compressed sound file (no \"csf\" signature)"},
      {{"-z"}, "t.wav", 't', "", "not a WAVE file (no RIFF WAVE header)"},
      {{"-z"}, "e.bin", 'e', "", "not a WAVE file (it is empty)"},
      {{}, "blank", 'e', "", "not a sound file (it is empty)"},
      {{}, "notes", 't', "", "not a sound file (neither a WAVE file nor a compressed sound file)"},
      // By name, the extension decides even against the signature.
      {{}, "wrong.wav", 'c', "", "not a WAVE file (no RIFF WAVE header)"},
  };
  fs::create_directory(Path("v1.2"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Bytes content = c.holds == 'w'   ? wave
                          : c.holds == 'c' ? compressed
                          : c.holds == 't' ? Bytes(200, 't')
                                           : Bytes{};
    WriteBytes(Path(c.input), content);
    // Taken after the input is written, so a failing case must leave exactly this: the input still
    // there and no partial output beside it.
    const Names before = Tree();
    std::vector<std::string> args = c.options;
    args.push_back(c.input);
    const RunResult result = Run(args);
    if (c.output.empty()) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "csf: " + c.input + ": " + c.reason + "\n");
      EXPECT_EQ(Tree(), before);
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      // rfind with position 0 can match only at the start, so this is a "starts with" test; what
      // follows the colon is left open.
      EXPECT_EQ(result.out.rfind(c.input + " -> " + c.output + ": ", 0), 0u) << result.out;
      EXPECT_EQ(ReadBytes(Path(c.output)), c.holds == 'w' ? compressed : wave);
      // Input and output are both removed after a case, so that no case sees the files of an
      // earlier one.
      fs::remove(Path(c.output));
    }
    fs::remove(Path(c.input));
    EXPECT_EQ(TempFiles(), Names{});
  }
}

TEST_F(CsfDirectionTest, RecursiveWalksFoldersInNameOrderAndFollowsLinksToFilesOnly) {
  for (const char* folder : {"in", "in/b sub", "in/a", "in/a/deep", "outside"})
    fs::create_directory(Path(folder));
  for (const char* file : {"in/z.wav", "in/b sub/ü é.wav", "in/a/-dash.wav", "in/a/deep/x.WAV", "in/b.wav",
                           "outside/o.wav", "outside/linked.wav"})
    WriteBytes(Path(file), wave);
  WriteBytes(Path("in/skip.csf"), compressed);  // the other kind, left alone with -z
  WriteBytes(Path("in/notes.txt"), Bytes(10, 'x'));
  // A relative link target is resolved from the folder that holds the link, not from work/, hence
  // the "../".
  fs::create_symlink("../outside/linked.wav", Path("in/link.wav"));
  fs::create_directory_symlink("../outside", Path("in/to-outside"));
  WriteBytes(Path("single.wav"), wave);

  // Files and subfolders of a folder are sorted together by bytes: "b sub" comes before "b.wav"
  // because a space (0x20) is below a dot (0x2E), and "-dash.wav" before "deep" for the same kind
  // of reason. "single.wav" is last because it is the later argument.
  const std::vector<std::string> order = {"in/a/-dash.wav", "in/a/deep/x.WAV", "in/b sub/ü é.wav", "in/b.wav",
                                          "in/link.wav",    "in/z.wav",        "single.wav"};
  const RunResult sequential = Run({"-z", "-r", "in", "single.wav"});
  EXPECT_EQ(sequential.status, 0) << sequential.err;
  // Fatal on a mismatch, because the loop below indexes the printed lines by position in `order`.
  ASSERT_EQ(Lines(sequential.out).size(), order.size()) << sequential.out;
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(Lines(sequential.out)[i].rfind(order[i] + " -> ", 0), 0u) << sequential.out;
    const std::string made = order[i].substr(0, order[i].rfind('.')) + ".csf";
    EXPECT_EQ(ReadBytes(Path(made)), compressed);
  }
  EXPECT_FALSE(fs::exists(Path("outside/o.csf"))) << "a link to a folder is not followed";
  EXPECT_FALSE(fs::exists(Path("outside/linked.csf"))) << "a linked file's output lies beside the link";
  EXPECT_EQ(ReadBytes(Path("in/skip.csf")), compressed);
  const Names afterCompression = Tree();

  // -j across the walked files: the same lines in the same order.
  const RunResult parallel = Run({"-z", "-r", "-f", "-j", "3", "in", "single.wav"});
  // This run repeats the conversion over existing outputs, which is why it passes -f; without it
  // each file would be refused.
  EXPECT_EQ(parallel.status, 0) << parallel.err;
  EXPECT_EQ(parallel.out, sequential.out);
  EXPECT_EQ(Tree(), afterCompression);

  // -d takes only the ".csf" files, here with --delete-input: the ".wav" files stay.
  for (const std::string& file : order) fs::remove(Path(file));
  // The WAVE files were removed first, so the outputs do not exist yet and no -f is needed. For
  // in/link.wav that removed the link, not its target.
  const RunResult back = Run({"-d", "-r", "--delete-input", "in"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(Lines(back.out).size(), 7u) << back.out;  // with in/skip.csf, less single.csf
  for (const std::string& file : order) {
    // Only "in" was given to this run, so single.csf was neither converted nor deleted.
    if (file == "single.wav") continue;
    SCOPED_TRACE(file);
    // The output's extension is lower case whatever the original had: x.WAV became x.csf and comes
    // back as x.wav.
    const std::string made = file.substr(0, file.rfind('.')) + ".wav";
    EXPECT_EQ(SoxSamples(Path(made)), samples);
    EXPECT_FALSE(fs::exists(Path(file.substr(0, file.rfind('.')) + ".csf")));
  }
  EXPECT_TRUE(fs::exists(Path("single.csf")));

  // A folder that is not there is an error; the rest goes on.
  WriteBytes(Path("single.wav"), wave);
  // single.csf is still there from the first run, hence -f. The status is 1 although the second
  // input converts.
  const RunResult missing = Run({"-z", "-r", "-f", "gone", "single.wav"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "csf: gone: cannot open: No such file or directory\n");
  EXPECT_EQ(Lines(missing.out).size(), 1u) << missing.out;
  EXPECT_EQ(TempFiles(), Names{});
}

TEST_F(CsfDirectionTest, DeleteInputRemovesOnlyAfterACompleteOutput) {
  WriteBytes(Path("a.wav"), wave);
  const RunResult done = Run({"--delete-input", "-V", "a.wav"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(WorkFiles(), Names{"a.csf"});
  EXPECT_EQ(ReadBytes(Path("a.csf")), compressed);

  // Every failure keeps the input: an existing output, a refusal, a failed check.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  // a.csf remains from the run above, so putting a.wav back sets up the "exists" case, which has
  // no -f.
  WriteBytes(Path("a.wav"), wave);
  WriteWave(Path("stereo.wav"), TestSamples(3000), 2, 8);
  WriteBytes(Path("b.wav"), wave);
  const std::vector<Case> cases = {
      {"exists", {"--delete-input", "a.wav"}, {}},
      {"refused", {"--delete-input", "stereo.wav"}, {}},
      {"mismatch", {"--delete-input", "-V", "b.wav"}, {"CSF_TEST_VERIFY_MISMATCH=1"}},
      {"mismatch in a worker",
       {"--delete-input", "-V", "-j", "2", "b.wav", "stereo.wav"},
       {"CSF_TEST_VERIFY_MISMATCH=1"}},
  };
  // One snapshot serves all the cases because each must leave the folder unchanged: no input gone
  // and, after a failed check, no b.csf left either.
  const Names before = WorkFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.args, c.env).status, 1);
    EXPECT_EQ(WorkFiles(), before);
  }
  // The listing compares names only; this shows that the content survived as well.
  EXPECT_EQ(ReadBytes(Path("a.wav")), wave);

  // -k is the default, accepted as such.
  EXPECT_EQ(Run({"-k", "b.wav"}).status, 0);
  EXPECT_TRUE(fs::exists(Path("b.wav")));
}

TEST_F(CsfDirectionTest, TheNewOptionsRefuseWhatCannotBeDone) {
  WriteBytes(Path("a.wav"), wave);
  WriteBytes(Path("b.wav"), wave);
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // Usage errors end with status 2, while a file that fails gives 1. In the "--de=1" case the
  // message quotes the option without its "=1".
  const std::vector<Case> cases = {
      {{"--ver", "a.wav"}, "option '--ver' is ambiguous: it could be --verify or --version"},
      {{"--de=1", "a.wav"}, "option '--de' is ambiguous: it could be --decompress or --delete-input"},
      {{"-c", "a.wav", "b.wav"}, "-c writes the output of one input only"},
      {{"-c", "-o", "x.csf", "a.wav"}, "-c and -o cannot be combined (-o - is the same as -c)"},
      {{"-z", "-d", "a.wav"}, "-z and -d cannot be combined"},
      {{"-r", "."}, "-r needs -z or -d (which files of a folder to convert)"},
      {{"-z", "-r", "-c", "."},
       "-r cannot go with -c or -o (each file of a folder has an output of its own)"},
      {{"-t", "-d", "a.wav"}, "-z and -d choose the way of a conversion; they cannot go with -t, -l or -p"},
      {{"-l", "--delete-input", "a.wav"},
       "--delete-input removes converted inputs; it cannot go with -t, -l or -p"},
      {{"-k", "--delete-input", "a.wav"}, "--delete-input and -k cannot be combined"},
      {{"-c", "--delete-input", "a.wav"},
       "--delete-input cannot go with an output to standard output (the input is always kept then)"},
      {{"-", "-"}, "standard input (-) can be named only once"},
      {{"-p", "-"}, "-p plays files; it cannot play standard input (-)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "csf: " + c.problem + "\nTry 'csf --help' for more information.\n");
    // The arguments are refused before any conversion: even a valid a.wav beside the bad option
    // gets no output.
    EXPECT_EQ(WorkFiles(), (Names{"a.wav", "b.wav"}));
  }
  // An abbreviation that fits one option only is that option.
  EXPECT_EQ(Run({"--verb", "-c", "a.wav"}).status, 2) << "not an option at all";
  // "--ver" fits two options, but "--verif" can only be --verify, since --version differs at the
  // fifth letter.
  EXPECT_EQ(Run({"--verif", "--qu", "a.wav"}).status, 0);
  EXPECT_TRUE(fs::exists(Path("a.csf")));
}

TEST_F(CsfDirectionTest, ListAlignsByDisplayWidth) {
  for (const char* name : {"a.wav", "ü.wav", "日本.wav"}) WriteBytes(Path(name), wave);
  const RunResult result = Run({"-l", "a.wav", "ü.wav", "日本.wav"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The name column is 9 wide, from "File name", plus 2 spaces. "ü" is two bytes but one column,
  // so "ü.wav" takes 5 and gets 6 spaces; "日本" is six bytes but four columns, so its name takes 8
  // and gets 3. Padding by bytes or by characters would shift the rows.
  EXPECT_EQ(result.out,
            "File name  Rate  ch  Bits  Type  Coding type  N  Stored estimate %\n"
            "a.wav      8000   1     8  wav   ----         -  n/a\n"
            "ü.wav      8000   1     8  wav   ----         -  n/a\n"
            "日本.wav   8000   1     8  wav   ----         -  n/a\n");
}

TEST_F(CsfDirectionTest, WarningsForALargerOutputAndChunksNotKept) {
  // Loud noise: the coded file is larger than the samples.
  std::mt19937 random(3);
  Bytes noise(3000);
  // Offsets of -100 to 100 around 128 give 28 to 228, so the cast to a byte never wraps.
  for (std::uint8_t& sample : noise)
    sample = std::uint8_t(128 + std::uniform_int_distribution<int>(-100, 100)(random));
  WriteWave(Path("noise.wav"), noise);
  // A WAVE file with a LIST chunk before the data and an smpl chunk after it.
  Bytes withChunks(wave.begin(), wave.begin() + 36);
  // Appends a chunk: a four-byte name, the body's length with its low byte first (36 becomes 24 00
  // 00 00 in hex), then the body. It adds no padding byte, which RIFF requires after a body of odd
  // length, so bodies passed here must be even.
  const auto chunk = [&](const std::string& name, const Bytes& body) {
    withChunks.insert(withChunks.end(), name.begin(), name.end());
    for (int i = 0; i < 4; ++i) withChunks.push_back(std::uint8_t(body.size() >> (8 * i)));
    withChunks.insert(withChunks.end(), body.begin(), body.end());
  };
  chunk("LIST", Bytes{'I', 'N', 'F', 'O'});
  // The first 36 bytes are the RIFF header (12) and the format chunk (24); the rest, from the data
  // chunk's header on, follows the inserted LIST.
  withChunks.insert(withChunks.end(), wave.begin() + 36, wave.end());
  chunk("smpl", Bytes(36, 0));
  // A second LIST, although the expected warning names LIST once: repeated names are listed only
  // at their first place.
  chunk("LIST", Bytes{'a', 'd', 't', 'l'});
  // A name's bytes outside printable ASCII (DEL, a byte above it) are shown as '?'.
  chunk(std::string("a\x7f\xe9") + "b", Bytes{1, 2});
  WriteBytes(Path("loops.wav"), withChunks);

  const RunResult result = Run({"noise.wav", "loops.wav"});
  EXPECT_EQ(result.status, 0) << "warnings leave the status as it is";
  const long long from = (long long)fs::file_size(Path("noise.wav")),
                  to = (long long)fs::file_size(Path("noise.csf"));
  ASSERT_GT(to, from);
  // Computed from the real sizes, because the noise values depend on the standard library's
  // distribution. Growing from 3000 to 3160 bytes is 5.33 percent and prints as 5.
  const long long percent = std::llround(100.0 * double(to - from) / double(from));
  EXPECT_EQ(result.err, "csf: noise.wav: warning: the output is larger than the input by " +
                            std::to_string(percent) +
                            "%\ncsf: loops.wav: warning: not kept: LIST, smpl, a??b\n");
  EXPECT_EQ(ReadBytes(Path("loops.csf")), compressed) << "the same sound, the chunks dropped";

  // Both outputs exist by now, so -f is needed; -q silences the warnings as well as the result
  // lines.
  const RunResult quiet = Run({"-q", "-f", "noise.wav", "loops.wav"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}
}  // namespace

}  // namespace quorel
