#include "jobs/cworkrecord.h"

#include "sound/ccompressedsound.h"
#include "general/cerror.h"
#include "general/cmemory.h"
#include "general/creason.h"
#include "sound/crestoredwave.h"
#include "sound/csftrailer.h"
#include "sound/cwave.h"
#include "sound/cwavestream.h"
#include "jobs/cworkitem.h"
#include "jobs/jobsettings.h"
#include "media/mediacommands.h"
#include "engine/wavcmp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace quorel {

namespace {
constexpr ushort StepFrames = 2500;
// A decompress step handles a quarter of a compress step, in data words.
constexpr ushort DecompressStepShift = 2;

constexpr float Started = 0.0f;
constexpr float AnalysisComplete = 50.0f;
constexpr float Complete = PercentComplete;
// For a play, PercentDone is the state as well as the progress: Started opens the device,
// PlayRunning polls it, PlayEndReached and then PlayOver lead to Complete. The tests for equality
// are exact because the values are assigned from these same constants.
constexpr float PlayRunning = 0.1f;
constexpr float PlayEndReached = 100.0f;
constexpr float PlayOver = 200.0f;
constexpr long double Percent = 100.0L;
constexpr float CompressPassShare = 2.0f;  // analysis and compression: half each
constexpr float DecompressShare = 4.0f;    // a step is a quarter of WorkStep
// Progress never shows a phase's end value before the phase has really ended.
constexpr float AnalysisProgressLimit = 49.9f;
constexpr float CodingProgressLimit = 254.9f;

const char CompressExtension[] = ".csf";
const char DecompressExtension[] = ".wav";

const char NotSupportedText[] = "CWorkRecord::Work()\nWave file type not Supported";
const char NoDecompressText[] = "CWorkRecord::Work()\nCannot initiate decompress routines!";
const char NoSamplesText[] = "CWorkRecord::Work()\nThe sound holds no samples";
const char NoTypeHeaderText[] = "CWorkRecord::Work()\nNo type header";
const char UnknownJobText[] = "CWorkRecord::Work()\nUnknown job";
const char OpenFailedText[] = "CWorkRecord::Work()\nMCI_OPEN did not succeed!";
const char SetFailedText[] = "CWorkRecord::Work()\nMCI_SET did not succeed!";
const char NotPlayingText[] = "CWorkRecord::Work()\nThe file is not playing!";
const char OutputGoneText[] = "CWorkRecord::Work()\nThe sound output went away during play";
const char SumFailedText[] = "CWorkRecord::Work()\nThe samples cannot be read for their check";
const char MismatchText[] = "CWorkRecord::Work()\nThe samples do not match the file's check";
const char DamagedCheckText[] = "Occured in CWorkRecord::Work()\nThe check after the data words is damaged";
const char UnfitHeaderText[] = "Occured in CWorkRecord::Work()\nThe kept header does not fit the samples";

// Samples a compress job sums for its trailer per step and thread: a few milliseconds.
constexpr std::uint64_t SumStepBytes = 8u << 20;

// The input's folder and name with its extension (from the last '.') replaced by ext.
char* MakeOutputName(Cfile& input, const char* ext) {
  // The last point is looked for in the name alone, so a point in a folder does not count:
  // "/a.b/tone" gives "/a.b/tone.csf", and "/s/a.b.wav" gives "/s/a.b.csf". The result is null
  // when a part or the memory is not to be had; otherwise the caller releases it with FreeMemory.
  char* path = input.GetPath();
  char* name = input.GetName();
  char* result = nullptr;
  if (path && name) {
    if (char* point = std::strrchr(name, '.')) *point = 0;
    const size_t pathLength = std::strlen(path), nameLength = std::strlen(name);
    result = static_cast<char*>(GetMemory(ulong(pathLength + nameLength + std::strlen(ext) + 1)));
    if (result) {
      std::memcpy(result, path, pathLength);
      std::memcpy(result + pathLength, name, nameLength);
      std::strcpy(result + pathLength + nameLength, ext);
    }
  }
  FreeMemory(path);
  FreeMemory(name);
  return result;
}

// What the engine takes: one channel of 1 to this many bits.
constexpr unsigned EngineMaxBits = 8;

// Tells why a decompress setup was refused: a sound of this shape must have a bad stream, while
// another shape is simply not supported.
bool EngineTakes(unsigned channels, unsigned bits) {
  return channels == 1 && bits >= 1 && bits <= EngineMaxBits;
}

// Why the media device did not open a file to play.
FailureReason OpenRefusal(DWORD answer) {
  switch (answer) {
    case MCIERR_NO_AUDIO_OUTPUT: return Reason(FailureCause::NoSoundOutput);
    case MCIERR_INVALID_FILE: return Reason(FailureCause::CannotPlay, FailurePart::PlayerCannotRead);
    case MCIERR_FILE_NOT_FOUND: return Reason(FailureCause::CannotPlay, FailurePart::PlayerCannotOpen);
    case MCIERR_UNSUITABLE_OUTPUT: return Reason(FailureCause::CannotPlay, FailurePart::UnsuitableOutput);
    default: return Reason(FailureCause::CannotPlay, FailurePart::DeviceDidNotStart);
  }
}

// One command to the media device set at start-up. Without one, nothing opens: the play
// fails at its open as for a file no device can play.
DWORD SendToDevice(UINT deviceId, UINT command, DWORD flags, void* params) {
  const MediaCommandFunction device = MediaDevice();
  return device ? device(deviceId, command, flags, params) : MCIERR_NO_AUDIO_OUTPUT;
}
}  // namespace

CWorkRecord::CWorkRecord(CWorkItem* i, CCompressEngine* engine)
    : PercentDone(Started),
      IFile(nullptr),
      OFile(nullptr),
      WorkStep(StepFrames),
      WItem(i),
      OFileName(nullptr),
      PercentStep(0.0f),
      wDeviceID(0),
      Replace(OutputReplace::Never),
      DecompressWords(StepFrames >> DecompressStepShift),
      Engine(engine),
      phase(Phase::Start),
      engineHeld(false),
      deviceOpen(false) {
  if (!Engine && (WItem->Job & JobMaskCompressOrDecompress)) {
    OwnedEngine = std::make_unique<CCompressEngine>();
    Engine = OwnedEngine.get();
  }
  WItem->Status = StatusActive;
  // A sound without samples or channels has no step size; its first step fails.
  if (WItem->nSamples != 0 && WItem->Channels != 0)
    PercentStep = float(WorkStep / (static_cast<long double>(WItem->nSamples) / WItem->Channels) * Percent);
  switch (WItem->Job) {
    case JobCompress:
      // The file as the item read it, where it kept it open: neither opened nor parsed again.
      IFile = WItem->TakeKeptInput();
      if (!IFile) IFile = new Cwave(WItem->Item);
      OFileName = MakeOutputName(*IFile, CompressExtension);
      PercentStep /= CompressPassShare;
      break;
    case JobDecompress:
      IFile = WItem->TakeKeptInput();
      if (!IFile) IFile = new CCompressedSound(WItem->Item);
      OFileName = MakeOutputName(*IFile, DecompressExtension);
      PercentStep /= DecompressShare;
      break;
    default: break;
  }
  if (ErrorNumber != -1) failure = PendingFailure();
}

FailureReason CWorkRecord::Failure() const { return failure; }

// The general reason for each kind of job, which Work records after a step that signalled an
// error; the steps record their more exact reasons before that.
FailureReason CWorkRecord::JobFailure() const {
  switch (WItem->Job) {
    case JobCompress: return Reason(FailureCause::CoderFailed);
    case JobDecompress: return Reason(FailureCause::Damaged, FailurePart::Stream);
    case JobPlay: return Reason(FailureCause::CannotPlay, FailurePart::DeviceDidNotStart);
    default: return Reason(FailureCause::None);
  }
}

CWorkRecord::~CWorkRecord() {
  // A failure found by the constructor counts even while the phase is still Start. Everything else
  // that did not reach Done, including a job dropped halfway, counts as stopped.
  if (phase == Phase::Done)
    WItem->Status = StatusFinished;
  else if (phase == Phase::Failed || failure.cause != FailureCause::None)
    WItem->Status = StatusFailed;
  else
    WItem->Status = StatusStopped;
  // The engine first: the threads of a job in rounds may still be reading the input.
  if (engineHeld) Engine->ClearCompressMemory();
  delete IFile;
  if (OFile) {
    // The output of a job that did not complete: its headers are finished, then it is removed.
    OFile->Delete();
    delete OFile;
  }
  Output.Discard();
  if (deviceOpen) CloseDevice();
  FreeMemory(OFileName);
}

char CWorkRecord::Work() {
  if (phase == Phase::Failed || phase == Phase::Done || phase == Phase::Stopped || phase == Phase::Held)
    return 1;
  char end;
  if (phase == Phase::Flushing) {
    end = FlushStep();
  } else if (phase == Phase::Summing) {
    end = SumStep();
  } else {
    switch (WItem->Job) {
      case JobCompress: end = CompressStep(); break;
      case JobDecompress: end = DecompressStep(); break;
      case JobPlay: end = PlayStep(); break;
      default:
        SignalError(4, UnknownJobText);
        end = 1;
        break;
    }
  }
  if (ErrorNumber != -1) {
    RecordFailure(JobFailure());
    failure = PendingFailure();
    phase = Phase::Failed;
  }
  return end;
}

const char* CWorkRecord::HeldOutputName() const { return phase == Phase::Held ? Output.TempName() : nullptr; }

char CWorkRecord::TakeHeldOutput(CPendingOutput& into) {
  if (phase != Phase::Held) return 0;
  into.TakeFrom(Output);
  PercentDone = Complete;
  phase = Phase::Done;
  return 1;
}

char CWorkRecord::CommitHeldOutput() {
  if (phase != Phase::Held) return 0;
  Output.Commit();
  if (ErrorNumber != -1) {
    failure = PendingFailure();
    phase = Phase::Failed;
    return 0;
  }
  PercentDone = Complete;
  phase = Phase::Done;
  return 1;
}

// Called when the device reports the end of the play. Moving to PlayOver makes the next step close
// the device without waiting for the position to reach the end.
void CWorkRecord::PlayFinished() {
  if (deviceOpen && PercentDone != Complete) PercentDone = PlayOver;
}

void CWorkRecord::PlayFailed() {
  if (deviceOpen && PercentDone != Complete && phase == Phase::Playing) deviceFailed = true;
}

// Only marks the job; the destructor does the clearing up. A job stopped while flushing has its
// output discarded, because nothing has been committed yet.
void CWorkRecord::Stop() {
  if (phase != Phase::Done && phase != Phase::Failed) phase = Phase::Stopped;
}

char CWorkRecord::SoundHasSamples() {
  const CSampledSound* input = nullptr;
  if (WItem->Job == JobCompress) input = static_cast<Cwave*>(IFile);
  if (WItem->Job == JobDecompress) input = static_cast<CCompressedSound*>(IFile);
  // The item and the input opened here were read separately, so both are checked. A play has no
  // input object and relies on the item alone. PlayStep divides by nSamples, so a count of 0 must
  // not get past this.
  const bool empty = WItem->nSamples == 0 || WItem->Channels == 0 ||
                     (input && (input->nSamples == 0 || input->Channels == 0));
  if (empty) {
    SignalError(4, NoSamplesText);
    if (WItem->Job == JobCompress) RecordFailure(Reason(FailureCause::NoSamples));
    if (WItem->Job == JobDecompress) RecordFailure(Reason(FailureCause::Damaged, FailurePart::NoData));
    if (WItem->Job == JobPlay) RecordFailure(Reason(FailureCause::CannotPlay, FailurePart::Silent));
  }
  return empty ? 0 : 1;
}

char CWorkRecord::CompressStep() {
  Cwave* input = static_cast<Cwave*>(IFile);
  if (phase == Phase::Start) {
    // Only a readable PCM file of one channel with samples goes to the engine.
    if (!input->isWave || !input->isCorrectFormat()) {
      SignalError(4, NotSupportedText);
      RecordFailure(UnusableWaveReason(*input));
      return 0;
    }
    if (!SoundHasSamples()) return 0;
    Engine->SetSmallest(SmallestFiles());
    // The trailer's check is summed from the engine's own reads (the summing steps after the
    // last block read only what they missed).
    if (WriteTrailer && input->PacketSize() == 1) input->SampleSum.Start(input->nSamples);
    if (!Engine->SetupAnalysis(input, CompressionType, WorkStep)) {
      SignalError(4, NotSupportedText);
      RecordFailure(UnsupportedSound(input->Channels, input->Bits));
      return 0;
    }
    engineHeld = true;
    phase = Phase::Analysing;
  }
  if (phase == Phase::AnalysisDone) {
    if (!Engine->CompressSetup(WorkStep)) {
      SignalError(2, NotSupportedText);
      RecordFailure(Reason(FailureCause::CoderFailed));
      return 0;
    }
    // CompressSetup may report the sound beyond the engine's limits and still succeed.
    if (ErrorNumber != -1) return 0;
    if (ScratchOutput) Output.MarkScratch();
    if (!Output.Begin(OFileName, WItem->Item, Replace)) return 0;
    OFile = new CCompressedSound(Engine->GetMainHeader(), Output.TempName());
    phase = Phase::Coding;
  }
  if (ErrorNumber != -1) return 0;

  if (phase == Phase::Analysing) {
    if (Engine->Analyse()) {
      PercentDone = AnalysisComplete;
      phase = Phase::AnalysisDone;
    } else {
      const float share = Engine->RoundProgress();
      PercentDone =
          std::min(share >= 0 ? share * AnalysisComplete : PercentDone + PercentStep, AnalysisProgressLimit);
    }
    return 0;
  }

  const char end = Engine->Compress();
  AppendBlock();
  const float share = Engine->RoundProgress();
  PercentDone =
      std::min(share >= 0 ? AnalysisComplete * (1 + share) : PercentDone + PercentStep, CodingProgressLimit);
  if (end) {
    if (void* typeHeader = Engine->GetTypeHeader())
      static_cast<CCompressedSound*>(OFile)->setCHeader(typeHeader);
    else
      SignalError(2, NoTypeHeaderText);
    if (ErrorNumber != -1 || !WriteTrailer) return FinishCoding();
    Engine->ClearCompressMemory();
    engineHeld = false;
    if (!trailer.TakeOriginal(input->Descriptor, input->Length, input->dataStart, input->nSamples)) {
      SignalError(1, SumFailedText);
      RecordFailure(SystemReason(FailureCause::CannotRead, EIO));
      return FinishCoding();
    }
    summed = input->SampleSum.Summed();
    sampleCrc = input->SampleSum.Crc();
    phase = Phase::Summing;
    return SumStep();
  }
  return end;
}

char CWorkRecord::SumStep() {
  const Cwave* input = static_cast<Cwave*>(IFile);
  const int threads = std::max(1, Engine->GetThreads());
  const std::uint64_t piece =
      std::min<std::uint64_t>(input->nSamples - summed, SumStepBytes * unsigned(threads));
  std::uint32_t crc = 0;
  if (!FileRangeCrc(input->Descriptor, input->dataStart + summed, piece, threads, crc)) {
    SignalError(1, SumFailedText);
    RecordFailure(SystemReason(FailureCause::CannotRead, EIO));
    return FinishCoding();
  }
  sampleCrc = Crc32Combine(sampleCrc, crc, piece);
  summed += piece;
  if (summed < input->nSamples) return 0;
  trailer.SetSampleCrc(sampleCrc);
  static_cast<CCompressedSound*>(OFile)->AppendTrailer(trailer.Encode());
  trailerWritten = true;
  return FinishCoding();
}

void CWorkRecord::SamplesMismatch(FailurePart part) {
  SignalError(1, MismatchText);
  RecordFailure(Reason(FailureCause::Damaged, part));
}

bool CWorkRecord::CheckDecoded() {
  if (!checking) return true;
  if (summed != trailer.Samples || sampleCrc != trailer.SampleCrc) {
    SamplesMismatch(FailurePart::Samples);
    return false;
  }
  if (!restoring) return true;
  if (Stream)
    Stream->Finish(trailer.After);
  else
    static_cast<CRestoredWave*>(OFile)->Finish(trailer.After);
  if (ErrorNumber != -1) return false;
  // The whole file as written, against the original's check, before it is kept.
  const std::uint32_t header = Crc32(0, trailer.Header.data(), trailer.Header.size());
  const std::uint32_t after = Crc32(0, trailer.After.data(), trailer.After.size());
  if (Crc32Combine(Crc32Combine(header, sampleCrc, summed), after, trailer.After.size()) != trailer.FileCrc) {
    SamplesMismatch(FailurePart::Restored);
    return false;
  }
  return true;
}

char CWorkRecord::DecompressStep() {
  CCompressedSound* input = static_cast<CCompressedSound*>(IFile);
  if (phase == Phase::Start) {
    if (!input->isCompressedSound) {
      SignalError(4, NoDecompressText);
      RecordFailure(Reason(FailureCause::NotCompressedSound, FailurePart::NoSignature));
      return 0;
    }
    if (!SoundHasSamples()) return 0;
    // The progress of a step follows the words it takes.
    PercentStep *= float(DecompressWords) / float(StepFrames >> DecompressStepShift);
    if (!Engine->DeCompressSetup(input, DecompressWords)) {
      SignalError(4, NoDecompressText);
      RecordFailure(EngineTakes(input->Channels, input->Bits)
                        ? Reason(FailureCause::Damaged, FailurePart::Stream)
                        : UnsupportedSound(input->Channels, input->Bits));
      return 0;
    }
    engineHeld = true;
    if (ErrorNumber != -1) return 0;
    // With an intact trailer the samples are checked, and where it keeps a header that
    // describes them, the original file is written back; a damaged one is only a warning.
    switch (input->ReadTrailer(trailer)) {
      case TrailerState::None: break;
      case TrailerState::Intact: checking = true; break;
      case TrailerState::Misplaced:  // intact, so the data words before it are not
        SamplesMismatch(FailurePart::Samples);
        return 0;
      case TrailerState::Damaged:
        RecordWarningReason(Reason(FailureCause::DamagedCheck));
        warning(2, DamagedCheckText);
        break;
    }
    if (checking && trailer.Keep != SCsfTrailer::NotKept) {
      restoring = HeaderDescribesSamples(trailer, input->Rate, input->Bits);
      if (!restoring) {
        RecordWarningReason(Reason(FailureCause::UnfitHeader));
        warning(2, UnfitHeaderText);
      }
    }
    // A stream takes the file front to back: its header, whole, goes first.
    const Scompress_header* sound = Engine->GetMainHeader();
    if (StreamOutput != -1 && (restoring || (checking && trailer.Samples <= Cwave::MaxDataBytes))) {
      streamed = true;
      Stream = std::make_unique<CWaveStream>(
          StreamOutput,
          restoring ? trailer.Header
                    : CanonicalWaveHeader(sound->Channels, sound->Rate, sound->Bits, trailer.Samples));
      if (ErrorNumber != -1) return 0;
      Engine->SetSampleStream(StreamOutput);
      enginePlaces = Engine->WritesSamples();
      phase = Phase::Coding;
      return 0;
    }
    if (ScratchOutput) Output.MarkScratch();
    if (!Output.Begin(OFileName, WItem->Item, Replace)) return 0;
    if (restoring)
      OFile = new CRestoredWave(Output.TempName(), trailer.Header);
    else
      OFile = new Cwave(Engine->GetMainHeader(), Output.TempName());
    if (ErrorNumber != -1) return 0;
    // Where the job goes in rounds, the engine's threads write the samples at their places
    // as they are decoded, and this thread only checks them.
    const unsigned long long dataStart =
        restoring ? static_cast<CRestoredWave*>(OFile)->DataStart() : static_cast<Cwave*>(OFile)->dataStart;
    Engine->SetSampleFile(OFile->Descriptor, dataStart, !ScratchOutput);
    // Where the trailer gives the samples' count, the disk space for them is taken at once:
    // writing into space the file already has costs the file system far less than taking it a
    // page at a time. The size stays what is written; where the space cannot be had this way,
    // the writes take it as before.
    if (checking) {
      const int saved = errno;
      ::fallocate(OFile->Descriptor, FALLOC_FL_KEEP_SIZE, 0, off_t(dataStart + trailer.Samples));
      errno = saved;
    }
    enginePlaces = Engine->WritesSamples();
    phase = Phase::Coding;
  }
  if (ErrorNumber != -1) return 0;

  const char end = Engine->DeCompress();
  AppendBlock();
  const float share = Engine->RoundProgress();
  PercentDone =
      std::min(share >= 0 ? share * float(Percent) : PercentDone + PercentStep, CodingProgressLimit);
  if (ErrorNumber != -1) return FinishCoding();
  if (end) {
    CheckDecoded();
    return FinishCoding();
  }
  return end;
}

char CWorkRecord::FinishCoding() {
  Engine->ClearCompressMemory();
  engineHeld = false;
  if (Stream) {
    // What is gathered goes out only when the job succeeded; nothing of a stream is renamed.
    if (ErrorNumber == -1) Stream->Finish({});
    streamedBytes = Stream->Bytes();
    Stream.reset();
    if (ErrorNumber != -1) return 1;
    PercentDone = Complete;
    phase = Phase::Done;
    return 1;
  }
  delete OFile;  // finishes the headers and closes
  OFile = nullptr;
  if (ErrorNumber != -1) {
    Output.Discard();
    return 1;
  }
  phase = Phase::Flushing;
  return FlushStep();
}

char CWorkRecord::FlushStep() {
  if (HoldOutput && HoldUnflushed) {
    Output.StartSync();
    phase = Phase::Held;
    return 1;
  }
  if (!Output.FlushStep()) return 0;
  if (HoldOutput) {
    phase = Phase::Held;
    return 1;
  }
  Output.Commit();
  if (ErrorNumber == -1) {
    PercentDone = Complete;
    phase = Phase::Done;
  }
  return 1;
}

void CWorkRecord::AppendBlock() {
  const ushort size = Engine->GetCompressBlockSize();
  void* block = Engine->GetCompressBuffer();
  if (size == 0 || !block) return;
  if (WItem->Job == JobCompress) {
    CCompressedSound* out = static_cast<CCompressedSound*>(OFile);
    out->putSamples(out->Position, size, block);
    return;
  }
  if (checking) {
    // More samples than the check counts can never match it: the job ends here.
    if (size > trailer.Samples - summed) {
      SamplesMismatch(FailurePart::Samples);
      return;
    }
    sampleCrc = Crc32(sampleCrc, block, size);
  }
  summed += size;
  if (Stream) {
    enginePlaces ? Stream->PlacedSamples(size) : Stream->AppendSamples(block, size);
  } else if (restoring) {
    CRestoredWave* out = static_cast<CRestoredWave*>(OFile);
    enginePlaces ? out->PlacedSamples(size) : out->AppendSamples(block, size);
  } else {
    Cwave* out = static_cast<Cwave*>(OFile);
    enginePlaces ? out->PlacedSamples(out->Position, size) : out->putSamples(out->Position, size, block);
  }
}

char CWorkRecord::PlayStep() {
  if (phase == Phase::Start && !SoundHasSamples()) return 1;
  if (deviceFailed) {
    SignalError(3, OutputGoneText);
    RecordFailure(Reason(FailureCause::NoSoundOutput));
    return 1;
  }

  if (PercentDone == PlayOver) {
    PercentDone = Complete;
    CloseDevice();
  }
  if (PercentDone >= PlayEndReached && PercentDone != Complete) PercentDone = PlayOver;

  if (PercentDone == Started) {
    MCI_OPEN_PARMS open{};
    open.lpstrElementName = WItem->Item;
    if (const DWORD answer = SendToDevice(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &open)) {
      SignalError(3, OpenFailedText);
      RecordFailure(OpenRefusal(answer));
      return 1;
    }
    wDeviceID = ushort(open.wDeviceID);
    deviceOpen = true;
    phase = Phase::Playing;
    MCI_SET_PARMS set{};
    set.dwTimeFormat = MCI_FORMAT_SAMPLES;
    if (SendToDevice(wDeviceID, MCI_SET, MCI_SET_TIME_FORMAT, &set) != 0) {
      SignalError(3, SetFailedText);
      RecordFailure(Reason(FailureCause::CannotPlay, FailurePart::TimeFormat));
      return 1;
    }
    MCI_PLAY_PARMS play{};
    play.dwCallback = PlayNotifyWindow();
    SendToDevice(wDeviceID, MCI_PLAY, MCI_NOTIFY, &play);
  }

  if (PercentDone != Complete && PercentDone != Started && PercentDone != PlayOver) {
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_POSITION;
    SendToDevice(wDeviceID, MCI_STATUS, MCI_STATUS_ITEM, &status);
    const DWORD position = status.dwReturn;
    PlayPosition = position;
    if (position == 0) {
      // A play that has only just started stands at 0 too: only a device that is not
      // playing is a failure.
      MCI_STATUS_PARMS mode{};
      mode.dwItem = MCI_STATUS_MODE;
      if (SendToDevice(wDeviceID, MCI_STATUS, MCI_STATUS_ITEM, &mode) != 0 ||
          mode.dwReturn != MCI_MODE_PLAY) {
        SignalError(2, NotPlayingText);
        RecordFailure(Reason(FailureCause::Stopped));
      }
    }
    // Whole sounds only: 0 until the position reaches the end, then 100.
    PercentDone = position / WItem->nSamples ? PlayEndReached : Started;
  }

  const char end = PercentDone == Complete ? 1 : 0;
  if (PercentDone == Started) PercentDone = PlayRunning;
  if (end) phase = Phase::Done;
  return end;
}

// Clearing deviceOpen keeps the destructor from closing again and makes later PlayFinished and
// PlayFailed calls do nothing.
void CWorkRecord::CloseDevice() {
  MCI_GENERIC_PARMS generic{};
  SendToDevice(wDeviceID, MCI_STOP, MCI_WAIT, &generic);
  SendToDevice(wDeviceID, MCI_CLOSE, MCI_WAIT, &generic);
  deviceOpen = false;
}

}  // namespace quorel
