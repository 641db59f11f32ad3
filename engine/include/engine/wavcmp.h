// The compression engine as the job layer sees it. A CCompressEngine serves one
// compression or decompression at a time and owns its work buffers from a setup to
// ClearCompressMemory. Engines are independent: two of them may run at once on two
// threads, each used by one thread at a time. It is the engine's one door: the job layer,
// the tools and the tests outside the engine use nothing else.
//
// Units: a compression counts sample frames of the input sound (one byte each: only one
// channel of at most 8 bits is compressed) and hands out 16-bit data words; a
// decompression counts 16-bit data words of the compressed sound and hands out 8-bit
// samples.
//
// Compressing a sound (the job layer's step is 2500 samples, the type 1):
//   1. SetupAnalysis(sound, type, step); false: the sound is not one channel of at most
//      8 bits. Then Analyse() once per step until it returns true; it reads the sound
//      front to back through getSamples.
//   2. CompressSetup(step); false: the compression cannot start. It may also record
//      error 5 (the sound needs buffers beyond the engine's limits) and return true;
//      the job then ends before any block. Create the output from GetMainHeader().
//   3. Compress() once per step, reading the sound back to front; after each call append
//      GetCompressBlockSize() data words from GetCompressBuffer() to the output. After
//      the call that returns true, hand GetTypeHeader() (TypeHeaderBytes: 6 bytes for
//      type 0, 8 for type 1) to the output, then call ClearCompressMemory().
//
// Decompressing a compressed sound (the job layer's step is 625 data words):
//   1. DeCompressSetup(csnd, step); false: the file cannot be decompressed (an unknown
//      compression type or sound type, a damaged header or stream tail). It may record
//      error 5 and return true, as above. Create the output from GetMainHeader(), whose
//      nSamples is the count of data words, not of the samples to come.
//   2. DeCompress() once per step, reading the words back to front; after each call
//      append GetCompressBlockSize() samples from GetCompressBuffer() (unless the engine
//      writes them itself: see SetSampleFile). After the call that returns true, call
//      ClearCompressMemory().
//
// Failures during a block are recorded with SignalError (see cerror.h); a block that
// fails returns true, so the job ends, with the error pending. Compress and DeCompress
// without a usable setup do nothing and return true with a block size of 0.
#pragma once

#include "engine/kernel_level.h"
#include "general/cdef.h"
#include "sound/compress_header.h"

#include <memory>
#include <optional>

namespace quorel {

class CSampledSound;
class CCompressedSound;
class CEngine;

// True for the compression types the engine knows: DigitType and SymbolType.
flag isValidCompressType(uchar t);

// What an engine is made with; the bytes it writes are the same whatever these are.
struct EngineOptions {
  int Threads = 1;  // see SetThreads
  // The kernels' level; unset: KernelLevelInUse(). One the processor lacks gives its best.
  std::optional<KernelLevel> Kernels;
  // The rounds (unset: the engine's own sizes): samples of a round of the analysis and the
  // compression; digits of one thread's chunk of a decompression round; the shortest sound, in
  // samples, that goes in rounds. Tests make them small to have many rounds on short sounds.
  std::optional<ulong> RoundSamples, ChunkDigits, RoundThreshold;
  bool Smallest = false;  // see SetSmallest
};

class CCompressEngine {
public:
  explicit CCompressEngine(const EngineOptions& options = {});
  ~CCompressEngine();  // releases the work memory of a job left unfinished
  CCompressEngine(const CCompressEngine&) = delete;
  CCompressEngine& operator=(const CCompressEngine&) = delete;

  // The analysis pass (wavcmp_analysis.h has the details).
  flag SetupAnalysis(CSampledSound* Sound, uchar Type, ushort Step);
  flag Analyse();

  // Step: samples per Compress() call. Requires: a finished analysis pass.
  flag CompressSetup(ushort Step);
  flag Compress();

  // Step: data words per DeCompress() call. csnd is read through getSamples; not owned.
  flag DeCompressSetup(CCompressedSound* csnd, ushort Step);
  flag DeCompress();

  // The block of the last Compress or DeCompress call: GetCompressBlockSize() data words
  // (compressing) or 8-bit samples (decompressing) at GetCompressBuffer(). Valid until the
  // next call of the engine.
  ushort GetCompressBlockSize();
  void* GetCompressBuffer();

  // The main header of the job: filled by CompressSetup from the analysed sound, or by
  // DeCompressSetup from the compressed sound.
  Scompress_header* GetMainHeader();

  // The type header of the job: complete after the last Compress() call; null when there
  // is no job.
  void* GetTypeHeader();

  // Releases the engine's work memory (buffers, type header, the coder's table).
  void ClearCompressMemory();

  // The threads a job may use, the caller's own included (at least 1, the default); set
  // before a setup. With more than one, a pass works through the sound in rounds of a few
  // megabytes shared out among the threads: a call then runs a round or hands out up to
  // 32768 units of one, and the calls before the last may hand out no units at all. The
  // bytes are the same whatever the count.
  void SetThreads(int threads);
  int GetThreads() const;
  // The share of the current pass done (0 to 1) while it works in rounds, whose calls are
  // not of a fixed size; -1 otherwise.
  float RoundProgress() const;

  // Decompressing in rounds, the engine can write the samples into the output file itself
  // (sample k at byte `offset` + k, with positioned writes that leave fd's offset alone), on a
  // thread of its own while the next round is decoded, instead of the caller writing them
  // after. Set after DeCompressSetup and before the first DeCompress; the job's end forgets
  // it. writeback: each round written is handed to the disk's writeback at once (a file that
  // is to be synced, not a scratch file).
  void SetSampleFile(int fd, unsigned long long offset, bool writeback);
  // As SetSampleFile, into a stream (a pipe) rather than a file: the rounds are written one
  // after another with plain writes, the first sample where the stream stands.
  void SetSampleStream(int fd);
  // True when the engine writes this job's samples into the file SetSampleFile gave (the job
  // works in rounds): DeCompress still hands out every block, for the caller to read (its
  // check) but not to write, and when the last call returns, every sample is in the file.
  // False: the caller writes every block. A write that fails ends the job with error 1 pending
  // and the failure recorded (CannotWrite with the system's errno).
  bool WritesSamples() const;

  // Smallest files: the analysis chooses the coding with the fewest data words (type 1 with
  // the best N from 4 to 254, or type 0 with the smallest window of differences), whatever
  // type SetupAnalysis was given, and codes sounds too quiet for the default choice; the
  // main header then holds the type chosen and the stream's real bytes per sample. Off (the
  // default): the analysis's own choice. Set before SetupAnalysis.
  void SetSmallest(bool smallest);
  bool GetSmallest() const;

private:
  std::unique_ptr<CEngine> Engine;
};

}  // namespace quorel
