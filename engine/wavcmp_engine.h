// The compression engine's state and routines in one object: the signal analysis, the
// value coder, the block codec and the driver (their headers describe each part; this one
// gathers them). Two engines share nothing but the tracked memory and the error recording
// of general/, which are safe to use from two threads at once: one engine per thread, or
// one thread at a time per engine.
//
// This header is internal to the engine and its own tests: the job layer uses wavcmp.h,
// whose CCompressEngine holds one of these.
#pragma once

#include "general/cdef.h"
#include "sound/compress_header.h"
#include "wavcmp_analysis.h"
#include "wavcmp_codec.h"
#include "wavcmp_coder.h"
#include "pool.h"
#include "roundbuffer.h"
#include "simd/kernels.h"

#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

namespace quorel {

class CSampledSound;
class CCompressedSound;

// A unit's own state, defined in the unit's source file and seen by no other: the engine holds
// it, the unit alone reads and writes its fields (as a library keeps its private state behind
// an opaque pointer). Each unit defines its part, its New...Part and its deleter.
struct AnalysisPart;
struct CoderPart;
struct CodecPart;
struct RoundsPart;
struct RoundPass;
struct PartDeleter {
  void operator()(AnalysisPart* part) const;
  void operator()(CoderPart* part) const;
  void operator()(CodecPart* part) const;
  void operator()(RoundsPart* part) const;
};
template <class Part>
using PartOf = std::unique_ptr<Part, PartDeleter>;
PartOf<AnalysisPart> NewAnalysisPart();
PartOf<CoderPart> NewCoderPart();
PartOf<CodecPart> NewCodecPart();
PartOf<RoundsPart> NewRoundsPart();

class CEngine {
public:
  CEngine();
  // Releases whatever work memory a job left.
  ~CEngine();
  CEngine(const CEngine&) = delete;
  CEngine& operator=(const CEngine&) = delete;

  // The vector kernels the engine runs (simd/kernels.h): the table QUOREL_CPU chose unless
  // the engine is given another before a setup. Every table gives the same bytes.
  const Kernels* Kernel = &ChosenKernels();

  // ---- Threads (wavcmp_parallel.cpp) ----

  // The threads a job may use, the caller's included; set before a setup. With 1 (the
  // default) a job runs wholly on the calling thread, one block per call as described in
  // wavcmp.h. With more, the passes work through the sound in rounds of a few megabytes
  // that threads share; each call then hands out a piece of a round while the next one is
  // made on the other threads, and the outputs are the same bytes.
  int Threads = 1;
  // The size of a round: samples of the analysis and the compression (at least 1), and the
  // digits of one thread's chunk of a decompression round (rounded down to whole cycles,
  // at least one). Tests make them small to have many rounds on short sounds.
  ulong RoundSampleLimit = 1u << 22;
  ulong ChunkDigitLimit = 1u << 16;
  // The shortest sound that goes in rounds, in samples (a stream: a quarter as many words);
  // below it the threads would cost more than they save: starting and ending them and the
  // rounds' memory come to about 2 ms, which a sound of 1.1 M samples does not win back.
  ulong RoundThreshold = 3u << 19;
  // True from a setup that chose rounds to the end of its job.
  bool WorksInRounds() const;
  // Threads may share this job: more than one is set, and the rounds' memory was had when
  // the job began (else it runs on one thread).
  bool UsesRounds() const;
  // The share of the current pass done, 0 to 1, while a pass works in rounds; else -1.
  float RoundProgress() const;
  // Decompressing in rounds: the file the pool's threads write the samples into themselves,
  // sample k at byte SampleFileOffset + k (-1: none; see CCompressEngine::SetSampleFile).
  int SampleFile = -1;
  unsigned long long SampleFileOffset = 0;
  bool SampleFileWriteback = false;
  bool SampleStream = false;  // SampleFile is a stream, written in order with plain writes
  bool WritesSamples() const;
  // A sample file is given that the engine can write (a stream, or a file with WriteRunsAt).
  bool PlacesSamples() const;

  // Smallest files (see CCompressEngine::SetSmallest and best_parameters.h).
  bool Smallest = false;

  // ---- The signal analysis (wavcmp_analysis.h) ----

  Sanalysis Analysis = {};
  CSampledSound* SSound = nullptr;  // the sound being analysed or decompressed; not owned
  std::int8_t SSoundType = 0;       // 0 to 3: (2 channels ? 1 : 0) + (more than 8 bits ? 2 : 0)
  uchar CompressType = DigitType;   // DigitType or SymbolType
  ushort ProcessStep = 0;           // units per block; the last block may be shorter
  void* Samples = nullptr;          // the block last read from SSound; owned by the sound
  uchar PreviousStore[2] = {0, 0};  // the previous sample, per channel; sound type 0 uses [0]
  flag AnalysisDone = 0;            // a pass over SSound has settled Analysis

  // Starts an analysis pass over Sound for compression type Type in blocks of Step samples.
  // False, with nothing allocated, for a sound that is not of sound type 0 (see
  // GetSSoundType), for a null sound and for a Step of 0.
  flag SetupAnalysis(CSampledSound* Sound, uchar Type, ushort Step);

  // Analyses the next block; true when this call analysed the last one (the results are
  // then settled). A call after the end, or without a setup, does nothing and returns true.
  flag Analyse();

  Sanalysis* AnalysisResult();

  // Sets SSoundType from the attributes; true only for sound type 0 with exactly one channel.
  flag GetSSoundType(uchar Channels, uchar Bits);

  // One block of 8-bit mono samples, ProcessStep of them. startf: the sound's first block
  // (resets the counts); endf: its last block (settles the results by CompressType).
  void AnalyseSST0(flag startf, const uchar* inp, flag endf);

  float GetBuffRatio();  // expected coder symbols per sample
  float GetComRatio();   // expected compressed bytes per sample

  // The value coder's Base for compression type CType: dmax - dmin + 1 (16-bit) for
  // DigitType, N + 1 for SymbolType; 0 for any other type.
  ushort CompSampleRange(uchar CType);

  // Rebuilds Analysis from a type header (its byte layout is in wavcmp_stream.h) and the
  // Compression of the engine's main header, for decompression under CompressType.
  // Requires: hdr holds the type header of CompressType (TypeHeaderBytes of it).
  void RBAnalysis(const void* hdr);
  void RBAnalysisSST0(const void* hdr);

  // ---- The value coder (wavcmp_coder.h) ----

  ushort Base = 0;               // number of digit values
  ulong Value = 0;               // the accumulator
  ushort* Multiplier = nullptr;  // TableSize place values, from GetMemory (see ClearCoder)
  ushort TableSize = 0;          // positions in use: 0 .. TableSize - 1, then 0 again
  ushort TablePos = 0;           // encoding: next digit's position; decoding: next to take out
  ushort* DEncIn = nullptr;      // Encode: digits; Decode: words
  ushort* DEncOut = nullptr;     // Encode: words; Decode: digits
  ulong DEncOutSize = 0;         // capacity of DEncOut in entries; set by the caller
  ulong DEncInSize = 0;          // capacity of DEncIn in entries, where a block coder fills it

  // The place values with their emission points, built by both setups from the trimmed
  // table (TableSize entries, from GetMemory; null when the coder is unset): entry k is M[k]
  // in its low 16 bits, with PlaceEmits set when position k is an emission point (M[k] not
  // above Base and k not 1). Entering such a position emits a word when encoding; taking
  // its digit ends a segment when decoding.
  ulong* Places = nullptr;

  // The table in segments, for coding a run of digits (see EncoderSchedule); built by
  // EncodeSetup, with the sums in lanes where the kernels have them.
  EncoderSchedule Schedule;
  // Decoding: each segment's digits in eight lanes of doubles where the kernels have them
  // (see wavcmp_coder.cpp) and no segment holds more than 8 digits: the choice DecodeSetup made.
  bool DigitsInLanes = false;

  // Allocates and fills Multiplier for Base and TableSize (a previous table is released
  // first). Shortens TableSize where a place value reaches exactly 65536. Leaves
  // Multiplier null when the allocation fails (GetMemory reports that).
  void SetMultiplier();

  // Starts an encoding with Base = Range. See the coder's refusals.
  void EncodeSetup(ushort Range);

  // Starts a decoding with Base = Range, TablePos = LTPos (tail 2) and TableSize = LTSize
  // (tail 3). See the coder's refusals.
  void DecodeSetup(ushort Range, ushort LTPos, ushort LTSize);

  // Encodes DEncIn[0 .. Step - 1] (each below Base) into DEncOut from index 0; with End
  // also writes the three tail words. Returns the number of words written.
  ushort Encode(ushort Step, flag End);

  // True between a successful EncodeSetup and ClearCoder, the next setup or a full DEncOut.
  flag EncodingReady();

  // Encodes one digit (below Base), appending an emitted word at *out and advancing out.
  // The per-digit step of Encode, for block coders that produce digits one at a time.
  // Requires: a successful EncodeSetup; room for one word at out.
  void EncodeDigit(ushort digit, ushort*& out) {
    Value += ulong(Multiplier[TablePos]) * digit;
    if (++TablePos == TableSize) TablePos = 0;
    if (Multiplier[TablePos] <= Base && TablePos != 1) {
      *out++ = ushort(Value);
      Value >>= 16;
    }
  }

  // Writes the three tail words at out (room for 3 needed) and returns 3: the low half of
  // Value, the position of the last digit (0xFFFF after a wrap) and TableSize.
  ushort EncodeTail(ushort* out);

  // Decodes DEncIn[Step - 1] down to DEncIn[0] into DEncOut from index 0 and returns the
  // number of digits written, in forward order of the original sequence.
  // When the first call holds only tail 1 but the stream's structure needs the word before
  // it as well, the merge is carried over to the next call.
  ulong Decode(ushort Step, flag Start, flag End);

  // The most words Encode can write for `digits` digits under Base = Range, tail
  // included: what DEncOut must hold. 0 for a refused Range. Needs no setup.
  ulong EncodeWordLimit(ushort Range, ulong digits);

  // The most digits one Decode call over `words` words can write for a stream the encoder
  // produced under Base = Range, and room for the gaps that let it take them faster (see
  // TakeSegments): what DEncOut must hold. 0 for a refused Range. Needs no setup.
  ulong DecodeDigitLimit(ushort Range, ulong words);

  // Releases the table and returns the coder to its unset state.
  void ClearCoder();

  // ---- The block codec (wavcmp_codec.h) ----

  ushort* DiffStore = nullptr;  // SymbolType compression: symbols of one difference
  ushort DiffStoreSize = 0;     // entries of DiffStore
  flag NewValue = 1;            // SymbolType decompression: the next symbol starts a difference
  short DiffValue = 0;          // SymbolType decompression: the difference being assembled
  ushort BlockSize = 0;         // output of the last call: words, or samples

  // Codes the block inp[0 .. ProcessStep - 1] and writes its coder words to DEncOut from
  // index 0; BlockSize is their count. startf: the first call (the block at the end of
  // the sound; it sets up the type header and PreviousStore). endf: the last call (the
  // block at the start of the sound; it appends the three tail words).
  // Requires: EncodeSetup(CompSampleRange(CompressType)) before the first call; DEncOut
  // holding DEncOutSize entries, at least CompressWordLimit(ProcessStep); for SymbolType,
  // DEncIn holding DEncInSize entries for the symbols, at least DiffStoreSize (the
  // symbols are handed to Encode in pieces when a block has more than DEncIn holds).
  // A sample difference outside dmin .. dmax (an analysis of another sound) is recorded
  // as error 2 and ends the block; a block of no samples codes nothing and records error 4.
  void CompressSST0(flag startf, const uchar* inp, flag endf);

  // Turns Step digits or symbols inp[0 .. Step - 1] (the coder's output, in forward order)
  // into samples at out from index 0; BlockSize is their count. startf: the first call,
  // whose first sample is the type header's `first`.
  // Requires: out holds Step + 1 samples.
  void DeCompressSST0(const ushort* inp, uchar* out, ushort Step, flag startf);

  // The most words CompressSST0 can write for a block of `samples` samples under the
  // current analysis and coder set-up, tail included: what DEncOut must hold.
  ulong CompressWordLimit(ushort samples);

  // Releases DiffStore if a compression was abandoned before its last block.
  void ClearCodec();

  // ---- The driver (wavcmp.h has the calling order) ----

  // The type header of the job (TypeHeaderBytes of CompressType; byte layout in
  // wavcmp_stream.h), from GetMemory; filled by the block compressor, or copied from the
  // compressed sound when decompressing.
  void* SHeader = nullptr;

  // The setups' estimates, from the analysis's averages with margins. Compressing:
  // BufferSize coder symbols and OutputSize bytes of words per block; decompressing:
  // BufferSize pairs of decoded symbols and OutputSize pairs of samples per block. When
  // compressing, at or above the engine's limits they are error 5; below, the buffers hold
  // at least this much, and more where a block can need more. When decompressing they are
  // figures only: the buffers hold what the coder's bound says one block can produce.
  ulong BufferSize = 0;
  ulong OutputSize = 0;

  flag CompressSetup(ushort Step);
  flag Compress();
  flag DeCompressSetup(CCompressedSound* csnd, ushort Step);
  // DeCompressSetup with the parts of a compressed sound given one by one: `words` is the
  // sampled-sound view whose units are data words (nSamples of them), with the attributes
  // of the uncompressed sound; `typeHeader` holds the type header of `type` (or is null).
  // DeCompressSetup(csnd, Step) is this call on csnd's own fields.
  flag DeCompressSetupWords(CSampledSound* words, uchar type, float compression, const void* typeHeader,
                            ushort Step);
  flag DeCompress();
  ushort GetCompressBlockSize();
  void* GetCompressBuffer();
  Scompress_header* GetMainHeader();
  void* GetTypeHeader();
  void ClearCompressMemory();

private:
  // Analysis: its counts and distribution during a pass (wavcmp_analysis.cpp).
  PartOf<AnalysisPart> AnalysisState;
  // True from SetupAnalysis to the end of its pass.
  bool AnalysisUnderWay() const;
  // Adds the counts of a piece of the sound (MagnitudeCountTables tables) to the pass's.
  void AddCounts(const std::uint32_t (*counts)[MagnitudeCount]);

  void ClearCounts();
  void CountsToDistribution();
  void ReleaseDistribution();
  void CountDifferences(const uchar* inp, ulong count, std::int32_t& dmin, std::int32_t& dmax);
  void CountInto(std::uint32_t (*counts)[MagnitudeCount], const uchar* inp, ulong count, std::int32_t& dmin,
                 std::int32_t& dmax) const;
  void SettleType0();
  void SettleType1();
  // Smallest files: the type and its parameters with the fewest data words.
  void SettleSmallest();
  // The end of an analysis pass: the counts become the distribution, the type's parameters
  // are settled from it, and the analysis is done.
  void EndAnalysisPass();

  // Coder: its decoding state and tables (wavcmp_coder.cpp).
  PartOf<CoderPart> Coder;

  bool Ready(CoderMode m);
  bool IsEmissionPoint(ushort pos);
  void Refuse(const char* originator);
  bool BuildEncoderTable(const char* originator);
  void ReleaseSegmentTables();
  bool BuildSegmentTables();
  ushort TakeDigit(ushort*& out);
  bool TakeSegment(ushort*& out, ushort* outEnd);
  ushort TakeWholeSegment(ushort* out, ulong& value, ushort& position);
  bool TakeFirstSegment(ushort*& out, ushort* outEnd);
  // The digits that `segments` segments give from the top of a cycle down.
  ulong DigitsFromCycleTop(ulong segments) const;
  // The digits that `segments` segments give from `position` down.
  ulong DigitsOfSegments(ushort position, ulong segments) const;
  void TakeChainStep(SegmentChain& c);
  template <class... Chain>
  void TakeInTurns(std::size_t turns, Chain&... chain);
  // Takes one segment per word of in[0 .. count - 1], from the last word back, from the
  // state (value, position), as Decode's loop does: cut into up to four chains at the tops
  // of cycles, which share no state and go in turns so that their multiplications overlap.
  // Requires room for every digit at out; returns where they end. room: the words at out (0
  // when not known), which may let the lanes store whole rows (see TakeSegments).
  ushort* TakeSegments(const ushort* in, std::size_t count, ulong& value, ushort& position, ushort* out,
                       std::size_t room);
  // Decodes `cycles` whole table cycles from their words at `words` (cycleWords each, in
  // stream order) into digits at out, last cycle first, as Decode gives them; returns
  // where the digits end. Reads the coder's tables only, so threads may run it at once.
  ushort* DecodeCycles(const ushort* words, ulong cycles, ushort cycleWords, ushort* out);

  // Codec: its symbol tables (wavcmp_codec.cpp).
  PartOf<CodecPart> Codec;
  // The symbols of every difference, as MakeSymbols reads them; null entries when there is no
  // table.
  SymbolTableView SymbolTable() const;

  int LargestMagnitude();
  bool DifferenceRangeIsSane();
  void ReleaseSymbolTable();
  bool BuildSymbolTable(ushort N);
  const SymbolStart* SymbolStarts(ushort N);
  const SymbolPair* SymbolPairs(ushort N);
  ushort EncodeAt(ushort written, ushort count, flag end);
  void CompressDigits(const uchar* inp, ushort remaining, flag endf);
  void EndSymbolPass(const uchar* inp);
  void CompressSymbols(const uchar* inp, ushort remaining, flag endf);
  bool FillTypeHeader();
  bool StartCompression(const uchar* inp);

  // Threads: the pool and the state of the rounds (wavcmp_parallel.cpp).
  PartOf<RoundsPart> Rounds;

  CWorkers& Pool();
  // The samples' memory of an analysis in rounds, taken out for the compression's rounds and
  // put back.
  CRoundBuffer<uchar> TakeAnalysedSamples();
  void KeepAnalysedSamples(CRoundBuffer<uchar> samples);
  // A new job: threads may share it again, whatever the memory of the one before was.
  void AllowRounds();
  // The start of the compression's rounds, with the memory of its first rounds at
  // `bytesPerSample`; without that memory the job goes on one thread.
  void StartCompressRounds(double bytesPerSample);
  bool ReadThroughSound(ulong pos, ulong count, void* into, ulong unitBytes);
  flag AnalyseInRounds();
  // Signals and records that the rounds' memory cannot be had.
  void NoRoundMemory();
  bool StartRounds();
  RoundPass* MakeCompressPass();
  flag CompressInRounds();
  bool DriveRound(RoundPass& pass, bool wait);
  void TakeRound(RoundPass& pass);
  void DropUpcoming();
  flag StepRounds(bool compressing);
  bool SetupDecodeRounds(ushort position, ulong total);
  // Has the memory of the decompression's rounds; false when it cannot be had.
  bool ReserveDecodeRounds();
  bool ReserveCompressRounds(double bytesPerSample);
  ushort CountCycleWords() const;
  bool DecodePartialCycle();
  RoundPass* MakeDecodePass();
  flag DeCompressInRounds();
  bool RoundHandedOut() const;
  // The samples of a round of the analysis and the compression of the sound (see
  // RoundSampleLimit).
  ulong RoundLength() const;
  flag HandOut(void* base, ulong unitBytes);
  // Hands the round just taken to the writer thread, for the sample file.
  void PlaceRound();
  // Waits for the writer's round: false (signalled) when a write failed.
  bool RoundPlaced();
  // Signals and records a write of the samples that failed with `err`.
  void SamplesNotWritten(int err);
  void ReleaseRounds();

  // Driver.
  enum class Job { None, Compressing, Decompressing };
  Scompress_header Header = {};
  Job Running = Job::None;  // a setup succeeded and its last block has not run yet
  flag CompressStart = 0;   // the next block is the first one
  void* Buffer = nullptr;   // compressing: the symbols; decompressing: the samples
  ulong BufferBytes = 0;    // capacity of Buffer
  void* DComOut = nullptr;  // the block handed out: DEncOut or Buffer
  ulong BlockStart = 0;     // unit at which the previous block started

  bool EnsureOutputWords(ulong words);
  bool EnsureBufferBytes(ulong bytes);
  flag Abandon();
  ulong NextBlockStart(ulong total, flag& last);
  void FillHeader(const CSampledSound* sound, uchar type, float compression);
};

}  // namespace quorel
