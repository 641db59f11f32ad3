// Whole jobs run on an engine through its block calls, as the job layer runs them, and what
// each gave: the headers, the data words or the samples, and the error it ended with.
#pragma once

#include "general/cerror.h"
#include "general/creason.h"
#include "memory_sound.h"
#include "wavcmp_engine.h"
#include "wavcmp_stream.h"

#include <unistd.h>

#include <vector>

namespace quorel {

const ushort CompressStep = 2500;
const ushort DecompressStep = 625;
const int CallLimit = 1000000;  // calls of one pass before a test gives up on it

struct Job {
  flag setup = 0;
  short error = -1;
  Scompress_header header = {};
  std::vector<uchar> typeHeader;
  std::vector<ushort> words;   // compressing: the data words
  std::vector<uchar> samples;  // decompressing: the samples
  bool rounds = false;         // the setup chose rounds
  // Decompressing with a sample file: the engine wrote the samples itself, and these are the
  // file's bytes after the offset given; and the failure the job ended with.
  bool placed = false;
  std::vector<uchar> fileSamples;
  FailureReason failure;
  // Equal results: everything but how the engine went about it.
  bool operator==(const Job& o) const {
    return setup == o.setup && error == o.error && header.Type == o.header.Type &&
           header.Channels == o.header.Channels && header.Rate == o.header.Rate &&
           header.Bits == o.header.Bits && header.nSamples == o.header.nSamples &&
           header.Compression == o.header.Compression && typeHeader == o.typeHeader && words == o.words &&
           samples == o.samples;
  }
};

// `positional`: the sound answers positional reads, which threads then make themselves.
// `changed`: the sound as it is after the analysis (a file written to meanwhile).
inline Job CompressWith(CEngine& E, const std::vector<uchar>& samples, uchar type, bool positional = false,
                        const std::vector<uchar>* changed = nullptr) {
  ErrorNumber = -1;
  Job j;
  MemorySound sound(samples);
  sound.Positional = positional;
  if (E.SetupAnalysis(&sound, type, CompressStep)) {
    for (int calls = 0; !E.Analyse() && calls < CallLimit; ++calls) {
    }
    if (changed) sound.Data = *changed;
    j.setup = E.CompressSetup(CompressStep);
    j.rounds = E.WorksInRounds();
    j.header = *E.GetMainHeader();
    for (int calls = 0; j.setup && ErrorNumber == -1 && calls < CallLimit; ++calls) {
      const flag last = E.Compress();
      const ushort* block = static_cast<const ushort*>(E.GetCompressBuffer());
      if (const ushort n = E.GetCompressBlockSize()) j.words.insert(j.words.end(), block, block + n);
      if (last) break;
    }
    if (const uchar* h = static_cast<const uchar*>(E.GetTypeHeader()))
      j.typeHeader.assign(h, h + TypeHeaderBytes(j.header.Type));  // the type chosen
  }
  j.error = ErrorNumber;
  E.ClearCompressMemory();
  ErrorNumber = -1;
  return j;
}

// `sampleFile`: a file (not -1) that the engine is to write the samples into itself, from byte
// SampleFileStart on, where the job goes in rounds.
const unsigned long long SampleFileStart = 7;
inline Job DecompressWith(CEngine& E, const Job& compressed, bool positional = false, int sampleFile = -1) {
  ErrorNumber = -1;
  Job j;
  MemorySound words = MemorySound::Words(compressed.words);
  words.Positional = positional;
  j.setup = E.DeCompressSetupWords(&words, compressed.header.Type, compressed.header.Compression,
                                   compressed.typeHeader.data(), DecompressStep);
  j.rounds = E.WorksInRounds();
  if (sampleFile != -1) {
    E.SampleFile = sampleFile;
    E.SampleFileOffset = SampleFileStart;
    j.placed = E.WritesSamples();
  }
  j.header = *E.GetMainHeader();
  for (int calls = 0; j.setup && ErrorNumber == -1 && calls < CallLimit; ++calls) {
    const flag last = E.DeCompress();
    const uchar* block = static_cast<const uchar*>(E.GetCompressBuffer());
    if (const ushort n = E.GetCompressBlockSize()) j.samples.insert(j.samples.end(), block, block + n);
    if (last) break;
  }
  j.error = ErrorNumber;
  j.failure = PendingFailure();
  E.ClearCompressMemory();
  ErrorNumber = -1;
  if (j.placed) {
    j.fileSamples.resize(j.samples.size() + 1);  // one more: nothing may follow them
    const ssize_t got =
        ::pread(sampleFile, j.fileSamples.data(), j.fileSamples.size(), off_t(SampleFileStart));
    j.fileSamples.resize(got < 0 ? 0 : std::size_t(got));
  }
  return j;
}

}  // namespace quorel
