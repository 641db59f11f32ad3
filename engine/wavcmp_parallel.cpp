// Jobs on several threads, in rounds.
//
// The value coder's stream is a row of independent table cycles: the table is trimmed so
// that the accumulator is below 65536 whenever the positions wrap to 0, so the wrap writes
// all of it and carries nothing. Every whole cycle is TableSize digits in the same number
// of words (CycleWords); only the stream's last, partial cycle and its tail differ. So:
// - compressing, a round of differences is cut into chunks; a first pass counts each
//   chunk's digits (and checks its differences), a prefix sum gives each chunk's first
//   digit, and each thread codes the whole cycles that begin in its chunk straight to
//   their words, reading past the chunk's end for the cycle that begins last (a cycle
//   needs at most TableSize differences);
// - decompressing, the partial cycle at the stream's end (the sound's start) is decoded
//   first as one block is; then rounds of whole cycles are decoded by threads in chunks.
//   A type 1 chunk is parsed by its thread from its first symbol that is neither h nor N:
//   after that symbol a difference ends whatever state the chunk began in. A short pass
//   on the calling thread then parses the symbols before it from the state the previous
//   chunk left, and adds the sample the chunk starts from (modulo 256).
// The analysis is a sum of histograms, which pieces of a round count apart. Every chunk
// reads its own samples or words with the sound's positional reads (ReadAt) where it has
// them; the calling thread reads the rest through getSamples, which reports a failure.
// Decompressing into a sample file, a writer thread writes each round while it is handed out.
// The calling thread alone hands a round out, a piece per call. Meanwhile the pool's other
// threads make the next round, and between pieces the calling thread moves it on (its
// serial steps, and any error, are the calling thread's); once the round is out, the
// calling thread waits for the tasks under way and runs the next round's remaining stages
// on every thread.

#include "best_parameters.h"
#include "general/cerror.h"
#include "general/creason.h"
#include "general/file.h"
#include "sound/csampledsound.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"
#include "simd/kernels.h"
#include "pool.h"
#include "roundbuffer.h"
#include "samplewriter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace quorel {

namespace {

// The most units one call hands out: a block size is 16-bit.
const ulong PieceLimit = 1u << 15;
// Chunks per thread in a round: threads that finish early take more, so that one thread the
// machine runs late holds up less of the round.
const ulong ChunksPerThread = 4;
const int MaxMagnitude = 255;
const std::size_t ChunkSymbols = 8;  // as wavcmp_codec.cpp builds SymbolChunks

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

struct AnalysisPiece {
  std::uint32_t counts[MagnitudeCountTables][MagnitudeCount];
  std::int32_t dmin;
  std::int32_t dmax;
};

// What a decompression round of whole cycles from `high` down spans: its chunks and their
// cycles, on `threads` threads with chunks of up to `chunkDigits` digits (whole cycles of
// `size`, at least one).
struct DecodeSpan {
  ulong perChunk, low;
  std::size_t count;
};

DecodeSpan DecodeRoundSpan(ulong high, ulong chunkDigits, ulong size, int threads) {
  DecodeSpan span{};
  span.perChunk = std::max<ulong>(1, chunkDigits / size);
  const ulong cycles = span.perChunk * ChunksPerThread * ulong(threads);
  span.low = high > cycles ? high - cycles : 0;
  span.count = std::size_t((high - span.low + span.perChunk - 1) / span.perChunk);
  return span;
}

}  // namespace

// A piece of a round as it is handed out.
struct RoundPiece {
  ulong at;     // first unit in RoundWords or RoundSamples
  ulong units;  // how many
};

// The rounds' own state (see CEngine::Rounds): the pool, and the rounds of the job.
struct RoundsPart {
  std::unique_ptr<CWorkers> Workers;
  bool InRounds = false;          // this job works in rounds
  bool RoundsRefused = false;     // the rounds' first memory could not be had: one thread
  ushort CycleWords = 0;          // words of one whole table cycle
  std::uint64_t RoundDigits = 0;  // compressing: digits coded before the current round
  ulong RoundEnd = 0;             // compressing: differences below this are still to code
  ulong CyclesLeft = 0;           // decompressing: whole cycles still to decode
  ulong CyclesTotal = 0;          // decompressing: whole cycles of the stream
  flag PartialDone = 0;           // decompressing: the stream's last, partial cycle is out
  // The round being handed out and the next one, which the pool's threads make meanwhile:
  // [Handing] is the one being handed out.
  CRoundBuffer<ushort> RoundWords[2];   // compressing: a round's words
  CRoundBuffer<uchar> RoundSamples[2];  // decompressing: a round's samples
  int Handing = 0;
  CRoundBuffer<ushort> RoundDigitsOut;  // decompressing: the round's digits
  CRoundBuffer<uchar> RoundInput;       // analysis, compressing: each chunk's samples
  CRoundBuffer<ushort> RoundWordsIn;    // decompressing: each chunk's words
  std::vector<RoundPiece> RoundPieces;  // what the round hands out, in order
  std::size_t PieceIndex = 0;           // the piece being handed out
  ulong PieceDone = 0;                  // units of it handed out
  flag RoundsOver = 0;                  // the current round is the last one
  // Decompressing into the sample file: the thread that writes the rounds, and the samples
  // handed to it so far, in the sound's order (where the next round's first sample goes).
  CSampleWriter Writer;
  unsigned long long SamplesPlaced = 0;
  // The next round, made while the current one is handed out; null when none is under way.
  RoundPass* Upcoming = nullptr;
};

void PartDeleter::operator()(RoundsPart* part) const { delete part; }
PartOf<RoundsPart> NewRoundsPart() { return PartOf<RoundsPart>(new RoundsPart); }

bool CEngine::WorksInRounds() const { return Rounds->InRounds; }
bool CEngine::PlacesSamples() const {
  return SampleFile != -1 && (SampleStream || CurrentFileSystemCalls().WriteRunsAt);
}
bool CEngine::WritesSamples() const {
  return PlacesSamples() && Running == Job::Decompressing && Rounds->InRounds;
}

void CEngine::SamplesNotWritten(int err) {
  SignalError(1, "DeCompress()\nThe samples cannot be written");
  RecordFailure(SystemReason(FailureCause::CannotWrite, err));
}

void CEngine::PlaceRound() {
  std::vector<CSampleWriter::Part> parts;
  const uchar* const samples = Rounds->RoundSamples[Rounds->Handing].data();
  for (const RoundPiece& piece : Rounds->RoundPieces) {
    parts.push_back({samples + piece.at, piece.units, SampleFileOffset + Rounds->SamplesPlaced});
    Rounds->SamplesPlaced += piece.units;
  }
  Rounds->Writer.Write(SampleFile, std::move(parts),
                       SampleStream          ? CSampleWriter::Stream
                       : SampleFileWriteback ? CSampleWriter::FileToKeep
                                             : CSampleWriter::ScratchFile);
}

bool CEngine::RoundPlaced() {
  if (const int err = Rounds->Writer.Wait()) {
    SamplesNotWritten(err);
    return false;
  }
  return true;
}
bool CEngine::UsesRounds() const { return Threads > 1 && !Rounds->RoundsRefused; }
void CEngine::AllowRounds() { Rounds->RoundsRefused = false; }

CRoundBuffer<uchar> CEngine::TakeAnalysedSamples() { return std::move(Rounds->RoundInput); }
void CEngine::KeepAnalysedSamples(CRoundBuffer<uchar> samples) { Rounds->RoundInput = std::move(samples); }

void CEngine::StartCompressRounds(double bytesPerSample) {
  Rounds->CycleWords = CountCycleWords();
  if (!ReserveCompressRounds(bytesPerSample)) {
    // Without the memory of its first rounds the job goes on one thread, to the same bytes.
    ReleaseRounds();
    Rounds->RoundsRefused = true;
    return;
  }
  Rounds->InRounds = true;
  Rounds->RoundEnd = SSound->nSamples - 1;
  Rounds->RoundDigits = 0;
}

CWorkers& CEngine::Pool() {
  if (!Rounds->Workers) Rounds->Workers = std::make_unique<CWorkers>();
  return *Rounds->Workers;
}

void CEngine::NoRoundMemory() {
  SignalError(0, "CEngine\nNo memory for the rounds");
  RecordFailure(Reason(FailureCause::NotEnoughMemory));
}

bool CEngine::RoundHandedOut() const { return Rounds->PieceIndex >= Rounds->RoundPieces.size(); }

// A sound of fewer than four whole rounds goes in rounds of half the size: the first round,
// which nothing overlaps, and the pages that the rounds fault in and hand back halve (on a
// 10 MB sound 0.5 ms of 19). On longer sounds each round's fixed cost weighs more: rounds of
// 2 M samples cost the 205 MB sound 11% against rounds of 4 M.
ulong CEngine::RoundLength() const {
  const ulong limit = RoundSampleLimit;
  return limit >= 2 && SSound->nSamples / 4 < limit ? limit / 2 : limit;
}

// Hands out the next piece of the round: BlockSize units at DComOut. True with the last
// unit of the job.
flag CEngine::HandOut(void* base, ulong unitBytes) {
  BlockSize = 0;
  if (!RoundHandedOut()) {
    const RoundPiece& piece = Rounds->RoundPieces[Rounds->PieceIndex];
    const ulong units = std::min(PieceLimit, piece.units - Rounds->PieceDone);
    DComOut = static_cast<byte*>(base) + std::size_t(piece.at + Rounds->PieceDone) * unitBytes;
    BlockSize = ushort(units);
    Rounds->PieceDone += units;
    if (Rounds->PieceDone == piece.units) {
      ++Rounds->PieceIndex;
      Rounds->PieceDone = 0;
    }
  }
  const flag last = Rounds->RoundsOver && RoundHandedOut();
  if (last) Running = Job::None;
  return last;
}

float CEngine::RoundProgress() const {
  if (!SSound || SSound->nSamples == 0) return -1.0f;
  if (UsesRounds() && AnalysisUnderWay() && !AnalysisDone && SSound->nSamples >= RoundThreshold)
    return float(double(SSound->Position) / double(SSound->nSamples));
  if (!Rounds->InRounds) return -1.0f;
  if (Running == Job::Compressing && SSound->nSamples > 1)
    return float(1.0 - double(Rounds->RoundEnd) / double(SSound->nSamples - 1));
  if (Running == Job::Decompressing && Rounds->CyclesTotal > 0)
    return float(1.0 - double(Rounds->CyclesLeft) / double(Rounds->CyclesTotal));
  return 1.0f;
}

ushort CEngine::CountCycleWords() const {
  ushort words = 0;
  for (ushort k = 0; k < TableSize; ++k)
    if (Places[k] & PlaceEmits) ++words;
  return words;
}

void CEngine::ReleaseRounds() {
  Rounds->InRounds = false;
  DropUpcoming();
  Rounds->Writer.Wait();  // it reads the samples' memory
  if (Rounds->Workers && Threads > 1) {
    DropRoundPages(*Rounds->Workers, Threads,
                   {{Rounds->RoundWords[0].data(), Rounds->RoundWords[0].bytes()},
                    {Rounds->RoundWords[1].data(), Rounds->RoundWords[1].bytes()},
                    {Rounds->RoundSamples[0].data(), Rounds->RoundSamples[0].bytes()},
                    {Rounds->RoundSamples[1].data(), Rounds->RoundSamples[1].bytes()},
                    {Rounds->RoundDigitsOut.data(), Rounds->RoundDigitsOut.bytes()},
                    {Rounds->RoundInput.data(), Rounds->RoundInput.bytes()},
                    {Rounds->RoundWordsIn.data(), Rounds->RoundWordsIn.bytes()}});
  }
  for (int k = 0; k < 2; ++k) {
    Rounds->RoundWords[k].Release();
    Rounds->RoundSamples[k].Release();
  }
  Rounds->Handing = 0;
  Rounds->RoundDigitsOut.Release();
  Rounds->RoundInput.Release();
  Rounds->RoundWordsIn.Release();
  Rounds->RoundPieces.clear();
  Rounds->PieceIndex = 0;
  Rounds->PieceDone = 0;
  Rounds->RoundsOver = 0;
  Rounds->CyclesLeft = 0;
  Rounds->PartialDone = 0;
  Rounds->SamplesPlaced = 0;
  Rounds->RoundDigits = 0;
  Rounds->RoundEnd = 0;
}

// ---- The analysis ----

// Fills `into` with `count` samples (or words) from `pos`: on the calling thread through
// getSamples, which reports a failure. False on a failure.
bool CEngine::ReadThroughSound(ulong pos, ulong count, void* into, ulong unitBytes) {
  const ushort errorsBefore = Errors;
  const void* block = SSound->getSamples(pos, count);
  if (!block || Errors != errorsBefore || SSound->Position != pos + count) {
    if (Errors == errorsBefore) SignalError(1, "CEngine\nNo samples");
    return false;
  }
  std::memcpy(into, block, std::size_t(count) * unitBytes);
  return true;
}

flag CEngine::AnalyseInRounds() {
  const ulong total = SSound->nSamples;
  const ulong position = SSound->Position;
  const ulong count = std::min(total - position, RoundLength());
  const flag last = position + count >= total;
  if (count == 0) {
    // An empty sound still settles the results.
    ProcessStep = 0;
    Samples = nullptr;
    AnalyseSST0(position == 0, nullptr, last);
    return last;
  }
  std::int32_t dmin = Analysis.dmin, dmax = Analysis.dmax;
  if (position == 0) {
    dmin = dmax = 0;
    ClearCounts();
    Pool().Prepare(Threads);
  }
  // The differences of samples `from` to `end` - 1 of the sound, each against the sample
  // before it; the first sample has none. Each piece reads its samples itself where the
  // sound can (ReadAt), the one before its first included.
  const ulong from = position == 0 ? 1 : position;
  const ulong end = position + count;
  if (end > from) {
    const ulong differences = end - from;
    const std::size_t pieces = std::size_t(std::min<ulong>(ChunksPerThread * ulong(Threads), differences));
    const ulong length = (differences + ulong(pieces) - 1) / ulong(pieces);
    const std::size_t stride = std::size_t(length) + 1;
    if (!Rounds->RoundInput.Ensure(pieces * stride)) {
      if (position == 0) {
        // Nothing is under way yet: the job goes on one thread, to the same bytes.
        Rounds->RoundsRefused = true;
        return Analyse();
      }
      NoRoundMemory();
      ReleaseDistribution();
      return 1;  // the error is pending; the job ends on it
    }
    std::vector<AnalysisPiece> counted(pieces);
    std::vector<char> unread(pieces, 0);
    auto range = [&](std::size_t j, ulong& first, ulong& last) {
      first = from + ulong(j) * length;
      last = std::min(end, first + length);  // one past
    };
    auto countPiece = [&](std::size_t j) {
      AnalysisPiece& piece = counted[j];
      ulong first, stop;
      range(j, first, stop);
      if (first >= stop) return;
      CountInto(piece.counts, Rounds->RoundInput.data() + j * stride, stop - first + 1, piece.dmin,
                piece.dmax);
    };
    Pool().Run(Threads, pieces, [&](std::size_t j) {
      AnalysisPiece& piece = counted[j];
      std::memset(piece.counts, 0, sizeof piece.counts);
      piece.dmin = piece.dmax = 0;
      ulong first, stop;
      range(j, first, stop);
      if (first >= stop) return;
      if (!SSound->ReadAt(first - 1, stop - first + 1, Rounds->RoundInput.data() + j * stride)) {
        unread[j] = 1;
        return;
      }
      countPiece(j);
    });
    // What ReadAt could not read, the calling thread reads; the threads count it.
    std::vector<std::size_t> again;
    for (std::size_t j = 0; j < pieces; ++j) {
      if (!unread[j]) continue;
      ulong first, stop;
      range(j, first, stop);
      if (!ReadThroughSound(first - 1, stop - first + 1, Rounds->RoundInput.data() + j * stride, 1)) {
        ReleaseDistribution();
        return 1;  // the error is pending; the job ends on it
      }
      again.push_back(j);
    }
    Pool().Run(Threads, again.size(), [&](std::size_t k) { countPiece(again[k]); });
    for (const AnalysisPiece& piece : counted) {
      AddCounts(piece.counts);
      dmin = std::min(dmin, piece.dmin);
      dmax = std::max(dmax, piece.dmax);
    }
  }
  SSound->Position = end;
  Analysis.dmin = dmin;
  Analysis.dmax = dmax;
  if (last) {
    EndAnalysisPass();
  }
  return last;
}

// A round made in stages: each stage's tasks run on the pool's threads, then its `after` on
// the calling thread, which is where errors are signalled and the rounds' state changes.
struct RoundPass {
  struct Stage {
    std::size_t count;
    std::function<void(std::size_t)> task;
    std::function<bool()> after;  // false on a failure, which it has signalled
  };
  std::vector<Stage> stages;
  std::size_t stage = 0;           // the stage under way
  bool started = false;            // its tasks were started on the pool and may still run
  std::vector<RoundPiece> pieces;  // what the round hands out
  flag over = 0;                   // it is the job's last round
};

// Moves `pass` on. With `wait`, to its end, on every thread. Otherwise as far as it goes
// without waiting: a stage's tasks are started on the pool's threads, all but one of the
// job's threads, for the calling thread hands out the current round meanwhile. False on a
// failure.
bool CEngine::DriveRound(RoundPass& pass, bool wait) {
  while (pass.stage < pass.stages.size()) {
    RoundPass::Stage& stage = pass.stages[pass.stage];
    if (pass.started) {
      if (!wait && !Pool().Ready()) return true;
      Pool().Finish();
      pass.started = false;
    } else if (wait) {
      Pool().Run(Threads, stage.count, stage.task);
    } else {
      Pool().Start(Threads - 1, stage.count, stage.task);
      pass.started = true;
      return true;
    }
    ++pass.stage;
    if (stage.after && !stage.after()) return false;
  }
  return true;
}

// The made round becomes the one handed out.
void CEngine::TakeRound(RoundPass& pass) {
  Rounds->Handing = 1 - Rounds->Handing;
  Rounds->RoundPieces = std::move(pass.pieces);
  Rounds->RoundsOver = pass.over;
  Rounds->PieceIndex = 0;
  Rounds->PieceDone = 0;
}

void CEngine::DropUpcoming() {
  if (!Rounds->Upcoming) return;
  if (Rounds->Upcoming->started) Pool().Wait();
  delete Rounds->Upcoming;
  Rounds->Upcoming = nullptr;
}

// One call in rounds: the next piece of the current round, and the next round moved on
// meanwhile. True with the last unit of the job.
flag CEngine::StepRounds(bool compressing) {
  const ushort errorsBefore = Errors;
  auto fail = [&] {
    BlockSize = 0;
    DropUpcoming();
    return Abandon();
  };
  if (RoundHandedOut()) {
    if (Rounds->RoundsOver) {
      BlockSize = 0;
      Running = Job::None;
      return 1;
    }
    if (!compressing && !Rounds->PartialDone) {
      if (!DecodePartialCycle()) return fail();
    } else {
      if (!Rounds->Upcoming) Rounds->Upcoming = compressing ? MakeCompressPass() : MakeDecodePass();
      if (!Rounds->Upcoming || !DriveRound(*Rounds->Upcoming, true) || Errors != errorsBefore) return fail();
      TakeRound(*Rounds->Upcoming);
      delete Rounds->Upcoming;
      Rounds->Upcoming = nullptr;
    }
    // The round just taken is written while it is handed out and the next one is made; the
    // next one goes into the samples of the round before, once those are written.
    const bool placing = !compressing && PlacesSamples();
    if (placing && !RoundPlaced()) return fail();
    if (placing) PlaceRound();
    if (!Rounds->RoundsOver) {
      Rounds->Upcoming = compressing ? MakeCompressPass() : MakeDecodePass();
      if (!Rounds->Upcoming || !DriveRound(*Rounds->Upcoming, false) || Errors != errorsBefore) return fail();
    }
  } else if (Rounds->Upcoming) {
    if (!DriveRound(*Rounds->Upcoming, false) || Errors != errorsBefore) return fail();
  }
  if (compressing) return HandOut(Rounds->RoundWords[Rounds->Handing].data(), sizeof(ushort));
  const flag last = HandOut(Rounds->RoundSamples[Rounds->Handing].data(), 1);
  // The job ends with every sample in the file.
  if (last && PlacesSamples() && !RoundPlaced()) {
    BlockSize = 0;
    return Abandon();
  }
  return last;
}

// ---- Compressing ----

// The first round: the type header's ranges and the symbol tables. False (recorded) when
// the analysis cannot be coded.
bool CEngine::StartRounds() {
  if (!FillTypeHeader()) return false;
  return CompressType != SymbolType || BuildSymbolTable(ushort(Analysis.N));
}

// The memory of a whole round: each chunk's samples as MakeCompressPass reads them, and the
// words of the two rounds that alternate, at `bytesPerSample` (the analysis's estimate with
// its margin). A round that codes to more maps more when it comes.
bool CEngine::ReserveCompressRounds(double bytesPerSample) {
  const ulong length = RoundLength();
  const std::size_t count = std::size_t(std::min<ulong>(ChunksPerThread * ulong(Threads), length));
  const std::size_t stride = std::size_t((length + ulong(count) - 1) / ulong(count)) + TableSize + 1;
  const std::size_t words = std::size_t(double(length) * bytesPerSample / sizeof(ushort)) +
                            2 * std::size_t(Rounds->CycleWords) + StreamTailWords;
  return Rounds->RoundInput.Ensure(count * stride) && Rounds->RoundWords[0].Ensure(words) &&
         Rounds->RoundWords[1].Ensure(words);
}

// The next round, the differences D(t) = s[t + 1] - s[t] for t from Rounds->RoundEnd - 1 down to
// `low`, coded into the words not being handed out. Null (recorded) on a failure.
RoundPass* CEngine::MakeCompressPass() {
  if (CompressStart) {
    if (!StartRounds()) return nullptr;
    CompressStart = 0;
  }
  struct Chunk {
    ulong top;  // the chunk's differences: t from top - 1 down to bottom
    ulong bottom;
    std::uint64_t digits = 0;
    std::uint64_t start = 0;  // its first digit in the whole stream
    bool outside = false;     // a difference outside the analysis
    ulong words = 0;          // end of its words in the round's words
    bool ended = false;       // it coded the stream's last digit
    ulong accumulator = 0;
    ushort position = 0;
    ulong first = 0;      // its samples from here to top, in Rounds->RoundInput
    uchar* s = nullptr;   // s[t - first] is sample t
    bool unread = false;  // ReadAt could not read them
  };
  struct Round {
    ulong high, low, size;
    bool symbols;
    int dmin, dmax;
    const ulong* runs;
    const ushort* pool;
    const ushort* copies;
    std::vector<Chunk> chunks;
    std::uint64_t at = 0;          // the digits coded before the round's end
    std::uint64_t firstCycle = 0;  // the first whole cycle that begins in it
    ushort* words = nullptr;
    CRoundBuffer<ushort>* out = nullptr;
  };
  const std::shared_ptr<Round> r = std::make_shared<Round>();
  r->high = Rounds->RoundEnd;
  const ulong roundLength = RoundLength();
  r->low = r->high > roundLength ? r->high - roundLength : 0;
  r->size = TableSize;
  r->symbols = CompressType == SymbolType;
  r->dmin = Analysis.dmin;
  r->dmax = Analysis.dmax;
  const SymbolTableView table = SymbolTable();
  r->runs = r->symbols ? table.runs : nullptr;
  r->pool = r->symbols ? table.pool : nullptr;
  r->copies = r->symbols ? table.chunks : nullptr;
  r->out = &Rounds->RoundWords[1 - Rounds->Handing];
  const ulong high = r->high, size = r->size;
  const ulong differences = high - r->low;
  const std::size_t count = std::size_t(std::min<ulong>(ChunksPerThread * ulong(Threads), differences));
  const ulong length = (differences + ulong(count) - 1) / ulong(count);
  r->chunks.resize(count);
  // Each chunk reads its samples, and the cycle that begins last in it reads on past its
  // bottom: at most a table's worth of differences.
  const std::size_t stride = std::size_t(length) + size + 1;
  if (!Rounds->RoundInput.Ensure(count * stride)) {
    NoRoundMemory();
    return nullptr;
  }
  for (std::size_t j = 0; j < count; ++j) {
    Chunk& chunk = r->chunks[j];
    chunk.top = high - std::min(differences, ulong(j) * length);
    chunk.bottom = high - std::min(differences, ulong(j + 1) * length);
    chunk.first = chunk.bottom > size ? chunk.bottom - size : 0;
    chunk.s = Rounds->RoundInput.data() + j * stride;
  }

  // The digits of each chunk.
  auto countChunk = [this](const Round& r, Chunk& chunk) {
    const uchar* const s = chunk.s;
    const ulong first = chunk.first;
    std::int16_t lowest = 0, highest = 0;
    std::uint64_t digits = 0;
    const uchar* const from = s + (chunk.bottom - first);
    const ulong n = chunk.top - chunk.bottom;
    if (r.symbols) {
      // A difference's symbol count depends on its magnitude alone, so the magnitudes'
      // histogram (counted as the analysis counts them) gives the digits, and its pass the
      // range.
      std::uint32_t counts[MagnitudeCountTables][MagnitudeCount] = {};
      std::int32_t low = 0, high = 0;
      CountInto(counts, from, n + 1, low, high);
      for (int m = 0; m < MagnitudeCount; ++m) {
        std::uint64_t count = 0;
        for (int t = 0; t < MagnitudeCountTables; ++t) count += counts[t][m];
        digits += count * (r.runs[m] & 0xFFFF);
      }
      lowest = std::int16_t(low);
      highest = std::int16_t(high);
      chunk.outside = lowest < r.dmin || highest > r.dmax;
    } else {
      // A window's digits need not come from differences inside it (see WindowDigit).
      const int base = r.dmax - r.dmin + 1;
      bool outside = false;
      for (ulong i = 0; i < n; ++i)
        outside |= WindowDigit(int(from[i + 1]) - int(from[i]), r.dmin, base) >= base;
      chunk.outside = outside;
      digits = n;
    }
    chunk.digits = digits;
  };
  auto read = [this, r, countChunk](std::size_t j) {
    Chunk& chunk = r->chunks[j];
    if (chunk.top == chunk.bottom) return;
    if (!SSound->ReadAt(chunk.first, chunk.top - chunk.first + 1, chunk.s)) {
      chunk.unread = true;
      return;
    }
    countChunk(*r, chunk);
  };
  auto counted = [this, r, countChunk]() {
    // What ReadAt could not read, the calling thread reads; the threads count it.
    std::vector<Chunk*> unread;
    for (Chunk& chunk : r->chunks) {
      if (!chunk.unread) continue;
      if (!ReadThroughSound(chunk.first, chunk.top - chunk.first + 1, chunk.s, 1)) return false;
      unread.push_back(&chunk);
    }
    Pool().Run(Threads, unread.size(), [&](std::size_t k) { countChunk(*r, *unread[k]); });
    std::uint64_t at = Rounds->RoundDigits;
    for (Chunk& chunk : r->chunks) {
      if (chunk.outside) {
        SignalError(2, "CompressSST0()\nDifference outside the analysed range");
        return false;
      }
      chunk.start = at;
      at += chunk.digits;
    }
    r->at = at;
    r->firstCycle = RoundUp(Rounds->RoundDigits, r->size) / r->size;
    const std::uint64_t cycles = RoundUp(at, r->size) / r->size - r->firstCycle;
    if (!r->out->Ensure(std::size_t((cycles + 1) * Rounds->CycleWords + StreamTailWords))) {
      NoRoundMemory();
      return false;
    }
    r->words = r->out->data();
    return true;
  };

  // The whole cycles that begin in each chunk, and the partial one at the stream's end.
  auto code = [this, r](std::size_t j) {
    Chunk& chunk = r->chunks[j];
    const ulong size = r->size;
    const bool symbols = r->symbols;
    const ulong* const runs = r->runs;
    const ushort* const pool = r->pool;
    const ushort* const copies = r->copies;
    const SymbolKernel lanes = symbols ? Kernel->Symbols : nullptr;
    const SymbolTableView table = {runs, pool, copies, ushort(Analysis.N)};
    const uchar* const s = chunk.s;
    const ulong first = chunk.first;
    auto difference = [&](long t) { return int(s[t + 1 - long(first)]) - int(s[t - long(first)]); };
    const std::uint64_t begin = RoundUp(chunk.start, size);
    const std::uint64_t end = RoundUp(chunk.start + chunk.digits, size);
    if (begin >= end) return;
    // The difference that holds digit `begin`, and how many of its digits come before.
    long t = long(chunk.top) - 1;
    std::uint64_t digit = chunk.start;
    ulong skip = 0;
    for (;;) {
      const ulong n = symbols ? runs[difference(t)] & 0xFFFF : 1;
      if (digit + n > begin) {
        skip = ulong(begin - digit);
        break;
      }
      digit += n;
      --t;
    }
    // The digits go through a batch at a time: made from the differences, then coded in a
    // loop whose state is all in locals.
    enum : ulong { Batch = 4096 };
    ushort batch[Batch + 2 * MaxMagnitude + ChunkSymbols];
    ulong accumulator = 0;
    ushort position = 0;
    ushort* const words = r->words;
    ushort* out = words + std::size_t((begin / size - r->firstCycle) * Rounds->CycleWords);
    std::uint64_t left = end - begin;
    const int offset = -r->dmin;
    const int base = r->dmax - r->dmin + 1;
    bool all = false;  // every digit of the stream made and coded
    while (left > 0) {
      ulong made = 0;
      if (symbols) {
        if (skip > 0) {
          const ulong run = runs[difference(t)];
          const ushort* const symbol = pool + (run >> 16);
          for (ulong k = skip; k < (run & 0xFFFF); ++k) batch[made++] = symbol[k];
          skip = 0;
          --t;
        }
        // The lookahead keeps t at or above `first` (which is 0 at the stream's end).
        const long lowest = long(first);
        if (t >= lowest && made < Batch) {
          const uchar* const sample = s + (t - lowest);
          ulong got = 0;
          int after = sample[1];
          t -= long(MakeSymbols(table, lanes, sample + 1, ulong(t - lowest + 1), after, batch + made,
                                Batch - made, got));
          made += got;
        }
      } else {
        for (; made < Batch && t >= long(first); --t)
          batch[made++] = ushort(WindowDigit(difference(t), -offset, base));
      }
      const ulong take = ulong(std::min<std::uint64_t>(left, made));
      out = EncodeRun(Schedule, batch, take, accumulator, position, out);
      left -= take;
      if (t < 0 && take == made) {
        all = true;
        break;
      }
      if (made == 0) break;
    }
    chunk.words = ulong(out - words);
    if (all) {
      chunk.ended = true;
      chunk.accumulator = accumulator;
      chunk.position = position;
    }
  };

  RoundPass* const pass = new RoundPass;
  auto coded = [this, r, pass]() {
    Rounds->RoundDigits = r->at;
    Rounds->RoundEnd = r->low;
    ulong units = 0;
    const Chunk* ended = nullptr;
    for (const Chunk& chunk : r->chunks) {
      units = std::max(units, chunk.words);
      if (chunk.ended) ended = &chunk;
    }
    if (!ended && r->low == 0) {
      SignalError(2, "CompressSST0()\nThe stream did not end");
      return false;
    }
    if (ended) {
      // The tail: the accumulator's low half, the last digit's position, the table size.
      ushort* const words = r->words;
      words[units] = ushort(ended->accumulator);
      words[units + 1] = ushort(ended->position - 1);  // 0xFFFF after a wrap
      words[units + 2] = ushort(r->size);
      units += StreamTailWords;
      pass->over = 1;
      SetTypeHeaderField(SHeader, TypeHeaderFirst, ended->s[0]);  // ended: its first is 0
      ReleaseSymbolTable();
    }
    pass->pieces.assign(1, RoundPiece{0, units});
    return true;
  };
  pass->stages.push_back({count, read, counted});
  pass->stages.push_back({count, code, coded});
  return pass;
}

flag CEngine::CompressInRounds() { return StepRounds(true); }

// ---- Decompressing ----

// Checks that the stream is whole cycles, then a partial cycle and the tail, and if so
// sets up the rounds. `position`: tail 2; `total`: the stream's words.
bool CEngine::SetupDecodeRounds(ushort position, ulong total) {
  Rounds->CycleWords = CountCycleWords();
  ulong partial = 0;  // the partial cycle's words before the tail
  if (position == NoTablePosition) {
    // After a wrap the accumulator's remainder is 0; a stream that says otherwise goes
    // block by block, as it always has.
    const ushort* remainder = static_cast<const ushort*>(SSound->getSamples(total - 3, 1));
    if (!remainder || *remainder != 0) return false;
  } else {
    for (ulong k = 2; k <= ulong(position) + 1; ++k)
      if (Places[k] & PlaceEmits) ++partial;
  }
  const ulong data = total - StreamTailWords;
  if (Rounds->CycleWords == 0 || data < partial || (data - partial) % Rounds->CycleWords != 0) return false;
  Rounds->CyclesLeft = Rounds->CyclesTotal = (data - partial) / Rounds->CycleWords;
  if (Rounds->CyclesLeft == 0) return false;
  // The first round is the largest: its memory, had now, serves every round. Without it the
  // job goes block by block on this thread, to the same samples.
  if (!ReserveDecodeRounds()) {
    ReleaseRounds();
    return false;
  }
  // The threads start while the partial cycle is decoded on this one.
  Pool().Prepare(Threads);
  Rounds->InRounds = true;
  Rounds->PartialDone = 0;
  Rounds->RoundsOver = 0;
  Rounds->RoundPieces.clear();
  Rounds->PieceIndex = 0;
  Rounds->PieceDone = 0;
  return true;
}

// The stream's last words: the partial cycle and the tail, which are the sound's start.
bool CEngine::DecodePartialCycle() {
  const ulong total = SSound->nSamples - 2;  // the last two words went to the setup
  const ulong from = Rounds->CyclesLeft * Rounds->CycleWords;
  const ulong count = total - from;
  ushort* const block = static_cast<ushort*>(SSound->getSamples(from, count));
  if (!block) {
    SignalError(1, "DeCompress()\nNo data words");
    return false;
  }
  const std::size_t room = std::size_t(TableSize) + 1;
  if (!Rounds->RoundDigitsOut.Ensure(room)) {
    NoRoundMemory();
    return false;
  }
  ushort* const ownOut = DEncOut;
  const ulong ownSize = DEncOutSize;
  DEncIn = block;
  DEncInSize = count;
  DEncOut = Rounds->RoundDigitsOut.data();
  DEncOutSize = ulong(room);
  const ushort errorsBefore = Errors;
  const ulong digits = Decode(ushort(count), 1, 1);
  DEncOut = ownOut;
  DEncOutSize = ownSize;
  if (Errors != errorsBefore) return false;
  if (!Rounds->RoundSamples[Rounds->Handing].Ensure(digits + 2)) {
    NoRoundMemory();
    return false;
  }
  DeCompressSST0(Rounds->RoundDigitsOut.data(), Rounds->RoundSamples[Rounds->Handing].data(), ushort(digits),
                 1);
  Rounds->RoundPieces.assign(1, RoundPiece{0, BlockSize});
  Rounds->PieceIndex = 0;
  Rounds->PieceDone = 0;
  Rounds->PartialDone = 1;
  return true;
}

bool CEngine::ReserveDecodeRounds() {
  const DecodeSpan span = DecodeRoundSpan(Rounds->CyclesLeft, ChunkDigitLimit, TableSize, Threads);
  const std::size_t digits = std::size_t(span.perChunk) * TableSize;
  return Rounds->RoundDigitsOut.Ensure(std::max(span.count * digits, std::size_t(TableSize) + 1)) &&
         Rounds->RoundSamples[0].Ensure(span.count * (digits + 2)) &&
         Rounds->RoundSamples[1].Ensure(span.count * (digits + 2)) &&
         Rounds->RoundWordsIn.Ensure(span.count * std::size_t(span.perChunk) * Rounds->CycleWords);
}

// The next round of whole cycles, those just below Rounds->CyclesLeft, decoded into the samples not
// being handed out.
RoundPass* CEngine::MakeDecodePass() {
  struct Chunk {
    std::size_t digits = 0;   // decoded into Rounds->RoundDigitsOut from chunk * chunkDigits
    std::size_t prefix = 0;   // type 1: the symbols before and with the first boundary
    std::size_t samples = 0;  // samples parsed after the prefix, from the chunk's +prefix+1
    flag fresh = 1;           // the state after them
    short value = 0;
    uchar previous = 0;  // relative to the chunk's start
  };
  struct Round {
    ulong high, low, perChunk;
    std::size_t chunkDigits, chunkSamples, chunkWords;
    bool symbols;
    ushort N, h;
    const SymbolStart* starts;
    const SymbolPair* pairs;
    uchar min;
    uchar* samples;  // the round's samples
    std::vector<Chunk> chunks;
    std::vector<char> read;
    std::vector<uchar> bases;
  };
  const std::shared_ptr<Round> r = std::make_shared<Round>();
  const ulong size = TableSize;
  r->high = Rounds->CyclesLeft;
  const DecodeSpan span = DecodeRoundSpan(r->high, ChunkDigitLimit, size, Threads);
  r->perChunk = span.perChunk;
  r->low = span.low;
  const std::size_t count = span.count;
  r->chunkDigits = std::size_t(r->perChunk * size);
  r->chunkSamples = r->chunkDigits + 2;
  if (!Rounds->RoundDigitsOut.Ensure(count * r->chunkDigits) ||
      !Rounds->RoundSamples[1 - Rounds->Handing].Ensure(count * r->chunkSamples)) {
    NoRoundMemory();
    return nullptr;
  }
  r->samples = Rounds->RoundSamples[1 - Rounds->Handing].data();
  r->symbols = CompressType == SymbolType;
  r->N = ushort(Analysis.N);
  r->h = ushort(r->N / 2);
  r->starts = r->symbols ? SymbolStarts(r->N) : nullptr;
  r->pairs = r->symbols ? SymbolPairs(r->N) : nullptr;
  r->min = uchar(GetTypeHeaderField(SHeader, TypeHeaderMin));
  r->chunks.resize(count);
  r->read.assign(count, 0);
  r->bases.assign(count, 0);
  // Chunk j: cycles from high - j * perChunk - 1 down to low, at most perChunk of them, so
  // chunk 0 is the earliest in time. Each reads its own words where the sound can.
  r->chunkWords = std::size_t(r->perChunk) * Rounds->CycleWords;
  if (!Rounds->RoundWordsIn.Ensure(count * r->chunkWords)) {
    NoRoundMemory();
    return nullptr;
  }
  auto cycles = [](const Round& r, std::size_t j, ulong& bottom, ulong& top) {
    top = r.high - ulong(j) * r.perChunk;
    bottom = top > r.low + r.perChunk ? top - r.perChunk : r.low;
  };
  auto decode = [this, r, cycles](std::size_t j) {
    Chunk& chunk = r->chunks[j];
    ulong bottom, top;
    cycles(*r, j, bottom, top);
    ushort* const words = Rounds->RoundWordsIn.data() + j * r->chunkWords;
    if (!r->read[j] &&
        !SSound->ReadAt(bottom * Rounds->CycleWords, (top - bottom) * Rounds->CycleWords, words))
      return;
    r->read[j] = 1;
    ushort* const digits = Rounds->RoundDigitsOut.data() + j * r->chunkDigits;
    ushort* const out = DecodeCycles(words, top - bottom, Rounds->CycleWords, digits);
    chunk.digits = std::size_t(out - digits);
    uchar* const samples = r->samples + j * r->chunkSamples;
    if (!r->symbols) {
      uchar total = 0;
      for (std::size_t i = 0; i < chunk.digits; ++i) {
        total = uchar(total + digits[i] - r->min);  // modulo 256
        samples[i] = total;
      }
      chunk.samples = chunk.digits;
      chunk.previous = total;
      return;
    }
    std::size_t f = 0;
    while (f < chunk.digits && (digits[f] == r->h || digits[f] == r->N)) ++f;
    if (f == chunk.digits) {
      chunk.prefix = chunk.digits;  // no boundary: all for the calling thread
      return;
    }
    chunk.prefix = f + 1;
    chunk.fresh = 1;
    chunk.value = 0;
    chunk.previous = 0;
    chunk.samples =
        ParseSymbols(r->starts, r->pairs, r->N, digits + chunk.prefix, ulong(chunk.digits - chunk.prefix),
                     samples + chunk.prefix, chunk.fresh, chunk.value, chunk.previous, Kernel->Parse);
  };

  RoundPass* const pass = new RoundPass;
  auto decoded = [this, r, pass, cycles, decode]() {
    const std::size_t count = r->chunks.size();
    std::vector<std::size_t> unread;
    for (std::size_t j = 0; j < count; ++j) {
      if (r->read[j]) continue;
      ulong bottom, top;
      cycles(*r, j, bottom, top);
      if (!ReadThroughSound(bottom * Rounds->CycleWords, (top - bottom) * Rounds->CycleWords,
                            Rounds->RoundWordsIn.data() + j * r->chunkWords, 2))
        return false;
      r->read[j] = 1;
      unread.push_back(j);
    }
    Pool().Run(Threads, unread.size(), [&](std::size_t k) { decode(unread[k]); });

    // In time order: each chunk's prefix from the state the chunk before left, then the
    // sample its own samples start from; the threads then add that to them (modulo 256).
    std::vector<uchar> prefixSamples;
    for (std::size_t j = 0; j < count; ++j) {
      Chunk& chunk = r->chunks[j];
      uchar* const samples = r->samples + j * r->chunkSamples;
      std::size_t begin = 0;
      if (!r->symbols) {
        // DeCompressSST0: previous + digit - min.
        r->bases[j] = PreviousStore[0];
        if (chunk.samples) PreviousStore[0] = uchar(chunk.previous + r->bases[j]);
      } else {
        const ushort* const digits = Rounds->RoundDigitsOut.data() + j * r->chunkDigits;
        flag fresh = NewValue;
        short value = DiffValue;
        uchar previous = PreviousStore[0];
        if (prefixSamples.size() < chunk.prefix + 1) prefixSamples.resize(chunk.prefix + 1);
        const ulong made = ParseSymbols(r->starts, r->pairs, r->N, digits, ulong(chunk.prefix),
                                        prefixSamples.data(), fresh, value, previous, Kernel->Parse);
        begin = chunk.prefix - made;
        std::memcpy(samples + begin, prefixSamples.data(), made);
        if (chunk.prefix < chunk.digits) {
          r->bases[j] = previous;
          fresh = chunk.fresh;
          value = chunk.value;
          previous = uchar(chunk.previous + previous);
        }
        NewValue = fresh;
        DiffValue = value;
        PreviousStore[0] = previous;
      }
      const std::size_t end = chunk.prefix + chunk.samples;
      if (end > begin)
        pass->pieces.push_back(RoundPiece{ulong(j * r->chunkSamples + begin), ulong(end - begin)});
    }
    Rounds->CyclesLeft = r->low;
    pass->over = r->low == 0;
    return true;
  };
  auto based = [r](std::size_t j) {
    const uchar base = r->bases[j];
    uchar* const parsed = r->samples + j * r->chunkSamples + r->chunks[j].prefix;
    const std::size_t n = r->chunks[j].samples;
    for (std::size_t i = 0; i < n; ++i) parsed[i] = uchar(parsed[i] + base);
  };
  pass->stages.push_back({count, decode, decoded});
  pass->stages.push_back({count, based, nullptr});
  return pass;
}

flag CEngine::DeCompressInRounds() { return StepRounds(false); }

}  // namespace quorel
