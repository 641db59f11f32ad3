// The worked example of docs/csf-format.md, read from the document itself: its bytes decode
// through the decompress job to its samples, and its samples compress to exactly its bytes, so
// that the document cannot drift from the code.
#include "sound/ccompressedsound.h"
#include "sound/csftrailer.h"
#include "general/cerror.h"
#include "sound/cwave.h"
#include "job_fixture.h"
#include "engine/wavcmp.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quorel {

namespace {

// QUOREL_TEST_DATA_DIR is this folder's data/, which need not exist: the path is made by name.
const std::string DocumentPath =
    (std::filesystem::path(QUOREL_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "docs" /
     "csf-format.md")
        .string();
const ulong ExampleRate = 8000;  // the rate the document gives its example
const ushort Step = 2500;        // the job layer's samples per step

struct Block {
  std::string kind;  // "hex" or "dec"
  std::vector<std::string> lines;
};

// The document's fenced blocks that carry a name: ```hex NAME or ```dec NAME.
std::map<std::string, Block> NamedBlocks() {
  std::ifstream in(DocumentPath);
  EXPECT_TRUE(in) << DocumentPath;
  std::map<std::string, Block> blocks;
  std::string line;
  Block unnamed;
  Block* open = nullptr;
  while (std::getline(in, line)) {
    if (open) {
      if (line.rfind("```", 0) == 0)
        open = nullptr;
      else
        open->lines.push_back(line);
      continue;
    }
    if (line.rfind("```", 0) != 0) continue;
    std::istringstream words(line.substr(3));
    std::string kind, name;
    words >> kind >> name;
    if ((kind == "hex" || kind == "dec") && !name.empty()) {
      EXPECT_EQ(blocks.count(name), 0u) << "two blocks named " << name;
      blocks[name].kind = kind;
      open = &blocks[name];
    } else {
      open = &unnamed;  // another block: its lines are skipped
    }
  }
  EXPECT_EQ(open, nullptr) << "a block is not closed";
  return blocks;
}

// The numbers of a block: two hex digits each ("hex"; a leading "offset:" and a "# comment" are
// left out) or decimal bytes ("dec"). Anything else fails the test.
std::vector<byte> Numbers(const std::map<std::string, Block>& blocks, const std::string& name) {
  std::vector<byte> bytes;
  const auto found = blocks.find(name);
  if (found == blocks.end()) {
    ADD_FAILURE() << "docs/csf-format.md has no block " << name;
    return bytes;
  }
  const bool hex = found->second.kind == "hex";
  for (std::string line : found->second.lines) {
    line = line.substr(0, line.find('#'));
    if (hex && line.find(':') != std::string::npos) line = line.substr(line.find(':') + 1);
    std::istringstream tokens(line);
    std::string token;
    while (tokens >> token) {
      bool digits = !token.empty() && token.size() <= (hex ? 2u : 3u);
      for (char c : token) digits = digits && (hex ? std::isxdigit(uchar(c)) : std::isdigit(uchar(c)));
      const unsigned long value = digits ? std::stoul(token, nullptr, hex ? 16 : 10) : 256;
      if (!digits || value > 255 || (hex && token.size() != 2)) {
        ADD_FAILURE() << name << ": not a byte: \"" << token << "\"";
        continue;
      }
      bytes.push_back(byte(value));
    }
  }
  return bytes;
}

std::vector<byte> Tail(const std::vector<byte>& bytes, size_t from) {
  return from <= bytes.size() ? std::vector<byte>(bytes.begin() + long(from), bytes.end())
                              : std::vector<byte>{};
}

// A ".csf" file as the compress job writes it, under another compression type: the job's own
// steps with the engine set to `type`.
std::vector<byte> CompressAsType(const std::string& wavePath, const std::string& csfPath, uchar type) {
  CCompressEngine engine;
  Cwave input(wavePath.c_str());
  EXPECT_TRUE(input.isWave && input.isCorrectFormat());
  EXPECT_TRUE(engine.SetupAnalysis(&input, type, Step));
  int steps = 0;
  while (!engine.Analyse() && ++steps < 1000) {
  }
  EXPECT_TRUE(engine.CompressSetup(Step));
  EXPECT_EQ(ErrorNumber, -1);
  {
    CCompressedSound output(engine.GetMainHeader(), csfPath.c_str());
    for (steps = 0; steps < 1000; ++steps) {
      const flag last = engine.Compress();
      output.putSamples(output.Position, engine.GetCompressBlockSize(), engine.GetCompressBuffer());
      if (last) break;
    }
    EXPECT_NE(engine.GetTypeHeader(), nullptr);
    if (engine.GetTypeHeader()) output.setCHeader(engine.GetTypeHeader());
    engine.ClearCompressMemory();
  }
  EXPECT_EQ(ErrorNumber, -1);
  return ReadFile(csfPath);
}

class FormatDocument : public JobTest {
protected:
  void SetUp() override {
    JobTest::SetUp();
    blocks = NamedBlocks();
    samples = Numbers(blocks, "samples");
    ASSERT_EQ(samples.size(), 10u) << "the example is the ten-sample sound";
  }
  std::map<std::string, Block> blocks;
  std::vector<byte> samples;
};

// Each printed file decodes through the decompress job into the example's sound, and its
// printed words are the file's data words.
TEST_F(FormatDocument, PrintedFilesDecodeToTheSamples) {
  const struct {
    const char* file;
    const char* words;
    size_t dataStart;
  } types[] = {{"type1-file", "type1-words", 25}, {"type0-file", "type0-words", 23}};
  for (const auto& type : types) {
    SCOPED_TRACE(type.file);
    const std::vector<byte> file = Numbers(blocks, type.file);
    EXPECT_EQ(Tail(file, type.dataStart), Numbers(blocks, type.words));
    const std::string path = folder / (std::string(type.file) + ".csf");
    WriteFile(path, file);
    const std::string output = DecompressFile(path);
    EXPECT_EQ(ReadFile(output), WaveBytes(1, 8, ExampleRate, samples));
  }
}

// The example's sound compresses to exactly the printed bytes: through the compress job for
// type 1 (what the program writes: the stream, then its trailer), and through the same steps
// under type 0.
TEST_F(FormatDocument, SamplesCompressToThePrintedFiles) {
  const std::string wave = folder / "ten.wav";
  WriteFile(wave, WaveBytes(1, 8, ExampleRate, samples));
  std::vector<byte> written = Numbers(blocks, "type1-file");
  const std::vector<byte> trailer = Numbers(blocks, "type1-trailer");
  written.insert(written.end(), trailer.begin(), trailer.end());
  EXPECT_EQ(ReadFile(CompressFile(wave)), written);
  EXPECT_EQ(CompressAsType(wave, folder / "ten0.csf", 0), Numbers(blocks, "type0-file"));
}

// The printed trailer after the printed stream gives back the example's WAVE file, and its
// fields are those the document names.
TEST_F(FormatDocument, PrintedTrailerGivesBackTheOriginalFile) {
  std::vector<byte> file = Numbers(blocks, "type1-file");
  const std::vector<byte> trailer = Numbers(blocks, "type1-trailer");
  ASSERT_EQ(trailer.size(), 94u);
  file.insert(file.end(), trailer.begin(), trailer.end());
  const std::string path = folder / "ten.csf";
  WriteFile(path, file);
  SCsfTrailer read;
  {
    CCompressedSound sound(path.c_str());
    ASSERT_EQ(sound.ReadTrailer(read), TrailerState::Intact);
  }
  const std::vector<byte> wave = WaveBytes(1, 8, ExampleRate, samples);
  EXPECT_EQ(read.Samples, 10u);
  EXPECT_EQ(read.SampleCrc, 0xC6553CDFu);
  EXPECT_EQ(read.FileCrc, 0xABAED28Cu);
  EXPECT_EQ(read.SampleCrc, Crc32(0, samples.data(), samples.size()));
  EXPECT_EQ(read.FileCrc, Crc32(0, wave.data(), wave.size()));
  EXPECT_EQ(read.Header, std::vector<byte>(wave.begin(), wave.begin() + 44));
  EXPECT_EQ(ReadFile(DecompressFile(path)), wave);
}

}  // namespace

}  // namespace quorel
