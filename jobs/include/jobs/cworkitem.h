// CWorkItem: one entry of the work list — a sound file, the job to be done with it, and the
// state of that job. Making an item opens the file once (read-only) to classify it and read
// its attributes, then closes it: an item holds no open file, unless it is made to keep it
// for its job (KeptInput).
#pragma once

#include "general/cdef.h"
#include "general/creason.h"
#include "sound/csampledsound.h"
#include "jobs/jobsettings.h"

#include <string>

namespace quorel {

class Cfile;
class Cwave;

// Why a WAVE file holds no sound the engine can read (its isCorrectFormat() is 0).
FailureReason UnusableWaveReason(Cwave& wave);

class CWorkItem : public CSampledSound {
public:
  // fn: the file name, kept as given (its case too: the item's files are opened by it).
  // j: JobPlay asks for play; any other value lets the file's type choose compress (a
  // ".wav" file, in any case) or decompress (any other extension, which must then be a
  // compressed sound file). Always completes; a failure is recorded with SignalError, and a
  // caller that then finds ErrorNumber set destroys the item and clears the error.
  // type: TypeByName lets the extension decide as above; TypeWav or TypeCsf takes the file
  // as that kind whatever its name (the command-line tool decides by the file's signature).
  static constexpr int TypeByName = -1;
  // keepInput: an item made for a job that starts at once (the command-line tool's) keeps the
  // file it read open in KeptInput, so that the job reads it without opening and parsing it
  // again.
  CWorkItem(const char* fn, uchar j, int type = TypeByName, bool keepInput = false);
  ~CWorkItem();  // not virtual: items are destroyed through this type
  CWorkItem(const CWorkItem&) = delete;
  CWorkItem& operator=(const CWorkItem&) = delete;

  // 1 when i is an item of the same file name (exactly, case included) and the same job;
  // status, type and display name play no part. 0 for null.
  char IsEqual(const CWorkItem* i) const;

  // Of the sound part only Channels, Rate, nSamples and Bits are used: copied from the file.
  // nSamples counts frames for a wave file, 2-byte data words for a compressed file.
  uchar Job;           // JobCompress, JobDecompress or JobPlay
  uchar Status;        // StatusWaiting after construction; work records move it on
  char* Name;          // the file name without its folder; null after a failure
  uchar Type;          // TypeWav or TypeCsf, from the extension unless given
  flag Selected;       // set and cleared by the user interface only
  uchar CType;         // the compression type of a compressed file; 255 for a wave file
  float Compression;   // the ratio stored in a compressed file; 0.0 for a wave file
  ushort SymbolN = 0;  // the symbol parameter N of a compressed file of type 1; else 0
  char* Item;          // the full name as given: the item's identity
  // A WAVE file whose sound the engine cannot read: why (cause None for any other item).
  FailureReason Unusable;
  // A wave file's frames as its "data" chunk's header declares them: more than nSamples when
  // the file ends before its data does. 0 for a compressed file.
  ulong DeclaredSamples = 0;
  // With keepInput, after a construction without error: the file as it was read, open (a
  // Cwave for a wave file, a CCompressedSound for a compressed one). The work record of its
  // compress or decompress job takes it (TakeKeptInput); else the item closes it.
  Cfile* TakeKeptInput();
  // Why the job did not finish (failed, stopped or skipped), as the user is told it; empty
  // while it waits or runs and after a success.
  std::string Why;

private:
  Cfile* KeptInput = nullptr;
};

// Destroys a work item (items are destroyed through their own type: their destructor is not
// virtual). Null does nothing.
void DestroyWorkItem(CWorkItem* item);
// For an owner that holds an item in a std::unique_ptr.
struct CWorkItemDeleter {
  void operator()(CWorkItem* item) const { DestroyWorkItem(item); }
};

}  // namespace quorel
