/*
 * Checks a compressed file by decoding it again and comparing every sample with the wave it came
 * from. Both public overloads end in Compare, which first checks the formats and the trailer, then
 * decodes block by block while keeping a running position and checksum, and last holds those
 * totals against the trailer and the whole input file. The first difference stops the work and
 * leaves its text in detail. ErrorNumber is shared state: -1 means no error, and it is tested
 * after the calls that may set it.
 */
#include "verify.h"

#include "sound/ccompressedsound.h"
#include "general/cerror.h"
#include "sound/csftrailer.h"
#include "sound/cwave.h"
#include "engine/wavcmp.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorel {

namespace {
const char MismatchHookVariable[] = "CSF_TEST_VERIFY_MISMATCH";
bool MismatchForced() {
  const char* value = std::getenv(MismatchHookVariable);
  return value && *value;
}

// Returns false in every case, so a caller can store the reason and leave in one statement.
bool Fail(std::string& detail, std::string text) {
  detail = std::move(text);
  return false;
}

bool Compare(CCompressEngine& engine, CCompressedSound& compressed, Cwave& wave, std::string& detail,
             bool withTrailer, int threads) {
  if (!compressed.isCompressedSound || !wave.isWave || !wave.isCorrectFormat() || ErrorNumber != -1)
    return Fail(detail, "the new file cannot be read back");
  if (compressed.Channels != wave.Channels || compressed.Rate != wave.Rate || compressed.Bits != wave.Bits)
    return Fail(detail, "the new file's header does not describe the input's format");
  if (!engine.DeCompressSetup(&compressed, DecodeWordsPerStep) || ErrorNumber != -1)
    return Fail(detail, "the new file cannot be decoded");

  SCsfTrailer trailer;
  const TrailerState state = compressed.ReadTrailer(trailer);
  if (withTrailer != (state == TrailerState::Intact))
    return Fail(detail, withTrailer ? "the new file's check cannot be read back"
                                    : "the new file has bytes after its data");
  const bool forceMismatch = MismatchForced();
  std::vector<byte> block;
  std::uint32_t crc = 0;
  ulong position = 0;
  flag end = 0;
  // The block that comes with a nonzero end is still compared, since end is tested only
  // afterwards; an empty block skips straight to that test.
  while (!end) {
    end = engine.DeCompress();
    if (ErrorNumber != -1) return Fail(detail, "the new file does not decode");
    const ushort size = engine.GetCompressBlockSize();
    const byte* decoded = static_cast<const byte*>(engine.GetCompressBuffer());
    if (size == 0) continue;
    // position never passes nSamples, so the unsigned subtraction cannot wrap: with 10000 samples
    // and position 7500, a block of 2501 is refused before the input is read beyond its end.
    if (!decoded || ulong(size) > wave.nSamples - position)
      return Fail(detail, "the new file decodes to more samples than the input has");
    // A copy, so that the test hook alters neither the engine's buffer nor the input.
    block.assign(decoded, decoded + size);
    if (forceMismatch && position == 0) block[0] ^= 1;
    const byte* input = static_cast<const byte*>(wave.getSamples(position, size));
    if (!input || ErrorNumber != -1) return Fail(detail, "the input cannot be read back");
    for (ushort i = 0; i < size; ++i)
      if (block[i] != input[i])
        return Fail(detail, "sample " + std::to_string(position + i) + " decodes to " +
                                std::to_string(block[i]) + " instead of " + std::to_string(input[i]));
    crc = Crc32(crc, block.data(), size);
    position += size;
  }
  // Catches a decode that ends early, which the comparisons in the loop cannot see.
  if (position != wave.nSamples)
    return Fail(detail, "the new file decodes to " + std::to_string(position) + " of the input's " +
                            std::to_string(wave.nSamples) + " samples");
  if (!withTrailer) return true;
  if (trailer.Samples != position || trailer.SampleCrc != crc)
    return Fail(detail, "the samples do not match the check the new file carries");
  // The whole input against the check of the original file that the trailer holds.
  std::uint32_t original = 0;
  // The three sizes must cover the file exactly, for example 44 + 1000 + 6 for a length of 1050.
  if (!FileRangeCrc(wave.Descriptor, 0, wave.Length, threads, original) || original != trailer.FileCrc ||
      trailer.HeaderBytes + trailer.Samples + trailer.AfterBytes != wave.Length)
    return Fail(detail, "the input does not match the check of the original file that the new file carries");
  return true;
}
}  // namespace

bool CompressedMatchesWave(const char* compressedName, const char* waveName, std::string& detail, int threads,
                           bool withTrailer) {
  Cwave wave(waveName);
  return CompressedMatchesWave(compressedName, wave, detail, threads, withTrailer);
}

bool CompressedMatchesWave(const char* compressedName, Cwave& wave, std::string& detail, int threads,
                           bool withTrailer) {
  bool matches;
  {
    // The engine is declared last and so destroyed first, while the sound it was set up with still
    // exists. Both are gone before ErrorNumber is reset, so an error raised during their
    // destruction is cleared too.
    CCompressedSound compressed(compressedName);
    CCompressEngine engine;
    engine.SetThreads(threads);
    matches = Compare(engine, compressed, wave, detail, withTrailer, threads);
  }
  ErrorNumber = -1;
  return matches;
}

}  // namespace quorel
