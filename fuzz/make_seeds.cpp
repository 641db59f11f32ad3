// Seed corpora for the harnesses: small generated sounds as WAVE files, the same sounds
// compressed by the real engine through their compress jobs, the structured harness's form
// of those compressed files, and hand-made damaged files of each kind.
//
// Also descriptions of long sounds (longsound.h), wave files of every sample format the
// playback reader takes, and csf command lines with a file (fuzz_csf_command.cpp).
//
//   fuzz_make_seeds FOLDER    writes FOLDER/compress/*.wav, FOLDER/decompress/*.csf,
//                             FOLDER/stream/*, FOLDER/long/*, FOLDER/reader/*.wav and
//                             FOLDER/command/*; exits 1 when a seed cannot be written or a
//                             compress job broke one of its promises (jobcheck.h)
#include "csfstream.h"
#include "jobcheck.h"
#include "longsound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace quorel {

namespace {
using Bytes = std::vector<std::uint8_t>;
// Counts each problem a compress job reports, and the command seeds' sound failing to compress;
// anything above zero makes Main return 1, though the run goes on so that the other seeds are
// still written.
int BrokenPromises = 0;

// Appends the low `bytes` bytes of value, lowest first, as WAVE fields are stored: Put(out, 8000,
// 4) appends 40 1F 00 00.
void Put(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}
// Copies exactly four characters and no terminator, so the tag must have at least four; "fmt "
// needs its trailing space.
void PutTag(Bytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
// Overwrites in place with the byte order of Put. It never grows the buffer: bytes that would fall
// past the end are dropped.
void Set(Bytes& out, size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes && at + i < out.size(); ++i) out[at + i] = std::uint8_t(value >> (8 * i));
}

// The defaults describe 8-bit mono PCM at 8000 Hz; seeds for other formats change single fields of
// a copy.
struct Format {
  std::uint16_t tag = 1, channels = 1, bits = 8;
  std::uint32_t rate = 8000;
};
// A "fmt " chunk of `bodyLength` bytes (16 is the usual one).
Bytes FmtChunk(const Format& f, std::uint32_t bodyLength = 16) {
  Bytes c;
  PutTag(c, "fmt ");
  Put(c, bodyLength, 4);
  // Bits are rounded up to whole bytes per sample: 12 bits take 2 bytes, 4 bits take 1 and 0 bits
  // take none. The byte rate below is built from this, so a format with no channels gets zero for
  // both.
  const std::uint16_t align = std::uint16_t(f.channels * ((f.bits + 7) / 8));
  Put(c, f.tag, 2);
  Put(c, f.channels, 2);
  Put(c, f.rate, 4);
  Put(c, f.rate * align, 4);
  Put(c, align, 2);
  Put(c, f.bits, 2);
  // The fields above fill 16 bytes after the 8-byte chunk header. A longer body is padded with
  // zeros, and a bodyLength below 16 would cut fields off.
  c.resize(8 + bodyLength, 0);
  return c;
}
// The length field counts the body alone, without the 8 bytes of tag and length.
Bytes Chunk(const char* tag, const Bytes& body) {
  Bytes c;
  PutTag(c, tag);
  Put(c, std::uint32_t(body.size()), 4);
  c.insert(c.end(), body.begin(), body.end());
  return c;
}
// Joins the chunks in the order given, so callers can build files with an unusual order. The
// length field counts from "WAVE" on, which is the file size less 8: with 100 samples from Wave,
// it says 136 in a file of 144 bytes.
Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  PutTag(body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes file;
  PutTag(file, "RIFF");
  Put(file, std::uint32_t(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}
// The layout is fixed, and the damage done in Main and ReaderSeeds relies on it: the "fmt " chunk
// at byte 12 with its length at 16, the "data" tag at 36, its length at 40 and the samples from
// 44.
Bytes Wave(const Bytes& samples, const Format& f = Format()) {
  return Riff({FmtChunk(f), Chunk("data", samples)});
}

// Sounds of the shapes a coder meets: silence, steps, smooth waves, noise, clipping.
Bytes Sound(size_t n, const std::function<int(size_t)>& f) {
  Bytes s(n);
  // Values are clamped, not wrapped: a peak of 428 in the "clipped" sound becomes 255. The shape
  // is called once per sample in rising order, which keeps shapes that draw random numbers
  // repeatable.
  for (size_t i = 0; i < n; ++i) s[i] = std::uint8_t(std::min(255, std::max(0, f(i))));
  return s;
}

// Writes seeds below one folder and keeps the tally for Main. A failed write is reported and
// counted but does not stop the run, and the subfolders must exist before the first Write.
struct Seeds {
  std::string folder;
  int written = 0, failed = 0;
  void Write(const std::string& sub, const std::string& name, const Bytes& bytes) {
    const std::string path = folder + "/" + sub + "/" + name;
    if (!WriteWholeFile(path, bytes.data(), bytes.size())) {
      std::fprintf(stderr, "fuzz_make_seeds: cannot write %s\n", path.c_str());
      ++failed;
    }
    // Counts attempts, failed ones too; Main subtracts failed to get the number it prints.
    ++written;
  }
};

// The sound compressed by its real compress job; empty when the job did not complete.
Bytes Compressed(const Bytes& wave, ScratchFolder& scratch) {
  // Each call uses the same input name, so the output has to be read before the scratch folder is
  // emptied at the end.
  const std::string input = scratch / "seed.wav";
  Bytes out;
  if (WriteWholeFile(input, wave.data(), wave.size())) {
    const JobCheck check = RunJobChecked(input);
    for (const std::string& problem : check.problems) {
      std::fprintf(stderr, "fuzz_make_seeds: %s\n", problem.c_str());
      ++BrokenPromises;
    }
    // Output of a job that reported a problem is not used even when the job completed, so it never
    // becomes a seed. The caller sees an empty result in both cases.
    if (check.completed && check.problems.empty()) out = ReadWholeFile(check.output);
  }
  scratch.Empty();
  return out;
}

// Damaged forms of one compressed file, each named after its damage.
void DamagedCompressed(Seeds& seeds, const std::string& sound, const Bytes& csf) {
  // The data words start after 17 common bytes and a type header whose size depends on byte 4: at
  // byte 23 when it is 0, otherwise at 25. The caller must pass a non-empty compressed file, since
  // header bytes are indexed without a check.
  const size_t typeHeader = csf[4] == 0 ? 6 : 8, data = 17 + typeHeader;
  // Each variant starts from a fresh copy, so the damages never add up and their order does not
  // matter.
  auto variant = [&](const std::string& name, const std::function<void(Bytes&)>& damage) {
    Bytes b = csf;
    damage(b);
    seeds.Write("decompress", sound + "-damaged-" + name + ".csf", b);
  };
  // The cuts fall inside the header, where the data words start, one word later, halfway, and one
  // byte before the end. The size test below keeps resize from lengthening a short file instead of
  // cutting it.
  for (size_t cut : {size_t(3), size_t(4), size_t(9), size_t(16), size_t(20), data, data + 2, csf.size() / 2,
                     csf.size() - 1})
    if (cut < csf.size()) variant("cut-at-" + std::to_string(cut), [cut](Bytes& b) { b.resize(cut); });
  variant("newer-version", [](Bytes& b) { b[3] = 11; });
  variant("unknown-type", [](Bytes& b) { b[4] = 2; });
  // Flipping the lowest bit turns type 0 into 1 and back, while the type header keeps its old
  // size. A reader that goes by the type then looks for the data two bytes away from where it is.
  variant("other-type", [](Bytes& b) { b[4] ^= 1; });
  variant("two-channels", [](Bytes& b) { b[5] = 2; });
  variant("sixteen-bits", [](Bytes& b) { b[8] = 16; });
  variant("no-bits", [](Bytes& b) { b[8] = 0; });
  variant("count-one-more", [](Bytes& b) { Set(b, 9, std::uint32_t((b.size() - 25) / 2 + 1), 4); });
  // Doubling this count to get a byte length does not fit 32 bits: it would wrap to 0xFFFFFFFE.
  variant("count-huge", [](Bytes& b) { Set(b, 9, 0xFFFFFFFFu, 4); });
  variant("count-zero", [](Bytes& b) { Set(b, 9, 0, 4); });
  variant("count-two", [](Bytes& b) { Set(b, 9, 2, 4); });
  // The compression value is a 4-byte float at byte 13, and these variants set its bit pattern
  // directly: a quiet NaN, plus infinity, zero, the smallest positive denormal and -1.0.
  variant("compression-nan", [](Bytes& b) { Set(b, 13, 0x7FC00000u, 4); });
  variant("compression-infinite", [](Bytes& b) { Set(b, 13, 0x7F800000u, 4); });
  variant("compression-zero", [](Bytes& b) { Set(b, 13, 0, 4); });
  variant("compression-tiny", [](Bytes& b) { Set(b, 13, 0x00000001u, 4); });
  variant("compression-negative", [](Bytes& b) { Set(b, 13, 0xBF800000u, 4); });
  variant("type-header-ones", [](Bytes& b) { std::memset(b.data() + 17, 0xFF, b[4] == 0 ? 6 : 8); });
  variant("type-header-zeros", [](Bytes& b) { std::memset(b.data() + 17, 0, b[4] == 0 ? 6 : 8); });
  // Where the data words end and the trailer begins.
  const size_t words = size_t(csf[9]) | size_t(csf[10]) << 8 | size_t(csf[11]) << 16 | size_t(csf[12]) << 24;
  // A word is two bytes, so with type 0 and a count of 100 the words end at 23 + 200 = 223.
  // Limiting this to the file size means that a count reaching the end of the file leaves no
  // trailer, and the trailer variants are skipped.
  const size_t end = std::min(csf.size(), data + 2 * words);
  // The four bytes before the end are the last two data words; the trailer after them stays as it
  // was.
  variant("tail-words-ones", [end](Bytes& b) { std::memset(b.data() + end - 4, 0xFF, 4); });
  variant("tail-words-zeros", [end](Bytes& b) { std::memset(b.data() + end - 4, 0, 4); });
  // The trailer: damaged, cut short, lying about its length, or after other bytes.
  if (end < csf.size()) {
    // This flip and the next index from the start of the trailer, which must therefore be longer
    // than 45 bytes.
    variant("trailer-flipped", [end](Bytes& b) { b[end + 20] ^= 0x04; });
    variant("trailer-kept-flipped", [end](Bytes& b) { b[end + 45] ^= 0x10; });
    variant("trailer-cut", [](Bytes& b) { b.resize(b.size() - 5); });
    // Keeps only the last 8 bytes of the file after the data words. The trailer's length field is
    // the first four of those bytes, which is where the two length variants below write.
    variant("trailer-only-end", [end](Bytes& b) { b.erase(b.begin() + long(end), b.end() - 8); });
    variant("trailer-length-huge", [](Bytes& b) { Set(b, b.size() - 8, 0xFFFFFFF0u, 4); });
    variant("trailer-length-small", [](Bytes& b) { Set(b, b.size() - 8, 8, 4); });
    // Two zero bytes make one extra word that the count in the header does not include, so the
    // trailer no longer begins where the counted words end.
    variant("trailer-after-a-word", [end](Bytes& b) { b.insert(b.begin() + long(end), {0, 0}); });
    // Here the count in the header still claims the words that were removed.
    variant("trailer-without-stream-words",
            [end, data](Bytes& b) { b.erase(b.begin() + long(data), b.begin() + long(end)); });
  }
  // Flips the top bit of the first word's second byte. A file that ends before that byte is
  // written unchanged.
  variant("first-word-flipped", [data](Bytes& b) {
    if (data + 1 < b.size()) b[data + 1] ^= 0x80;
  });
  variant("middle-word-flipped", [](Bytes& b) { b[b.size() / 2] ^= 0x55; });
}

// A long-sound description: its length, its rate, then segments of (repeats, pattern).
Bytes LongSound(std::uint32_t samples, std::uint16_t rate,
                const std::vector<std::pair<std::uint16_t, Bytes>>& segments) {
  Bytes d{0};  // no shift
  Put(d, samples, 4);
  Put(d, rate, 2);
  for (const auto& [repeats, pattern] : segments) {
    // Repeats are stored less one, so 1 is written as 0 and 0xFFFF as 0xFFFE. Callers must pass at
    // least 1, since 0 would wrap to 0xFFFF.
    Put(d, repeats - 1u, 2);
    d.push_back(std::uint8_t(pattern.size()));
    d.insert(d.end(), pattern.begin(), pattern.end());
  }
  return d;
}

void LongSoundSeeds(Seeds& seeds) {
  // The sine holds exactly one period in its 64 bytes, so repeats join smoothly: the last byte is
  // 119 and the next repeat starts at 128.
  Bytes sine(64), ramp(256), noise(200);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = std::uint8_t(128 + 90 * std::sin(double(i) * 6.2831853 / 64.0));
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::uint8_t(i);
  // The generator's sequence is fixed by the C++ standard, so a constant seed gives the same noise
  // bytes on each run.
  std::mt19937 random(7);
  for (std::uint8_t& b : noise) b = std::uint8_t(random());
  // More than 2^24 differences of one magnitude, with a little movement the coder needs.
  seeds.Write("long", "hum-past-the-count-limit",
              LongSound(MaxLongSoundSamples, 8000, {{0xFFFF, Bytes{128, 129}}, {2, sine}}));
  seeds.Write("long", "silence-past-the-count-limit",
              LongSound(MaxLongSoundSamples, 11025, {{0xFFFF, Bytes{128}}, {1, sine}}));
  seeds.Write("long", "noise-four-million", LongSound(4u << 20, 22050, {{1, noise}}));
  seeds.Write("long", "ramp-two-million", LongSound(2u << 20, 8000, {{1, ramp}}));
  // Lengths at the edges of the file layer's 64 KiB blocks and of the job's 2500-frame steps.
  for (const std::uint32_t length :
       {65535u, 65536u, 65537u, 131072u + 1, 2500u * 53, 2500u * 53 + 1, 1u << 20})
    seeds.Write("long", "sine-" + std::to_string(length), LongSound(length, 8000, {{1, sine}, {3, noise}}));
}

// A wave file of `frames` frames of any format (tag, channels, bits), the bytes made up.
Bytes AnyWave(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, size_t frames,
              std::uint32_t fmtBody = 16) {
  Format f;
  f.tag = tag;
  f.channels = channels;
  f.bits = bits;
  // Samples take whole bytes, as in FmtChunk: 3000 frames of six 16-bit channels make 36000 bytes,
  // and a 4-bit sample takes one byte.
  Bytes samples(frames * channels * ((bits + 7) / 8));
  // The wave runs over bytes, not samples, so samples wider than a byte get arbitrary but
  // repeatable values.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = std::uint8_t(128 + 100 * std::sin(double(i) / 7.0));
  return Riff({FmtChunk(f, fmtBody), Chunk("data", samples)});
}

void ReaderSeeds(Seeds& seeds) {
  // Each row gives the format tag, the channels and the bits; the rate stays at the default of
  // Format.
  const struct {
    const char* name;
    std::uint16_t tag, channels, bits;
  } formats[] = {
      {"u8-mono", 1, 1, 8},     {"u8-stereo", 1, 2, 8}, {"s16-mono", 1, 1, 16},   {"s16-six", 1, 6, 16},
      {"s24-stereo", 1, 2, 24}, {"s32-mono", 1, 1, 32}, {"float-mono", 3, 1, 32}, {"double-stereo", 3, 2, 64},
      {"alaw", 6, 1, 8},        {"mulaw", 7, 1, 8},     {"adpcm", 2, 1, 4},       {"twelve-bits", 1, 1, 12},
  };
  for (const auto& f : formats)
    seeds.Write("reader", std::string(f.name) + ".wav", AnyWave(f.tag, f.channels, f.bits, 3000));
  // WAVE_FORMAT_EXTENSIBLE: 22 more bytes of "fmt ", the valid bits, a channel mask and the
  // sub-format's GUID (PCM).
  Bytes extensible = AnyWave(0xFFFE, 2, 16, 2000, 40);
  const std::uint8_t tail[24] = {22, 0, 16,   0, 3,    0, 0, 0,    1, 0,    0,    0,
                                 0,  0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  // The "fmt " body starts at byte 20 and its usual 16 bytes end at 36. These 24 bytes fill the
  // rest of the 40-byte body exactly, up to the "data" chunk at 60.
  std::memcpy(extensible.data() + 20 + 16, tail, sizeof tail);
  seeds.Write("reader", "extensible-s16-stereo.wav", extensible);
  Bytes cut = AnyWave(1, 2, 16, 3000);
  // The file has 44 + 12000 bytes, so the cut leaves 6023. That is 5979 bytes of samples, or 1494
  // frames of four bytes and three bytes of another.
  cut.resize(cut.size() / 2 + 1);
  seeds.Write("reader", "s16-cut-inside-a-frame.wav", cut);
  Bytes longer = AnyWave(1, 1, 16, 1000);
  // Byte 40 holds the "data" length. The file has 2000 bytes of samples but now claims the largest
  // positive signed 32-bit value.
  Set(longer, 40, 0x7FFFFFFFu, 4);
  seeds.Write("reader", "data-length-beyond-the-file.wav", longer);
}

// A csf command seed: the file's kind, the arguments ("@" the file) and the file.
Bytes Command(bool csf, const std::vector<std::string>& args, const Bytes& file) {
  // Layout: the kind, the length of the argument text, the text, then the file up to the end of
  // the seed. The file needs no length of its own.
  Bytes c{std::uint8_t(csf ? 1 : 0), 0};
  std::string text;
  // Arguments are separated by a NUL, with none after the last: "-t" and "@" make four bytes. The
  // separator is built with a count because the literal "\0" would convert to an empty string.
  for (size_t i = 0; i < args.size(); ++i) text += (i ? std::string(1, '\0') : std::string()) + args[i];
  // The length is a single byte, so the joined arguments of a command must not exceed 255 bytes.
  c[1] = std::uint8_t(text.size());
  c.insert(c.end(), text.begin(), text.end());
  c.insert(c.end(), file.begin(), file.end());
  return c;
}

// The csf flag in each row decides both the kind byte and which of the two files is appended, so
// the two always agree.
void CommandSeeds(Seeds& seeds, const Bytes& wave, const Bytes& csf) {
  const struct {
    const char* name;
    bool csf;
    std::vector<std::string> args;
  } commands[] = {
      {"compress", false, {"@"}},
      {"decompress", true, {"@"}},
      {"list-wave", false, {"-l", "@"}},
      {"list-csf", true, {"--list", "@", "missing.csf"}},
      {"test-csf", true, {"-t", "@"}},
      {"test-wave", false, {"--test", "-q", "@"}},
      {"verify", false, {"-V", "@"}},
      {"verify-output", false, {"-V", "-f", "-o", "out.csf", "@"}},
      {"delete-input", false, {"--delete-input", "@"}},
      {"verify-delete-input", false, {"-V", "--delete-input", "@"}},
      {"delete-input-twice", true, {"-f", "--delete-input", "@", "@"}},
      {"output-csf", true, {"--output=out.wav", "@"}},
      {"jobs", true, {"-j", "4", "-t", "@"}},
      {"verify-with-test", true, {"-V", "-t", "@"}},
      {"two-modes", true, {"-l", "-t", "@"}},
      {"play", true, {"-p", "@"}},
      {"unknown-option", false, {"-x", "@"}},
      {"no-files", false, {"-l"}},
      {"help", false, {"--help"}},
      {"version", false, {"--version"}},
  };
  for (const auto& c : commands) seeds.Write("command", c.name, Command(c.csf, c.args, c.csf ? csf : wave));
}
}  // namespace

int Main(int argc, char** argv) {
  // Wrong usage returns 2, apart from the 1 that stands for failed seeds or broken promises.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
    return 2;
  }
  InstallCheckingErrorHooks();
  Seeds seeds{argv[1]};
  std::error_code error;
  // create_directories also returns false when the folder already exists, so the error code is
  // tested as well. Without that, a second run into the same folder would stop here.
  for (const char* sub : {"/compress", "/decompress", "/stream", "/long", "/reader", "/command"})
    if (!std::filesystem::create_directories(seeds.folder + sub, error) && error) {
      std::fprintf(stderr, "fuzz_make_seeds: cannot make %s%s: %s\n", seeds.folder.c_str(), sub,
                   error.message().c_str());
      return 1;
    }
  ScratchFolder scratch;

  // The noisy sounds draw from this one generator in table order. Adding, moving or resizing one
  // of them changes the bytes of those that follow.
  std::mt19937 random(20240607);
  // Gives a whole number from -spread to spread: noise(2) takes the remainder by 5, 0 to 4, and
  // subtracts 2.
  auto noise = [&random](int spread) { return int(random() % unsigned(2 * spread + 1)) - spread; };
  const struct {
    const char* name;
    size_t length;
    std::function<int(size_t)> shape;
  } sounds[] = {
      {"one-sample", 1, [](size_t) { return 128; }},
      {"two-samples", 2, [](size_t i) { return i ? 200 : 20; }},
      {"ten-samples", 10, [](size_t i) { return int(128 + 12 * ((i * 7) % 5) - 24); }},
      {"silence", 3000, [](size_t) { return 128; }},
      {"quiet", 2600, [&](size_t) { return 128 + noise(2); }},
      {"ramp", 2500, [](size_t i) { return int(i % 256); }},
      {"sine", 2501, [](size_t i) { return int(128 + 100 * std::sin(double(i) / 9.0)); }},
      {"noisy-sine", 5001, [&](size_t i) { return int(128 + 60 * std::sin(double(i) / 31.0)) + noise(8); }},
      {"white-noise", 3000, [&](size_t) { return int(random() % 256); }},
      {"square", 4000, [](size_t i) { return (i / 50) % 2 ? 250 : 5; }},
      {"clipped", 2700, [](size_t i) { return int(128 + 300 * std::sin(double(i) / 17.0)); }},
      {"spikes", 2600, [](size_t i) { return i % 97 == 0 ? 255 : 127; }},
  };
  for (const auto& sound : sounds) {
    const Bytes samples = Sound(sound.length, sound.shape);
    const Bytes wave = Wave(samples);
    // Written before compressing, so a sound the engine refuses still leaves its WAVE seed.
    seeds.Write("compress", std::string(sound.name) + ".wav", wave);
    const Bytes csf = Compressed(wave, scratch);
    if (csf.empty()) {
      // Sounds the engine refuses (too short, or too quiet for its coder) are seeds too.
      std::printf("fuzz_make_seeds: %s does not compress (kept as a WAVE seed)\n", sound.name);
      continue;
    }
    seeds.Write("decompress", std::string(sound.name) + ".csf", csf);
    const Bytes stream = StreamFromCsfFile(csf);
    if (!stream.empty()) seeds.Write("stream", sound.name, stream);
    // The names are C strings, and comparing them without std::string would compare pointers.
    // Damage is done to one long sound and one very short one, so the same variants meet both many
    // and few data words.
    if (std::string(sound.name) == "noisy-sine" || std::string(sound.name) == "ten-samples")
      DamagedCompressed(seeds, sound.name, csf);
  }

  LongSoundSeeds(seeds);
  ReaderSeeds(seeds);
  {
    const Bytes wave = Wave(Sound(3000, [](size_t i) { return int(128 + 70 * std::sin(double(i) / 11.0)); }));
    const Bytes csf = Compressed(wave, scratch);
    // Unlike the sounds above, this one is required to compress, because the csf rows of the
    // command table need its output. Those seeds are still written on failure, with no file bytes
    // behind their arguments.
    if (csf.empty()) {
      std::fprintf(stderr, "fuzz_make_seeds: the command seeds' sound does not compress\n");
      ++BrokenPromises;
    }
    CommandSeeds(seeds, wave, csf);
  }

  // Valid WAVE files with more to read past: other chunks, longer "fmt ", other formats.
  const Bytes samples = Sound(2600, [](size_t i) { return int(128 + 90 * std::sin(double(i) / 13.0)); });
  Format f;
  // The LIST chunk takes 34 bytes, so the "fmt " chunk starts at byte 46 instead of 12.
  seeds.Write("compress", "list-before-fmt.wav",
              Riff({Chunk("LIST", Bytes(26, 'x')), FmtChunk(f), Chunk("data", samples)}));
  seeds.Write("compress", "list-between.wav",
              Riff({FmtChunk(f), Chunk("LIST", Bytes(9, 'i')), Chunk("data", samples)}));
  // The "fact" body is 0x0A28 with its low byte first, which is 2600, the number of samples.
  seeds.Write("compress", "fact-and-trailer.wav",
              Riff({FmtChunk(f), Chunk("fact", Bytes{0x28, 0x0A, 0, 0}), Chunk("data", samples),
                    Chunk("junk", Bytes(3, 0))}));
  seeds.Write("compress", "fmt-18-bytes.wav", Riff({FmtChunk(f, 18), Chunk("data", samples)}));
  // Each copy differs from the default in one field, and FmtChunk derives the alignment and byte
  // rate from it. The same 2600 bytes follow in each file, so as 16-bit samples they are 1300.
  Format stereo = f, wide = f, tag3 = f, noChannels = f, noBits = f, lowBits = f, noRate = f;
  stereo.channels = 2;
  wide.bits = 16;
  tag3.tag = 3;
  noChannels.channels = 0;
  noBits.bits = 0;
  lowBits.bits = 4;
  noRate.rate = 0;
  seeds.Write("compress", "stereo.wav", Wave(samples, stereo));
  seeds.Write("compress", "sixteen-bits.wav", Wave(samples, wide));
  seeds.Write("compress", "float-tag.wav", Wave(samples, tag3));
  seeds.Write("compress", "no-channels.wav", Wave(samples, noChannels));
  seeds.Write("compress", "no-bits.wav", Wave(samples, noBits));
  seeds.Write("compress", "four-bits.wav", Wave(samples, lowBits));
  seeds.Write("compress", "no-rate.wav", Wave(samples, noRate));

  // Damaged WAVE files.
  const Bytes good = Wave(samples);
  // Works on a fresh copy of the same 2644-byte file each time: 44 bytes of headers, then 2600
  // samples.
  auto damaged = [&](const std::string& name, const std::function<void(Bytes&)>& damage) {
    Bytes b = good;
    damage(b);
    seeds.Write("compress", "damaged-" + name + ".wav", b);
  };
  damaged("empty", [](Bytes& b) { b.clear(); });
  // The cuts fall after the RIFF tag, after "WAVE", after the "fmt " length, after the "fmt "
  // chunk, one byte short of the samples, right before them and among them. Each is below 2644, so
  // resize only shortens.
  for (size_t cut : {size_t(4), size_t(12), size_t(20), size_t(36), size_t(43), size_t(44), size_t(1000)})
    damaged("cut-at-" + std::to_string(cut), [cut](Bytes& b) { b.resize(cut); });
  damaged("data-longer-than-file", [](Bytes& b) { Set(b, 40, 100000, 4); });
  damaged("data-length-huge", [](Bytes& b) { Set(b, 40, 0xFFFFFFFFu, 4); });
  damaged("riff-length-negative", [](Bytes& b) { Set(b, 4, 0x80000000u, 4); });
  // Added to the body's start at 20 in 32 bits, this length wraps round to byte 4, back inside the
  // RIFF header.
  damaged("fmt-length-huge", [](Bytes& b) { Set(b, 16, 0xFFFFFFF0u, 4); });
  damaged("fmt-length-short", [](Bytes& b) { Set(b, 16, 2, 4); });
  // As a signed number this is -8. Added to the body's start at 20, it leads back to 12, the start
  // of the same chunk, where a reader that follows it would go round for ever.
  damaged("fmt-length-negative", [](Bytes& b) { Set(b, 16, 0xFFFFFFF8u, 4); });
  damaged("not-riff", [](Bytes& b) { std::memcpy(b.data(), "RIFX", 4); });
  damaged("not-wave", [](Bytes& b) { std::memcpy(b.data() + 8, "AVI ", 4); });
  // The chunk keeps its correct length under an unknown tag, so a reader can skip it and reaches
  // the end of the file without samples.
  damaged("no-data-chunk", [](Bytes& b) { std::memcpy(b.data() + 36, "dat4", 4); });
  seeds.Write("compress", "damaged-data-before-fmt.wav", Riff({Chunk("data", samples), FmtChunk(f)}));
  seeds.Write("compress", "damaged-no-fmt.wav", Riff({Chunk("data", samples)}));

  // The playback reader meets the compress job's WAVE seeds too.
  std::error_code ignored;
  // This has to stay after the last compress seed, since it copies what the folder holds by then,
  // files from earlier runs included. The names share a folder with those from ReaderSeeds and
  // must stay different from them.
  for (const auto& entry : std::filesystem::directory_iterator(seeds.folder + "/compress", ignored))
    seeds.Write("reader", entry.path().filename().string(), ReadWholeFile(entry.path().string()));

  std::printf("fuzz_make_seeds: %d seeds in %s\n", seeds.written - seeds.failed, seeds.folder.c_str());
  return seeds.failed || BrokenPromises ? 1 : 0;
}

}  // namespace quorel

int main(int argc, char** argv) { return quorel::Main(argc, argv); }
