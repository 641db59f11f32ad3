// Every reason csf gives for a file, each with an input that provokes it, through the real
// binary: the wording users and scripts see stays the same whatever the layers below do.
#include "csf_fixture.h"
#include "wave_bytes.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorel {

namespace fs = std::filesystem;

namespace {
// A compressed file that csf made, with some of its bytes changed.
class CsfMessagesTest : public CsfTest {
protected:
  void SetUp() override {
    CsfTest::SetUp();
    WriteWave(Path("v.wav"), TestSamples(6000));
    // The stream alone: damage cut from its end is in the data words.
    ASSERT_EQ(Run({"-q", "--no-trailer", "v.wav"}).status, 0);
    valid = ReadBytes(Path("v.csf"));
    fs::remove(Path("v.wav"));
    fs::remove(Path("v.csf"));
  }

  Bytes WithByte(size_t at, std::uint8_t value) const {
    Bytes changed = valid;
    changed[at] = value;
    return changed;
  }
  // The header's compression ratio (offset 13) replaced.
  Bytes WithRatio(float ratio) const {
    Bytes changed = valid;
    std::uint32_t bits;
    std::memcpy(&bits, &ratio, sizeof bits);
    for (int i = 0; i < 4; ++i) changed[13 + i] = std::uint8_t(bits >> (8 * i));
    return changed;
  }
  // The header's sample rate (offset 6) replaced.
  Bytes WithRate(std::uint16_t rate) const {
    Bytes changed = WithByte(6, std::uint8_t(rate));
    changed[7] = std::uint8_t(rate >> 8);
    return changed;
  }
  // A WAVE file of 32-bit samples with another format tag than PCM.
  static Bytes WithTag(std::uint8_t tag) {
    Bytes wave = testkit::WaveFileBytes(testkit::WaveFormatPcm, 1, 8000, 32, Bytes(400, 0));
    wave[20] = tag;
    return wave;
  }

  Bytes valid;
};

using Make = std::function<void(const std::string& path)>;

// A block device of the system's, "" when /dev holds none.
std::string FirstBlockDevice() {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev", error))
    if (entry.is_block_file(error)) return entry.path().string();
  return "";
}

struct Case {
  std::string file;  // made by `make` in the work folder
  Make make;
  std::vector<std::string> args;  // before the file's name
  std::string named;              // the name the line starts with (the file when empty)
  std::string reason;
  std::vector<std::string> env = {};
  std::string in = "";   // standard input read from this file of work/
  std::string out = "";  // standard output to this file; TerminalOutput: to a terminal
};

const char TerminalOutput[] = "a terminal";

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Leaves a socket's name at `path` (the name stays after the socket is closed).
void BindSocket(const std::string& path) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_NE(sock, -1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
}

TEST_F(CsfMessagesTest, EveryReasonHasItsInputAndItsWords) {
  const Make nothing = [](const std::string&) {};
  const std::vector<Case> cases = {
      // The file cannot be had at all.
      {"missing.wav", nothing, {}, "", "cannot open: No such file or directory"},
      {"folder.csf", [](auto& p) { fs::create_directory(p); }, {}, "", "cannot open: Is a directory"},
      {"pipe.wav",
       [](auto& p) { ::mkfifo(p.c_str(), 0600); },
       {},
       "",
       "cannot open: not a regular file (a named pipe)"},
      {"socket.csf", [](auto& p) { BindSocket(p); }, {}, "", "cannot open: not a regular file (a socket)"},
      {"zero.wav",
       [](auto& p) { fs::create_symlink("/dev/zero", p); },
       {},
       "",
       "cannot open: not a regular file (a device)"},
      {"disk.wav",
       [](auto& p) {
         if (::geteuid() == 0) {
           ASSERT_EQ(::mknod(p.c_str(), S_IFBLK | 0600, makedev(7, 250)), 0) << std::strerror(errno);
           return;
         }
         // Only root makes device nodes: an ordinary user's test links to one of the system's.
         const std::string disk = FirstBlockDevice();
         ASSERT_FALSE(disk.empty()) << "no block device in /dev to link to, and not root to make one";
         fs::create_symlink(disk, p);
       },
       {},
       "",
       "cannot open: not a regular file (a device)"},
      // A WAVE file of 5 GB whose lengths say "unknown" (a sparse file: no disk space is used).
      {"huge.wav",
       [](auto& p) {
         Bytes header = testkit::WaveHeader(testkit::WaveFormatPcm, 1, 8000, 8, 0xFFFFFFFFu);
         for (int i = 4; i < 8; ++i) header[i] = 0xFF;
         WriteBytes(p, header);
         fs::resize_file(p, 5000000044ull);
       },
       {},
       "",
       "too large: a WAVE file holds at most 4294967259 bytes of samples"},
      // 5 GiB of samples whose lengths were taken modulo 2^32 by their writer: the data chunk
      // is the last one, yet 4 GiB and more follow its header.
      {"wrapped.wav",
       [](auto& p) {
         const std::uint64_t samples = (5ull << 30) + 1000;
         Bytes header = testkit::WaveHeader(testkit::WaveFormatPcm, 1, 8000, 8, std::uint32_t(samples));
         const std::uint32_t riff = std::uint32_t(36 + samples);
         for (int i = 0; i < 4; ++i) header[4 + i] = std::uint8_t(riff >> (8 * i));
         WriteBytes(p, header);
         fs::resize_file(p, 44 + samples);
       },
       {"--delete-input"},
       "",
       "too large: a WAVE file holds at most 4294967259 bytes of samples"},
      // Names and signatures.
      {"notes", [](auto& p) { WriteBytes(p, {}); }, {}, "", "not a sound file (it is empty)"},
      {"song.mp3",
       [](auto& p) { WriteBytes(p, Bytes(100, 'x')); },
       {},
       "",
       "not a sound file (neither a WAVE file nor a compressed sound file)"},
      {"empty.wav", [](auto& p) { WriteBytes(p, {}); }, {}, "", "not a WAVE file (it is empty)"},
      {"text.wav",
       [](auto& p) { WriteBytes(p, Bytes(100, 'x')); },
       {},
       "",
       "not a WAVE file (no RIFF WAVE header)"},
      {"empty.csf", [](auto& p) { WriteBytes(p, {}); }, {}, "", "not a compressed sound file (it is empty)"},
      {"cs.csf",
       [](auto& p) { WriteBytes(p, Of("cs")); },
       {},
       "",
       "not a compressed sound file (no \"csf\" signature)"},
      // A direction the file does not fit.
      {"wrong.csf",
       [&](auto& p) { WriteBytes(p, valid); },
       {"-z"},
       "",
       "not a WAVE file (it is a compressed sound file; -z compresses WAVE files only)"},
      {"wrong.wav",
       [](auto& p) { WriteWave(p, TestSamples(3000)); },
       {"-d"},
       "",
       "not a compressed sound file (it is a WAVE file; -d decompresses compressed sound files only)"},
      // Sounds the engine does not take.
      {"stereo.wav",
       [](auto& p) { WriteWave(p, TestSamples(4000), 2, 8); },
       {},
       "",
       "not supported: 2 channels, 8 bits per sample (only mono, at most 8 bits)"},
      {"deep.wav",
       [](auto& p) { WriteWave(p, TestSamples(4000), 1, 16); },
       {},
       "",
       "not supported: 1 channel, 16 bits per sample (only mono, at most 8 bits)"},
      {"float.wav",
       [](auto& p) { WriteBytes(p, WithTag(3)); },
       {},
       "",
       "not supported: not PCM sound (format tag 3)"},
      {"wide.csf",
       [&](auto& p) { WriteBytes(p, WithByte(5, 2)); },
       {},
       "",
       "not supported: 2 channels, 8 bits per sample (only mono, at most 8 bits)"},
      // Damaged WAVE files.
      {"bare.wav",
       [](auto& p) { WriteBytes(p, Of(std::string("RIFF\4\0\0\0WAVE", 12))); },
       {},
       "",
       "damaged: it has no usable format chunk"},
      {"fmtonly.wav",
       [](auto& p) {
         WriteBytes(
             p, Of(std::string("RIFF\x1c\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0@\x1f\0\0@\x1f\0\0\1\0\x08\0", 36)));
       },
       {},
       "",
       "damaged: its format or data chunk is missing or invalid"},
      // Cut short: inside the format chunk, before or inside the data chunk's header.
      {"cutfmt.wav",
       [](auto& p) { WriteBytes(p, Of(std::string("RIFF\4\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0", 24))); },
       {},
       "",
       "cut short: it ends inside its header"},
      {"cutdata.wav",
       [](auto& p) {
         Bytes wave = testkit::WaveFileBytes(testkit::WaveFormatPcm, 1, 8000, 8, Bytes(100, 7));
         wave.resize(40);
         WriteBytes(p, wave);
       },
       {},
       "",
       "cut short: it ends inside its header"},
      {"cutafterfmt.wav",
       [](auto& p) {
         Bytes wave = testkit::WaveFileBytes(testkit::WaveFormatPcm, 1, 8000, 8, Bytes(100, 7));
         wave.resize(36);  // the RIFF length still counts the data chunk
         WriteBytes(p, wave);
       },
       {},
       "",
       "cut short: it ends inside its header"},
      // Sounds the coder cannot take.
      {"none.wav",
       [](auto& p) { WriteWave(p, Bytes{}); },
       {},
       "",
       "cannot be compressed: it holds no samples"},
      {"one.wav",
       [](auto& p) { WriteWave(p, Bytes{10}); },
       {},
       "",
       "cannot be compressed: it has fewer than two samples"},
      {"quiet.wav",
       [](auto& p) {
         WriteWave(p, Bytes{128, 129, 130, 129, 128, 127, 126, 127});
       },
       {},
       "",
       "cannot be compressed: it is too quiet (no two neighbouring samples differ by 4 or more)"},
      {"flat.wav",
       [](auto& p) { WriteWave(p, Bytes(3000, 128)); },
       {},
       "",
       "cannot be compressed: it is too quiet (no two neighbouring samples differ by 4 or more)"},
      // Damaged compressed files.
      {"cut.csf",
       [&](auto& p) { WriteBytes(p, Bytes(valid.begin(), valid.begin() + 10)); },
       {},
       "",
       "cut short: it ends inside its header"},
      {"short.csf",
       [&](auto& p) { WriteBytes(p, Bytes(valid.begin(), valid.end() - 40)); },
       {},
       "",
       "cut short: it holds less than its header says"},
      {"type7.csf",
       [&](auto& p) { WriteBytes(p, WithByte(4, 7)); },
       {},
       "",
       "damaged: unknown compression type 7"},
      {"nan.csf",
       [&](auto& p) { WriteBytes(p, WithRatio(__builtin_nanf(""))); },
       {},
       "",
       "damaged: its compression ratio is not a number"},
      {"norate.csf",
       [&](auto& p) { WriteBytes(p, WithRate(0)); },
       {},
       "",
       "damaged: its sample rate or sample size is 0"},
      {"nodata.csf",
       [&](auto& p) {
         Bytes header(valid.begin(), valid.begin() + 25);
         for (int i = 9; i < 13; ++i) header[i] = 0;
         WriteBytes(p, header);
       },
       {},
       "",
       "damaged: it holds no compressed data"},
      {"tail.csf",
       [&](auto& p) {
         Bytes b = valid;
         for (size_t i = 1; i <= 4; ++i) b[b.size() - i] = 0;
         WriteBytes(p, b);
       },
       {"-t"},
       "",
       "damaged: the compressed data does not decode"},
      // Outputs.
      {"a.wav",
       [](auto& p) { WriteWave(p, TestSamples(3000)); },
       {"-o", "missing/a.csf"},
       "",
       "cannot write missing/a.csf: No such file or directory"},
      {"b.csf",
       [&](auto& p) { WriteBytes(p, valid); },
       {"-o", "missing/b.wav"},
       "",
       "cannot write missing/b.wav: No such file or directory"},
      {"c.wav",
       [](auto& p) { WriteWave(p, TestSamples(3000)); },
       {"-f", "-o", "c.wav"},
       "",
       "cannot write c.wav: it is the input itself"},
      {"d.wav",
       [](auto& p) {
         WriteWave(p, TestSamples(3000));
         WriteBytes(p.substr(0, p.size() - 3) + "csf", Of("old"));
       },
       {},
       "d.csf",
       "exists (use -f to replace it)"},
      {"e.wav",
       [](auto& p) { WriteWave(p, TestSamples(3000)); },
       {"-V"},
       "",
       "verify failed: sample 0 decodes to " + std::to_string(TestSamples(3000)[0] ^ 1) + " instead of " +
           std::to_string(TestSamples(3000)[0]) + "; the output was removed",
       {"CSF_TEST_VERIFY_MISMATCH=1"}},
      {"f.csf",
       [&](auto& p) { WriteBytes(p, valid); },
       {"-t"},
       "",
       "cannot make a scratch folder: No such file or directory",
       {"TMPDIR=/nonexistent-csf-scratch"}},
      // The standard streams.
      {"-", nothing, {}, "standard input", "cannot read: Is a directory", {}, "."},
      {"g.wav",
       [](auto& p) { WriteWave(p, TestSamples(3000)); },
       {"-c"},
       "",
       "cannot write standard output: No space left on device",
       {},
       "",
       "/dev/full"},
      {"h.wav",
       [](auto& p) { WriteWave(p, TestSamples(3000)); },
       {"-c"},
       "",
       "standard output is a terminal: sound data is not written there (redirect it, or use -o FILE)",
       {},
       "",
       TerminalOutput},
      // The input cannot be removed after a complete output: a name the system never unlinks.
      {"/proc/self/fd/0",
       [&](auto&) { WriteWave(Path("i.wav"), TestSamples(3000)); },
       {"-q", "--delete-input", "-o", "i.csf"},
       "",
       "the output is complete, but the input cannot be removed: Operation not permitted",
       {},
       "i.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    c.make(Path(c.file));
    std::vector<std::string> args = c.args;
    args.push_back(c.file);
    int master = -1, terminal = -1;
    Redirect streams{c.in, c.out};
    if (c.out == TerminalOutput) {
      ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
      streams.out = ::ttyname(terminal);
    }
    const RunResult result = Run(args, c.env, streams);
    if (master != -1) {
      ::close(terminal);
      ::close(master);
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "csf: " + (c.named.empty() ? c.file : c.named) + ": " + c.reason + "\n");
  }
}

// The lines that are not failures: the warnings beside a result, and a failed play.
TEST_F(CsfMessagesTest, WarningsAndPlayFailuresHaveTheirWords) {
  WriteBytes(Path("new.csf"), WithByte(3, 11));  // the format version after ours
  const RunResult tested = Run({"-t", "new.csf"});
  EXPECT_EQ(tested.status, 0);
  EXPECT_EQ(tested.err,
            "csf: new.csf: warning: written by a newer version of the format; it may not decode correctly\n");

  // Loud noise codes larger than its samples; a chunk that a compressed file does not keep.
  Bytes noise(3000);
  std::uint32_t state = 7;
  for (std::uint8_t& sample : noise) sample = std::uint8_t(28 + (state = state * 1103515245u + 12345u) % 200);
  WriteWave(Path("noise.wav"), noise);
  Bytes looped = testkit::WaveFileBytes(testkit::WaveFormatPcm, 1, 8000, 8, TestSamples(3000));
  for (const char c : std::string("smpl\4\0\0\0loop", 12)) looped.push_back(std::uint8_t(c));
  const std::uint32_t riffSize = std::uint32_t(looped.size() - 8);
  for (int i = 0; i < 4; ++i) looped[4 + i] = std::uint8_t(riffSize >> (8 * i));
  WriteBytes(Path("looped.wav"), looped);
  const RunResult warned = Run({"--no-trailer", "noise.wav", "looped.wav"});
  EXPECT_EQ(warned.status, 0);
  const double from = double(fs::file_size(Path("noise.wav"))), to = double(fs::file_size(Path("noise.csf")));
  ASSERT_GT(to, from);
  EXPECT_EQ(warned.err, "csf: noise.wav: warning: the output is larger than the input by " +
                            std::to_string(std::llround(100.0 * (to - from) / from)) +
                            "%\ncsf: looped.wav: warning: not kept: smpl\n");

  // A cut-off recording: its header counts more samples than the file holds.
  Bytes cut = testkit::WaveHeader(testkit::WaveFormatPcm, 1, 8000, 8, 9000);
  const Bytes held = TestSamples(3000);
  cut.insert(cut.end(), held.begin(), held.end());
  WriteBytes(Path("cut.wav"), cut);
  const RunResult clamped = Run({"cut.wav"});
  EXPECT_EQ(clamped.status, 0);
  EXPECT_EQ(clamped.err,
            "csf: cut.wav: warning: cut short: the header says 9000 samples, the file holds 3000\n");

  WriteBytes(Path("p.csf"), valid);
  WriteWave(Path("p.wav"), TestSamples(3000));
  const std::string runtime = root + "/runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const RunResult played = Run({"-p", "p.wav", "p.csf"},
                               {"PULSE_SERVER=unix:" + root + "/no-server", "XDG_RUNTIME_DIR=" + runtime});
  EXPECT_EQ(played.status, 1);
  EXPECT_EQ(played.err,
            "csf: p.wav: cannot play: no sound output (is a sound server running?)\n"
            "csf: p.csf: cannot play: no sound output (is a sound server running?)\n");
}

// A name is printed so that nothing in it acts on the terminal: control bytes, DEL, C1
// controls and bytes that are not UTF-8 as escapes (and a backslash doubled); printable
// UTF-8 as it is. The same in every line that names a file: a result, an error, -t, -l.
TEST_F(CsfMessagesTest, NamesArePrintedWithTheirControlBytesEscaped) {
  struct Case {
    std::string stem, shown;
  };
  const std::vector<Case> cases = {
      {"line\nfeed", "line\\nfeed"},
      {"\x1b]0;title\x07", "\\033]0;title\\a"},
      {"tab\tcr\rbs\b", "tab\\tcr\\rbs\\b"},
      {"del\x7f", "del\\177"},
      {"c1\xc2\x9b"
       "2J",
       "c1\\302\\2332J"},
      {"bad\xff\xc3", "bad\\377\\303"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string wave = c.stem + ".wav", compressed = c.stem + ".csf";
    WriteWave(Path(wave), TestSamples(3000));

    const RunResult converted = Run({wave});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out.rfind(c.shown + ".wav -> " + c.shown + ".csf: ", 0), 0u) << converted.out;
    const RunResult exists = Run({wave});
    EXPECT_EQ(exists.err, "csf: " + c.shown + ".csf: exists (use -f to replace it)\n");
    const RunResult tested = Run({"-t", compressed});
    EXPECT_EQ(tested.out, c.shown + ".csf: ok (3000 samples, checked)\n");
    const RunResult listed = Run({"-l", compressed});
    ASSERT_EQ(Lines(listed.out).size(), 2u) << listed.out;
    EXPECT_EQ(Lines(listed.out)[1].rfind(c.shown + ".csf  8000", 0), 0u) << listed.out;
    const RunResult missing = Run({c.stem + "-gone.wav"});
    EXPECT_EQ(missing.err, "csf: " + c.shown + "-gone.wav: cannot open: No such file or directory\n");
    fs::remove(Path(wave));
    fs::remove(Path(compressed));
  }
}
}  // namespace

}  // namespace quorel
