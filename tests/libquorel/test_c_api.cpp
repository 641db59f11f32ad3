// libquorel's C API, seen only through quorel/quorel.h: opening from a path, a descriptor and
// memory, decoding in pieces, seeking, encoding, and the statuses and messages of bad input.
#include "quorel/quorel.h"

#include "another_user.h"
#include "file_bytes.h"
#include "reference_reader.h"
#include "temp_folder.h"
#include "test_samples.h"
#include "wave_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorel {

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr unsigned Rate = 11025;

// The samples of a whole decoder, read in pieces of `piece` samples.
Bytes ReadAll(quorel_decoder* d, std::size_t piece) {
  Bytes all, buffer(piece);
  std::size_t got = 0;
  while (quorel_read(d, buffer.data(), piece, &got) == QUOREL_OK && got > 0)
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  return all;
}

Bytes Encoded(const Bytes& samples, unsigned rate = Rate, unsigned bits = 8, unsigned flags = 0) {
  unsigned char* file = nullptr;
  std::size_t size = 0;
  const quorel_status status =
      flags == 0
          ? quorel_encode_to_memory(samples.data(), samples.size(), rate, bits, &file, &size)
          : quorel_encode_to_memory_flags(samples.data(), samples.size(), rate, bits, flags, &file, &size);
  EXPECT_EQ(status, QUOREL_OK) << quorel_last_error();
  Bytes bytes(file, file + size);
  quorel_free(file);
  return bytes;
}

// What csf writes for the canonical WAVE file of the same samples: with its trailer, the
// reference the library's encoder must equal; with --no-trailer, that of QUOREL_ENCODE_NO_TRAILER.
Bytes CsfCompressed(const testkit::TempFolder& folder, const Bytes& samples, unsigned rate = Rate,
                    bool trailer = true) {
  const std::string wave = folder / "reference.wav", csf = folder / "reference.csf";
  EXPECT_TRUE(testkit::WriteBytes(wave, testkit::WaveFileBytes(testkit::WaveFormatPcm, 1, rate, 8, samples)));
  const std::string command =
      std::string(QUOREL_BIN_DIR) + "/csf -q -f " + (trailer ? "" : "--no-trailer ") + "'" + wave + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return testkit::ReadBytes(csf);
}

// What csf prints on its standard output when run in `folder` with `arguments`; its exit
// status in *status.
std::string CsfSays(const testkit::TempFolder& folder, const std::string& arguments, int* status) {
  const std::string command =
      "cd '" + std::string(folder / "") + "' && " + QUOREL_BIN_DIR + "/csf " + arguments;
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char piece[4096];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, pipe)) > 0;) out.append(piece, got);
  const int ended = pclose(pipe);
  *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  return out;
}

// The bytes of a ".csf" file up to the end of its data words: the stream, without the trailer.
std::size_t StreamBytes(const Bytes& file) {
  const std::size_t words = file[9] | file[10] << 8 | file[11] << 16 | std::size_t(file[12]) << 24;
  return 17 + (file[4] == 0 ? 6 : 8) + 2 * words;
}

class CApi : public ::testing::Test {
protected:
  testkit::TempFolder folder{"quorel-capi"};
  Bytes samples = testkit::SlowWaveSamples(100003, 7);
};

TEST_F(CApi, AFileWithACheckIsVerifiedWhenRead) {
  const Bytes file = CsfCompressed(folder, samples, Rate, true);
  quorel_decoder* d = nullptr;
  ASSERT_EQ(quorel_open_memory(file.data(), file.size(), &d), QUOREL_OK) << quorel_last_error();
  EXPECT_EQ(quorel_has_check(d), 1);
  EXPECT_EQ(ReadAll(d, 4096), samples);
  quorel_close(d);
  // A changed data word: the samples no longer match the check, and reading says so.
  Bytes damaged = file;
  damaged[1000] ^= 0x04;
  const quorel_status opened = quorel_open_memory(damaged.data(), damaged.size(), &d);
  if (opened == QUOREL_OK) {
    std::size_t got = 0;
    Bytes buffer(samples.size());
    quorel_status status = QUOREL_OK;
    while ((status = quorel_read(d, buffer.data(), buffer.size(), &got)) == QUOREL_OK && got > 0) {
    }
    EXPECT_EQ(status, QUOREL_ERROR_DAMAGED);
    quorel_close(d);
  } else {
    EXPECT_EQ(opened, QUOREL_ERROR_DAMAGED) << quorel_last_error();
  }
}

// A library-written file whose data words changed: the stream alone still decodes, to other
// samples, and only the check tells; the library refuses it with the reason csf gives.
TEST_F(CApi, AChangedDataByteOfItsOwnFileFailsWithTheDamagedReason) {
  const Bytes file = Encoded(samples);
  const std::size_t stream = StreamBytes(file);
  // The first data word, one in the middle, the last word of the coder before the tail.
  for (const std::size_t at : {std::size_t(25), (stream + 25) / 2, stream - 8}) {
    SCOPED_TRACE(at);
    Bytes damaged = file;
    damaged[at] ^= 0x01;
    quorel_decoder* d = nullptr;
    ASSERT_EQ(quorel_open_memory(damaged.data(), stream, &d), QUOREL_OK) << quorel_last_error();
    EXPECT_EQ(quorel_has_check(d), 0);
    EXPECT_NE(ReadAll(d, 4096), samples);
    quorel_close(d);
    EXPECT_EQ(quorel_open_memory(damaged.data(), damaged.size(), &d), QUOREL_ERROR_DAMAGED);
    EXPECT_EQ(d, nullptr);
    EXPECT_STREQ(quorel_last_error(), "damaged: its samples do not match the check it carries");
  }
}

TEST_F(CApi, EncodesAsCsfDoesAndDecodesItsOwnFilesInAnyPieces) {
  const Bytes file = Encoded(samples);
  EXPECT_EQ(file, CsfCompressed(folder, samples));
  quorel_decoder* d = nullptr;
  ASSERT_EQ(quorel_open_memory(file.data(), file.size(), &d), QUOREL_OK) << quorel_last_error();
  EXPECT_EQ(quorel_rate(d), Rate);
  EXPECT_EQ(quorel_bits(d), 8u);
  EXPECT_EQ(quorel_channels(d), 1u);
  EXPECT_EQ(quorel_samples(d), samples.size());
  EXPECT_EQ(quorel_compression_type(d), 1u);
  EXPECT_EQ(quorel_has_check(d), 1);
  for (std::size_t piece : {1, 7, 4096}) {
    SCOPED_TRACE(piece);
    ASSERT_EQ(quorel_seek(d, 0), QUOREL_OK);
    EXPECT_EQ(ReadAll(d, piece), samples);
    EXPECT_EQ(quorel_tell(d), samples.size());
  }
  quorel_close(d);
}

// The file checks itself for csf as for the library, and csf decompresses it to the WAVE file of
// its samples; a reader of the stream alone decodes it all the same. Without its trailer it is
// the stream csf --no-trailer writes.
TEST_F(CApi, ItsFileChecksItselfAndComesBackAsTheWaveFileOfItsSamples) {
  const Bytes file = Encoded(samples);
  ASSERT_TRUE(testkit::WriteBytes(folder / "library.csf", file));
  int status = -1;
  EXPECT_EQ(CsfSays(folder, "-t library.csf", &status), "library.csf: ok (100003 samples, checked)\n");
  EXPECT_EQ(status, 0);
  CsfSays(folder, "-q -d -o back.wav library.csf", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testkit::ReadBytes(folder / "back.wav"),
            testkit::WaveFileBytes(testkit::WaveFormatPcm, 1, Rate, 8, samples));
  const ReferenceResult reference = ReferenceDecodeFile(file);
  EXPECT_EQ(reference.problem, "");
  EXPECT_EQ(reference.samples, samples);

  const Bytes plain = Encoded(samples, Rate, 8, QUOREL_ENCODE_NO_TRAILER);
  EXPECT_EQ(plain, CsfCompressed(folder, samples, Rate, false));
  EXPECT_EQ(plain, Bytes(file.begin(), file.begin() + std::ptrdiff_t(StreamBytes(file))));
  quorel_decoder* d = nullptr;
  ASSERT_EQ(quorel_open_memory(plain.data(), plain.size(), &d), QUOREL_OK) << quorel_last_error();
  EXPECT_EQ(quorel_has_check(d), 0);
  EXPECT_EQ(ReadAll(d, 4096), samples);
  quorel_close(d);
  unsigned char* out = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(quorel_encode_to_memory_flags(samples.data(), samples.size(), Rate, 8, 2, &out, &size),
            QUOREL_ERROR_ARGUMENT);
  EXPECT_STREQ(quorel_last_error(), "unknown encoding flags");
  EXPECT_EQ(out, nullptr);
}

// Short and odd sounds: the shortest the format holds, a step, a few bits per sample, a slow rate.
// Each file carries its check, and decompresses to the WAVE file of its samples.
TEST_F(CApi, RoundTripsATableOfSounds) {
  struct Case {
    const char* what;
    Bytes samples;
    unsigned rate, bits;
  };
  Bytes steps(5000);
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = std::uint8_t(i / 50 % 2 ? 200 : 40);
  Bytes fourBits(3000);
  for (std::size_t i = 0; i < fourBits.size(); ++i) fourBits[i] = std::uint8_t((i * 7 / 3) % 16 * 16);
  const Case cases[] = {
      {"two samples", {10, 200}, Rate, 8},
      {"steps", steps, 8000, 8},
      {"four bits", fourBits, 22050, 4},
      {"one per second", testkit::SlowWaveSamples(2000, 3), 1, 8},
      {"the highest rate", testkit::SlowWaveSamples(70000, 4), 65535, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = Encoded(c.samples, c.rate, c.bits);
    quorel_decoder* d = nullptr;
    ASSERT_EQ(quorel_open_memory(file.data(), file.size(), &d), QUOREL_OK) << quorel_last_error();
    EXPECT_EQ(quorel_rate(d), c.rate);
    EXPECT_EQ(quorel_bits(d), c.bits);
    EXPECT_EQ(quorel_samples(d), c.samples.size());
    EXPECT_EQ(quorel_has_check(d), 1);
    EXPECT_EQ(ReadAll(d, 4096), c.samples);
    quorel_close(d);
    ASSERT_TRUE(testkit::WriteBytes(folder / "case.csf", file));
    int status = -1;
    CsfSays(folder, "-q -f -d -o case.wav case.csf", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testkit::ReadBytes(folder / "case.wav"),
              testkit::WaveFileBytes(testkit::WaveFormatPcm, 1, c.rate, c.bits, c.samples));
  }
}

TEST_F(CApi, OpensFromAPathADescriptorAPipeAndMemoryAlike) {
  const std::string path = folder / "take.csf";
  ASSERT_TRUE(testkit::WriteBytes(path, CsfCompressed(folder, samples)));

  quorel_decoder* d = nullptr;
  ASSERT_EQ(quorel_open_path(path.c_str(), &d), QUOREL_OK) << quorel_last_error();
  EXPECT_EQ(ReadAll(d, 4096), samples);
  quorel_close(d);

  // A regular file is read from its start whatever the offset, and the caller keeps its descriptor.
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);
  ASSERT_EQ(quorel_open_fd(fd, &d), QUOREL_OK) << quorel_last_error();
  ASSERT_EQ(close(fd), 0);
  EXPECT_EQ(ReadAll(d, 4096), samples);
  quorel_close(d);

  // A pipe is read to its end.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const Bytes file = testkit::ReadBytes(path);
    std::size_t at = 0;
    while (at < file.size()) {
      const ssize_t put = write(ends[1], file.data() + at, file.size() - at);
      if (put <= 0) _exit(1);
      at += std::size_t(put);
    }
    _exit(0);
  }
  close(ends[1]);
  ASSERT_EQ(quorel_open_fd(ends[0], &d), QUOREL_OK) << quorel_last_error();
  close(ends[0]);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(ReadAll(d, 4096), samples);
  quorel_close(d);
}

// A descriptor's file is read through the descriptor itself: another user's process that was
// handed a descriptor of a file it may not open reads it as well, and may read and move the
// descriptor meanwhile, whose offset the decoder never moves.
TEST_F(CApi, ReadsADescriptorWhoseFileCannotBeOpenedAgainAndLeavesItsOffsetAlone) {
  const std::string path = folder / "private.csf";
  const Bytes csf = CsfCompressed(folder, samples);
  ASSERT_TRUE(testkit::WriteBytes(path, csf));
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);

  // The child's exit status names the first check that failed.
  enum Check { AllWell, ReopenedByLink, NotOpened, FirstPiece, OffsetMoved, CallerMoves, Rest };
  std::string problem;
  const pid_t other = ::testkit::ForkAsAnotherUser(
      [&]() -> int {
        // Not even through the process's own link to the descriptor.
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (open(link.c_str(), O_RDONLY) != -1) return ReopenedByLink;
        quorel_decoder* d = nullptr;
        if (quorel_open_fd(fd, &d) != QUOREL_OK) return NotOpened;
        unsigned char piece[5000];
        std::size_t got = 0;
        if (quorel_read(d, piece, sizeof piece, &got) != QUOREL_OK ||
            Bytes(piece, piece + got) != Bytes(samples.begin(), samples.begin() + long(sizeof piece)))
          return FirstPiece;
        if (lseek(fd, 0, SEEK_CUR) != 100) return OffsetMoved;
        // The caller's own reads and seeks change nothing for the decoder, a seek back included.
        char own[7];
        if (read(fd, own, sizeof own) != ssize_t(sizeof own) || lseek(fd, 0, SEEK_END) != off_t(csf.size()) ||
            quorel_seek(d, 10) != QUOREL_OK || close(fd) != 0)
          return CallerMoves;
        const bool rest = ReadAll(d, 4096) == Bytes(samples.begin() + 10, samples.end());
        quorel_close(d);
        return rest ? AllWell : Rest;
      },
      problem);
  ASSERT_GT(other, 0) << problem;
  int status = -1;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), AllWell) << "see the child's checks in order";
  close(fd);
}

TEST_F(CApi, SeeksForwardBackwardAndToTheEnd) {
  const Bytes file = Encoded(samples);
  quorel_decoder* d = nullptr;
  ASSERT_EQ(quorel_open_memory(file.data(), file.size(), &d), QUOREL_OK);
  unsigned char piece[1000];
  std::size_t got = 0;
  for (std::uint64_t to :
       {std::uint64_t(50000), std::uint64_t(12345), std::uint64_t(0), samples.size() - 1000}) {
    SCOPED_TRACE(to);
    ASSERT_EQ(quorel_seek(d, to), QUOREL_OK) << quorel_last_error();
    EXPECT_EQ(quorel_tell(d), to);
    ASSERT_EQ(quorel_read(d, piece, sizeof piece, &got), QUOREL_OK);
    ASSERT_EQ(got, sizeof piece);
    EXPECT_EQ(Bytes(piece, piece + got), Bytes(samples.begin() + long(to), samples.begin() + long(to + got)));
  }
  ASSERT_EQ(quorel_seek(d, samples.size()), QUOREL_OK);
  EXPECT_EQ(quorel_read(d, piece, sizeof piece, &got), QUOREL_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(quorel_seek(d, samples.size() + 1), QUOREL_ERROR_ARGUMENT);
  quorel_close(d);
}

// Every damaged or refused ".csf" file of the regression set fails with a status and a message
// at open; the ones that are valid decode.
TEST_F(CApi, RefusesEveryDamagedRegressionFileAndReadsTheValidOnes) {
  const std::string data = std::getenv("QUOREL_REGRESSION_DATA");
  std::ifstream outcomes(data + "/outcomes.txt");
  std::string line;
  int seen = 0;
  while (std::getline(outcomes, line)) {
    std::istringstream fields(line);
    std::string name, outcome;
    if (!(fields >> name >> outcome) || name[0] == '#' || name.size() < 4 ||
        name.substr(name.size() - 4) != ".csf")
      continue;
    SCOPED_TRACE(name);
    ++seen;
    quorel_decoder* d = nullptr;
    const quorel_status status = quorel_open_path((data + "/" + name).c_str(), &d);
    if (outcome == "completes") {
      ASSERT_EQ(status, QUOREL_OK) << quorel_last_error();
      EXPECT_GT(quorel_samples(d), 1u);
      EXPECT_EQ(ReadAll(d, 4096).size(), quorel_samples(d));
      quorel_close(d);
    } else {
      EXPECT_NE(status, QUOREL_OK);
      EXPECT_EQ(d, nullptr);
      const std::string message = quorel_last_error();
      EXPECT_EQ(message.rfind(data + "/" + name + ": ", 0), 0u) << message;
    }
  }
  EXPECT_GE(seen, 15);
}

TEST_F(CApi, NamesWhatIsWrongWithABadInput) {
  const Bytes good = Encoded(samples);
  Bytes flipped = good;
  flipped[flipped.size() / 2] ^= 0xFF;
  flipped[flipped.size() / 2 + 1] ^= 0x5A;
  struct Case {
    const char* what;
    Bytes bytes;
    quorel_status status;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, QUOREL_ERROR_NOT_COMPRESSED_SOUND, "not a compressed sound file (it is empty)"},
      {"a WAVE file", testkit::WaveFileBytes(testkit::WaveFormatPcm, 1, Rate, 8, samples),
       QUOREL_ERROR_NOT_COMPRESSED_SOUND, "not a compressed sound file (no \"csf\" signature)"},
      {"cut inside the main header", Bytes(good.begin(), good.begin() + 10), QUOREL_ERROR_CUT_SHORT,
       "cut short: it ends inside its header"},
      {"cut in the data", Bytes(good.begin(), good.begin() + long(good.size() / 2)), QUOREL_ERROR_CUT_SHORT,
       "cut short: it holds less than its header says"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quorel_decoder* d = nullptr;
    EXPECT_EQ(quorel_open_memory(c.bytes.data(), c.bytes.size(), &d), c.status);
    EXPECT_EQ(d, nullptr);
    EXPECT_STREQ(quorel_last_error(), c.message);
  }
  // A flipped word decodes to other samples or not at all, but never past the file.
  quorel_decoder* d = nullptr;
  if (quorel_open_memory(flipped.data(), flipped.size(), &d) == QUOREL_OK) {
    EXPECT_NE(ReadAll(d, 4096), samples);
    quorel_close(d);
  } else {
    EXPECT_STRNE(quorel_last_error(), "");
  }

  EXPECT_EQ(quorel_open_path((folder / "missing.csf").c_str(), &d), QUOREL_ERROR_CANNOT_OPEN);
  EXPECT_EQ(std::string(quorel_last_error()),
            folder / "missing.csf" + ": cannot open: No such file or directory");
  const std::string fifo = folder / "fifo.csf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(quorel_open_path(fifo.c_str(), &d), QUOREL_ERROR_NOT_REGULAR_FILE);
  EXPECT_EQ(std::string(quorel_last_error()), fifo + ": cannot open: not a regular file (a named pipe)");
  // A descriptor that may not be read: read through itself, it says so.
  const std::string kept = folder / "kept.csf";
  ASSERT_TRUE(testkit::WriteBytes(kept, good));
  const int writeOnly = open(kept.c_str(), O_WRONLY);
  ASSERT_NE(writeOnly, -1);
  EXPECT_EQ(quorel_open_fd(writeOnly, &d), QUOREL_ERROR_CANNOT_READ);
  EXPECT_STREQ(quorel_last_error(), "cannot read: Bad file descriptor");
  close(writeOnly);
  EXPECT_EQ(quorel_open_path(nullptr, &d), QUOREL_ERROR_ARGUMENT);
  EXPECT_STREQ(quorel_status_text(QUOREL_ERROR_DAMAGED), "damaged file");
  EXPECT_STREQ(quorel_status_text(static_cast<quorel_status>(999)), "unknown status");
}

TEST_F(CApi, RefusesSoundsTheFormatCannotHold) {
  const Bytes silence(5000, 128);
  struct Case {
    const char* what;
    Bytes samples;
    unsigned rate, bits;
    quorel_status status;
    const char* message;
  };
  const Case cases[] = {
      {"one sample",
       {128},
       Rate,
       8,
       QUOREL_ERROR_TOO_FEW_SAMPLES,
       "cannot be compressed: it has fewer than two samples"},
      {"no samples", {}, Rate, 8, QUOREL_ERROR_TOO_FEW_SAMPLES, "cannot be compressed: it holds no samples"},
      {"silence", silence, Rate, 8, QUOREL_ERROR_TOO_QUIET,
       "cannot be compressed: it is too quiet (no two neighbouring samples differ by 4 or more)"},
      {"sixteen bits", samples, Rate, 16, QUOREL_ERROR_NOT_SUPPORTED,
       "not supported: 1 channel, 16 bits per sample (only mono, at most 8 bits)"},
      {"no rate", samples, 0, 8, QUOREL_ERROR_ARGUMENT, "the rate must be 1 to 65535 samples per second"},
      {"a rate beyond 16 bits", samples, 65536, 8, QUOREL_ERROR_ARGUMENT,
       "the rate must be 1 to 65535 samples per second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* file = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(quorel_encode_to_memory(c.samples.data(), c.samples.size(), c.rate, c.bits, &file, &size),
              c.status);
    EXPECT_EQ(file, nullptr);
    EXPECT_STREQ(quorel_last_error(), c.message);
  }
}

TEST_F(CApi, EncodesFromADescriptorToADescriptor) {
  const std::string raw = folder / "take.raw", csf = folder / "take.csf";
  ASSERT_TRUE(testkit::WriteBytes(raw, samples));
  const int in = open(raw.c_str(), O_RDONLY);
  const int out = open(csf.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_NE(in, -1);
  ASSERT_NE(out, -1);
  EXPECT_EQ(quorel_encode_fd(in, Rate, 8, out), QUOREL_OK) << quorel_last_error();
  close(in);
  close(out);
  const Bytes reference = CsfCompressed(folder, samples);
  EXPECT_EQ(testkit::ReadBytes(csf), reference);

  // Into a pipe, which cannot seek: the whole file goes in once it is made.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Bytes piped;
  std::thread reader([&] {
    unsigned char piece[4096];
    for (ssize_t got; (got = read(ends[0], piece, sizeof piece)) > 0;)
      piped.insert(piped.end(), piece, piece + got);
  });
  EXPECT_EQ(quorel_encode_memory(samples.data(), samples.size(), Rate, 8, ends[1]), QUOREL_OK)
      << quorel_last_error();
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(piped, reference);

  // A descriptor that cannot be written: the failure says why.
  const int readOnly = open(raw.c_str(), O_RDONLY);
  EXPECT_EQ(quorel_encode_memory(samples.data(), samples.size(), Rate, 8, readOnly),
            QUOREL_ERROR_CANNOT_WRITE);
  EXPECT_STREQ(quorel_last_error(), "cannot write the output: Bad file descriptor");
  close(readOnly);
}

}  // namespace

}  // namespace quorel
