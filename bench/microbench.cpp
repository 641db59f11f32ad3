// Microbenchmarks of the compression engine, per sample (items are samples unless the name
// says digits), on two generated 8-bit mono sounds held in memory:
//   speech  voiced and unvoiced syllables through a moving resonance, with pauses
//   noise   uniform noise of half the full range (the worst case for a difference coder)
// The engine is driven exactly as the driver drives it: blocks of 2500 samples from the end
// of the sound when compressing, 625 words from the end of the stream when decompressing.
#include <benchmark/benchmark.h>

#include "general/cerror.h"
#include "sound/csampledsound.h"
#include "engine/wavcmp.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quorel {

namespace {

// The engine every benchmark runs on.
CEngine E;

constexpr ushort CompressStep = 2500;
constexpr ushort DecompressStep = 625;
constexpr std::size_t SoundSamples = 1 << 20;
constexpr uchar SymbolType = 1;

using Samples = std::vector<uchar>;
using Words = std::vector<ushort>;

uchar Clamp8(double v) { return uchar(std::clamp(std::lround(v), 0L, 255L)); }

// Syllables of 80 to 300 ms, voiced (a pulse train at 90 to 220 Hz) or unvoiced (noise),
// through a two-pole resonance whose frequency drifts, under a smooth envelope; pauses of
// 30 to 400 ms hold a faint hiss. At 11025 samples per second.
Samples SpeechLike(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0);
  const double rate = 11025.0;
  Samples s;
  s.reserve(n);
  double y1 = 0, y2 = 0;
  while (s.size() < n) {
    const std::size_t pause = std::size_t(rate * (0.03 + 0.37 * u(rng)));
    for (std::size_t i = 0; i < pause && s.size() < n; ++i) s.push_back(Clamp8(128 + 0.7 * g(rng)));
    const std::size_t length = std::size_t(rate * (0.08 + 0.22 * u(rng)));
    const bool voiced = u(rng) < 0.7;
    const double period = rate / (90 + 130 * u(rng));
    const double f0 = 300 + 2000 * u(rng), f1 = 300 + 2000 * u(rng);
    const double loud = 20 + 80 * u(rng);
    for (std::size_t i = 0; i < length && s.size() < n; ++i) {
      const double t = double(i) / double(length);
      const double f = f0 + (f1 - f0) * t;
      const double r = 0.97;
      const double a1 = 2 * r * std::cos(2 * M_PI * f / rate), a2 = -r * r;
      const double excite =
          voiced ? (std::fmod(double(i), period) < 1.0 ? 8.0 : 0.0) + 0.05 * g(rng) : g(rng);
      const double y = excite + a1 * y1 + a2 * y2;
      y2 = y1;
      y1 = y;
      const double envelope = std::sin(M_PI * t);
      s.push_back(Clamp8(128 + loud * envelope * y / 12.0));
    }
  }
  return s;
}

Samples NoiseLike(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-64, 64);
  Samples s(n);
  for (auto& v : s) v = uchar(128 + d(rng));
  return s;
}

// A sampled sound over samples or data words held elsewhere; getSamples hands out a pointer
// into them, so that a benchmark times the engine and not a copy.
class ViewSound : public CSampledSound {
public:
  ViewSound(const void* data, ulong units, ulong unitBytes)
      : Data(static_cast<const uchar*>(data)), UnitBytes(unitBytes) {
    Channels = 1;
    Bits = 8;
    Rate = 11025;
    nSamples = units;
  }
  void* getSamples(ulong pos, ulong count) override {
    if (pos > nSamples) pos = nSamples;
    if (count > nSamples - pos) count = nSamples - pos;
    Position = pos + count;
    return const_cast<uchar*>(Data + std::size_t(pos) * UnitBytes);
  }

private:
  const uchar* Data;
  ulong UnitBytes;
};

void RunAnalysis(CSampledSound& sound, uchar type) {
  sound.Position = 0;
  E.SetupAnalysis(&sound, type, CompressStep);
  while (!E.Analyse()) {
  }
}

// The benchmarks that drive the coder or the codec directly point the engine's arrays at
// their own vectors; the engine must not release those later.
void ForgetBorrowedArrays() {
  E.DEncIn = E.DEncOut = nullptr;
  E.DEncInSize = E.DEncOutSize = 0;
  E.SHeader = nullptr;
}

// Everything the benchmarks need of one sound: its analysis, the digits or symbols in
// coding order, and the stream with its type header.
struct Prepared {
  Samples samples;
  Sanalysis analysis{};
  uchar type = SymbolType;
  Words digits;  // in the order they reach the coder
  Words words;   // the whole stream, tail included
  std::vector<uchar> typeHeader;
  float compression = 0;
};

Prepared Prepare(Samples samples, uchar type) {
  Prepared p;
  p.samples = std::move(samples);
  p.type = type;
  ViewSound sound(p.samples.data(), ulong(p.samples.size()), 1);
  RunAnalysis(sound, type);
  E.CompressSetup(CompressStep);
  p.analysis = E.Analysis;
  p.compression = E.GetMainHeader()->Compression;
  flag last = 0;
  while (!last) {
    last = E.Compress();
    const ushort* block = static_cast<const ushort*>(E.GetCompressBuffer());
    p.words.insert(p.words.end(), block, block + E.GetCompressBlockSize());
  }
  const ushort bytes = TypeHeaderBytes(type);
  const uchar* header = static_cast<const uchar*>(E.GetTypeHeader());
  p.typeHeader.assign(header, header + bytes);
  E.ClearCompressMemory();

  // The coding-order digits: what the decoder gives back, reversed. The coder alone
  // decodes them, block by block as the driver does.
  Words forward;
  const std::size_t n = p.words.size();
  E.DecodeSetup(E.CompSampleRange(type), p.words[n - 2], p.words[n - 1]);
  Words out(E.DecodeDigitLimit(E.CompSampleRange(type), DecompressStep));
  std::size_t left = n - 2;
  bool start = true;
  while (left > 0) {
    const std::size_t len = std::min<std::size_t>(DecompressStep, left);
    E.DEncIn = p.words.data() + (left - len);
    E.DEncOut = out.data();
    E.DEncOutSize = ulong(out.size());
    const ulong got = E.Decode(ushort(len), start, len == left);
    forward.insert(forward.end(), out.begin(), out.begin() + got);
    start = false;
    left -= len;
  }
  E.ClearCoder();
  ForgetBorrowedArrays();
  p.digits.assign(forward.rbegin(), forward.rend());
  return p;
}

const Prepared& Sound(int which, uchar type) {
  static const Prepared speech1 = Prepare(SpeechLike(SoundSamples, 1), SymbolType);
  static const Prepared noise1 = Prepare(NoiseLike(SoundSamples, 2), SymbolType);
  static const Prepared speech0 = Prepare(SpeechLike(SoundSamples, 1), 0);
  if (type == 0) return speech0;
  return which == 0 ? speech1 : noise1;
}

const char* SoundName(int which) { return which == 0 ? "speech" : "noise"; }

void BM_Analysis(benchmark::State& state) {
  const Prepared& p = Sound(int(state.range(0)), SymbolType);
  ViewSound sound(p.samples.data(), ulong(p.samples.size()), 1);
  for (auto _ : state) {
    RunAnalysis(sound, SymbolType);
    benchmark::DoNotOptimize(E.Analysis.N);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.samples.size()));
  state.SetLabel(SoundName(int(state.range(0))));
}

// The analysis's counting of difference magnitudes alone, over the whole sound in one call,
// by the kernels of a level (a KernelLevel: 0 generic, one difference at a time; 2 avx2 and
// 3 avx512, or the best below them that the machine runs).
void BM_CountMagnitudes(benchmark::State& state) {
  const Prepared& p = Sound(int(state.range(0)), SymbolType);
  const Kernels& kernels = KernelsAt(KernelLevel(state.range(1)));
  std::uint32_t counts[MagnitudeCountTables][MagnitudeCount];
  for (auto _ : state) {
    std::memset(counts, 0, sizeof counts);
    std::int32_t dmin = 0, dmax = 0;
    kernels.Count(counts, p.samples.data(), ulong(p.samples.size()), dmin, dmax);
    benchmark::DoNotOptimize(counts);
    benchmark::DoNotOptimize(dmin);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.samples.size()));
  state.SetLabel(std::string(SoundName(int(state.range(0)))) + ", count " + kernels.CountName);
}

// The value coder alone over the sound's type-1 symbols, in the calls of one block each.
void BM_CoderEncode(benchmark::State& state) {
  const Prepared& p = Sound(int(state.range(0)), SymbolType);
  const ushort base = ushort(p.analysis.N + 1);
  const std::size_t chunk = 4096;
  Words out(E.EncodeWordLimit(base, chunk));
  Words digits = p.digits;
  for (auto _ : state) {
    E.EncodeSetup(base);
    for (std::size_t at = 0; at < digits.size(); at += chunk) {
      const std::size_t n = std::min(chunk, digits.size() - at);
      E.DEncIn = digits.data() + at;
      E.DEncOut = out.data();
      E.DEncOutSize = ulong(out.size());
      benchmark::DoNotOptimize(E.Encode(ushort(n), at + n == digits.size()));
    }
  }
  E.ClearCoder();
  ForgetBorrowedArrays();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(digits.size()));
  state.SetLabel(std::string(SoundName(int(state.range(0)))) + ", digits");
}

void BM_CoderDecode(benchmark::State& state) {
  const Prepared& p = Sound(int(state.range(0)), SymbolType);
  const ushort base = ushort(p.analysis.N + 1);
  Words words = p.words;
  const std::size_t n = words.size();
  Words out(E.DecodeDigitLimit(base, DecompressStep));
  for (auto _ : state) {
    E.DecodeSetup(base, words[n - 2], words[n - 1]);
    std::size_t end = n - 2;
    bool start = true;
    while (end > 0) {
      const std::size_t len = std::min<std::size_t>(DecompressStep, end);
      E.DEncIn = words.data() + (end - len);
      E.DEncOut = out.data();
      E.DEncOutSize = ulong(out.size());
      benchmark::DoNotOptimize(E.Decode(ushort(len), start, len == end));
      start = false;
      end -= len;
    }
  }
  E.ClearCoder();
  ForgetBorrowedArrays();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.digits.size()));
  state.SetLabel(std::string(SoundName(int(state.range(0)))) + ", digits");
}

// The block compressor with its coder, over blocks of 2500 samples from the end.
void BM_CompressBlocks(benchmark::State& state) {
  const uchar type = uchar(state.range(1));
  const Prepared& p = Sound(int(state.range(0)), type);
  Samples samples = p.samples;
  std::vector<uchar> header(TypeHeaderBytes(type));
  Words symbols(32768);
  for (auto _ : state) {
    E.Analysis = p.analysis;
    E.CompressType = type;
    E.SHeader = header.data();
    E.EncodeSetup(E.CompSampleRange(type));
    Words out(E.CompressWordLimit(CompressStep));
    E.DEncIn = symbols.data();
    E.DEncInSize = ulong(symbols.size());
    std::size_t end = samples.size();
    bool first = true;
    while (end > 0) {
      const std::size_t len = std::min<std::size_t>(CompressStep, end);
      E.ProcessStep = ushort(len);
      E.DEncOut = out.data();
      E.DEncOutSize = ulong(out.size());
      E.CompressSST0(first, samples.data() + (end - len), len == end);
      benchmark::DoNotOptimize(E.BlockSize);
      first = false;
      end -= len;
    }
  }
  E.ClearCodec();
  E.ClearCoder();
  ForgetBorrowedArrays();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(samples.size()));
  state.SetLabel(std::string(SoundName(int(state.range(0)))) + ", type " + std::to_string(type));
}

// The block decompressor over the decoded digits, 625 words' worth at a time, with the symbol
// parse of the kernels of the third argument's level (a KernelLevel, as for BM_CountMagnitudes).
void BM_DecompressBlocks(benchmark::State& state) {
  const uchar type = uchar(state.range(1));
  const Kernels& kernels = KernelsAt(KernelLevel(state.range(2)));
  const Prepared& p = Sound(int(state.range(0)), type);
  Words forward(p.digits.rbegin(), p.digits.rend());
  std::vector<uchar> header = p.typeHeader;
  const std::size_t chunk = 1024;
  Samples out(chunk + 1);
  for (auto _ : state) {
    E.Analysis = p.analysis;
    E.CompressType = type;
    E.SHeader = header.data();
    E.Kernel = &kernels;
    for (std::size_t at = 0; at < forward.size(); at += chunk) {
      const std::size_t n = std::min(chunk, forward.size() - at);
      E.DeCompressSST0(forward.data() + at, out.data(), ushort(n), at == 0);
      benchmark::DoNotOptimize(out.data());
    }
  }
  E.Kernel = &ChosenKernels();
  ForgetBorrowedArrays();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.samples.size()));
  state.SetLabel(std::string(SoundName(int(state.range(0)))) + ", type " + std::to_string(type) + ", parse " +
                 kernels.ParseName);
}

// The whole engine through the driver, as a compress job runs it: analysis, setup, blocks.
void BM_DriverCompress(benchmark::State& state) {
  const Prepared& p = Sound(int(state.range(0)), SymbolType);
  ViewSound sound(p.samples.data(), ulong(p.samples.size()), 1);
  std::size_t words = 0;
  for (auto _ : state) {
    RunAnalysis(sound, SymbolType);
    E.CompressSetup(CompressStep);
    words = 0;
    while (!E.Compress()) words += E.GetCompressBlockSize();
    E.ClearCompressMemory();
  }
  benchmark::DoNotOptimize(words);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.samples.size()));
  state.SetLabel(SoundName(int(state.range(0))));
}

// With a second argument, calls of that many words instead of the job layer's: the difference
// is what the calls themselves cost.
void BM_DriverDecompress(benchmark::State& state) {
  const Prepared& p = Sound(int(state.range(0)), SymbolType);
  ViewSound words(p.words.data(), ulong(p.words.size()), 2);
  const ushort step = state.range(1) ? ushort(state.range(1)) : DecompressStep;
  std::size_t samples = 0;
  for (auto _ : state) {
    E.DeCompressSetupWords(&words, SymbolType, p.compression, p.typeHeader.data(), step);
    samples = 0;
    flag last = 0;
    while (!last) {
      last = E.DeCompress();
      samples += E.GetCompressBlockSize();
    }
    E.ClearCompressMemory();
  }
  if (samples != p.samples.size()) state.SkipWithError("the decompressed sound has the wrong length");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.samples.size()));
  state.SetLabel(std::string(SoundName(int(state.range(0)))) + ", " + std::to_string(step) + " words a call");
}

const std::vector<int64_t> Sounds = {0, 1};

}  // namespace

BENCHMARK(BM_Analysis)->ArgsProduct({Sounds});
BENCHMARK(BM_CountMagnitudes)
    ->ArgsProduct({Sounds, {int(KernelLevel::Avx512), int(KernelLevel::Avx2), int(KernelLevel::Generic)}});
BENCHMARK(BM_CoderEncode)->ArgsProduct({Sounds});
BENCHMARK(BM_CoderDecode)->ArgsProduct({Sounds});
BENCHMARK(BM_CompressBlocks)->ArgsProduct({Sounds, {1}})->Args({0, 0});
BENCHMARK(BM_DecompressBlocks)
    ->ArgsProduct({Sounds,
                   {1},
                   {int(KernelLevel::Avx512), int(KernelLevel::Avx2), int(KernelLevel::Sse2),
                    int(KernelLevel::Generic)}})
    ->Args({0, 0, int(KernelLevel::Avx512)});
BENCHMARK(BM_DriverCompress)->ArgsProduct({Sounds});
BENCHMARK(BM_DriverDecompress)->ArgsProduct({Sounds, {0, 4 * DecompressStep}});

int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark that left an engine error pending ran on a broken set-up.
  return ErrorNumber == -1 ? 0 : 1;
}

}  // namespace quorel

int main(int argc, char** argv) { return quorel::Main(argc, argv); }
