// CWorkRecord: one running job on one work item, carried out a small step at a time. The
// scheduler creates it when the job starts, calls Work once per pass until Work returns 1 or
// an error is pending, then destroys it.
//
// Three kinds of job, by the item's Job:
// - compress: the ".wav" input is analysed in one pass, then compressed in a second pass
//   into "<folder>/<name>.csf" beside it;
// - decompress: the compressed input is decompressed into "<folder>/<name>.wav" beside it
//   (the scheduler may replace OFileName right after construction, e.g. by TempFileName);
// - play: the item's file is played through the media device; the record waits for the end.
//
// Outputs (see pendingoutput.h): written under a temporary name beside the output and
// renamed over OFileName by the step that completes the job, after the headers are
// finished and the data flushed. The flushing is spread over steps of its own after the
// last block, a couple of megabytes each, so that no step waits long for the disk; a small
// output is flushed and renamed in the step of its last block. Until then an existing file of that name is
// left alone; a job that fails or is destroyed early leaves no file behind. After the completing step OFile
// is null and the output lies at OFileName. An input is only ever read. A file already at OFileName, or one
// that appears there while the job runs, is replaced only when Replace says so; otherwise the job fails on it
// and the file is kept.
//
// PercentDone shows progress and, through a few marker values, the phase:
//   all         0.0    created; no step has run
//   compress    (0, 50)   analysis pass;  50.0  analysis done, the next step sets up
//               compression and creates the output;  (50, 255)  compression pass
//   decompress  (0, 255)  decompression running
//   play        0.1 playing;  100.0 the end was reached;  200.0 play is over, the next step
//               stops and closes the device
//   all         255.0  complete; for compress and decompress the output is in place
// The compress job's phases are also kept apart from the value, so rounding in the sum of
// PercentStep can never start the compression early or twice.
#pragma once

#include "general/cdef.h"
#include "general/cobject.h"
#include "general/creason.h"
#include "jobs/pendingoutput.h"
#include "sound/csftrailer.h"

#include <memory>

namespace quorel {

class CCompressEngine;
class Cfile;
class CWaveStream;
class CWorkItem;

// PercentDone of every job once it is complete.
constexpr float PercentComplete = 255.0f;
// The PercentDone at which a compress or decompress job has done all its steps: progress is
// PercentDone out of this, and PercentComplete counts as all of it.
constexpr float PercentFull = 100.0f;

class CWorkRecord : public NonAbstractObject {
public:
  // Sets the item Active, opens its file as the input (not for play), names the output and
  // computes PercentStep. Errors of the file classes stay pending for the caller.
  // A compress or decompress job runs on `engine` when one is given (not owned; the caller
  // keeps it to this record until the record is destroyed), else on an engine of its own.
  explicit CWorkRecord(CWorkItem* i, CCompressEngine* engine = nullptr);
  // Ends the item: Finished when the job completed, Failed when it failed, else (stopped,
  // or abandoned at shutdown) Stopped. Closes the input; removes an output that is not
  // complete; releases the engine if this job still holds it; closes the media device if a
  // play left it open.
  ~CWorkRecord() override;
  CWorkRecord(const CWorkRecord&) = delete;
  CWorkRecord& operator=(const CWorkRecord&) = delete;

  // One step. 1 when the job is over with this step. A step that fails records an error
  // with SignalError and leaves it pending; whatever Work returned, the caller treats the
  // job as failed then. Steps after a failure do nothing and return 1.
  char Work();
  // The media device's end-of-play notice (MM_MCINOTIFY) arrived: the next step stops and
  // closes the device and ends the job. Ignored unless this record's device is open (so a
  // late notice of an earlier play cannot end a play that has not started). A caller that
  // wants to match the notice's device compares its lParam with wDeviceID.
  void PlayFinished();
  // The media device's notice that play ended early (MCI_NOTIFY_FAILURE: the sound output
  // went away): the next step fails the job with "no sound output". Ignored unless this
  // record's device is open and the job is not over.
  void PlayFailed();
  // The user stopped the job: from now on Work does nothing and returns 1, and destroying
  // the record ends the item Stopped (an unfinished output removed, the device closed).
  // Ignored once the job is over or has failed.
  void Stop();
  bool Stopped() const { return phase == Phase::Stopped; }
  // Why the job failed: the reason of the error its construction or a step left pending,
  // kept after that error has been cleared. Cause None while nothing has failed.
  FailureReason Failure() const;

  float PercentDone;
  Cfile* IFile;            // a Cwave (compress) or CCompressedSound (decompress); null for play
  Cfile* OFile;            // the output while it is being written; else null
  ushort WorkStep;         // sample frames per step: 2500
  CWorkItem* WItem;        // not owned
  char* OFileName;         // the output's final name (GetMemory); null for play
  float PercentStep;       // progress of one compress or decompress step
  ushort wDeviceID;        // the media device of a play, from its first step on; 0 before
  ulong PlayPosition = 0;  // a play's position as its last step read it, in sample frames
  // Whether the output may replace an existing file: Never unless the user asked (or the
  // output is a scratch file of the caller's own). Set before the first step.
  OutputReplace Replace;
  // Compress: whether the output gets a trailer after its data words (the samples' check and
  // the original file's other bytes). Set before the first step; the window always writes one.
  bool WriteTrailer = true;
  // Decompress: data words decoded per step, set before the first step. A quarter of WorkStep
  // keeps each step of the window's short; a caller with no window to keep answering may take
  // more words a step (fewer calls into the decoder), for the same output.
  ushort DecompressWords;

  // Compress, once complete: whether the trailer kept the original file's other bytes (false
  // without a trailer, or past its limit).
  bool KeptOriginal() const { return trailerWritten && trailer.Keep != SCsfTrailer::NotKept; }
  // Decompress, once complete: the samples matched the check the file carries.
  bool Checked() const { return checking && phase == Phase::Done; }
  // Decompress, once complete: the output is the original file, byte for byte.
  bool Restored() const { return restoring && phase == Phase::Done; }

  // Set before the first step: the job ends with its output complete and on the disk, still
  // under its temporary name (HeldOutputName), for the caller to check (csf's -V) before
  // CommitHeldOutput gives it its final name. A record destroyed before that removes it.
  bool HoldOutput = false;
  // Set before the first step, with HoldOutput: the output is held as soon as it is complete
  // and closed, its writeback only started, for the caller to make durable with others
  // (TakeHeldOutput, then CPendingOutput's group commit).
  bool HoldUnflushed = false;
  // Set before the first step: the output is scratch that the caller reads back and removes
  // (see CPendingOutput::MarkScratch): never handed to the disk's writeback nor synced.
  bool ScratchOutput = false;
  // Set before the first step, decompress: a stream (a pipe, standard output) that the WAVE
  // file goes into front to back as it is decoded, in place of a file, where its header can be
  // written before the samples: the file carries an intact trailer, which gives their count.
  // Otherwise the job writes OFileName as always. -1: no stream.
  int StreamOutput = -1;
  // Decompress, from the first step on: the output goes into StreamOutput, and these bytes went
  // there. A write that failed is the job's failure (CannotWrite, EPIPE when the reader went
  // away); what went out before stays out.
  bool Streamed() const { return streamed; }
  unsigned long long StreamedBytes() const { return streamedBytes; }
  // Hands the held output to `into` (which must hold none): the job is then done. 0 when the
  // job did not end holding its output.
  char TakeHeldOutput(CPendingOutput& into);
  // The held output's temporary name; null unless the job ended holding its output.
  const char* HeldOutputName() const;
  // Renames the held output over OFileName. 1 when it took its name; 0 with an error pending
  // (the output removed then).
  char CommitHeldOutput();
  // After the output took its final name: 0 when its folder was synced too, else the errno
  // of that sync (see CPendingOutput::FolderSynced).
  int OutputFolderSyncError() const { return Output.FolderSyncError(); }

private:
  enum class Phase : uchar {
    Start,         // no step has run
    Analysing,     // compress: the analysis pass is running
    AnalysisDone,  // compress: the next step sets up compression
    Coding,        // compress or decompress: the engine works block by block into OFile
    Summing,       // compress: each step sums a part of the input's samples for the trailer
    Flushing,      // compress or decompress: OFile is complete and closed; each step writes
                   // a part of it to the disk, the last one moves it over OFileName
    Playing,       // play: the device is open
    Held,          // compress or decompress with HoldOutput: the output is complete under its
                   // temporary name, waiting for CommitHeldOutput
    Done,          // complete
    Failed,        // a step failed; the record waits to be destroyed
    Stopped,       // the user stopped the job; the record waits to be destroyed
  };

  char CompressStep();
  char DecompressStep();
  char PlayStep();
  // Records error 4 and returns 0 when the item or the input holds no samples or no channels.
  char SoundHasSamples();
  // Appends the engine's last block to OFile.
  void AppendBlock();
  // After the engine's last block: releases the engine, then (with no error pending) finishes
  // and closes OFile and takes the first flushing step. 1 when that completed the job.
  char FinishCoding();
  // Writes the next part of the closed output to the disk; after the last part moves it over
  // OFileName and marks the job done (1).
  char FlushStep();
  void CloseDevice();
  // Compress: the next part of the input's samples into the trailer's check; after the last
  // part the trailer is appended to OFile and the coding finished.
  char SumStep();
  // Decompress, after the last block: the samples against the trailer's checks, and the rest
  // of a restored file. False with the error recorded when they do not match.
  bool CheckDecoded();
  // Records that the decoded samples do not match the file's check.
  void SamplesMismatch(FailurePart part);

  // What the failure of a step is when nothing more precise was recorded.
  FailureReason JobFailure() const;

  CCompressEngine* Engine;  // the engine of a compress or decompress job; else null
  std::unique_ptr<CCompressEngine> OwnedEngine;
  CPendingOutput Output;
  FailureReason failure;
  Phase phase;
  bool engineHeld;  // a setup succeeded and ClearCompressMemory has not run since
  bool deviceOpen;
  bool deviceFailed = false;  // the device's notice said play ended early
  // The trailer: written by a compress job, read by a decompress job.
  SCsfTrailer trailer;
  bool trailerWritten = false;
  bool checking = false;                // decompress: the samples are checked against the trailer
  bool restoring = false;               // decompress: OFile is a CRestoredWave
  bool enginePlaces = false;            // decompress: the engine's threads write the samples into OFile
  std::unique_ptr<CWaveStream> Stream;  // decompress into StreamOutput: the output being written
  bool streamed = false;
  unsigned long long streamedBytes = 0;
  std::uint64_t summed = 0;     // compress: samples summed; decompress: samples decoded
  std::uint32_t sampleCrc = 0;  // of those samples
};

}  // namespace quorel
