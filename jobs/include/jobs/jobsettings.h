// Settings and display tables shared by the job layer, the program and the command-line tool:
// the job, status and type codes with their texts, the compression type of every compress job,
// the scratch file of a play, the media device a play job drives and where its end-of-play
// notice goes.
#pragma once

#include "general/cdef.h"
#include "media/handles.h"

namespace quorel {

// Job codes are single bits, so that items can be selected by a mask.
enum : uchar { JobCompress = 1, JobDecompress = 2, JobPlay = 4 };
constexpr uchar JobMaskCompressOrDecompress = JobCompress | JobDecompress;  // 3
constexpr uchar JobMaskPlay = JobPlay;                                      // 4

// Finished is a success only; a job that ended otherwise is Failed (it could not be done),
// Stopped (the user stopped it) or Skipped (the user declined to replace its output).
enum : uchar {
  StatusActive = 0,
  StatusFinished = 1,
  StatusWaiting = 2,
  StatusFailed = 3,
  StatusStopped = 4,
  StatusSkipped = 5,
};
// Whether an entry with this status has ended (neither waiting nor running).
constexpr bool StatusEnded(uchar status) { return status != StatusActive && status != StatusWaiting; }
enum : uchar { TypeWav = 0, TypeCsf = 1 };

constexpr int JobStrCount = 5;
constexpr int StatusStrCount = 6;
constexpr int TypeStrCount = 2;
extern const char* const JobStr[JobStrCount];        // indexed by the job code itself
extern const char* const StatusStr[StatusStrCount];  // indexed by the status code
extern const char* const TypeStr[TypeStrCount];      // indexed by the type code

// The compression type requested for every compress job.
extern const uchar CompressionType;

// Smallest files (csf --best, the window's "Smallest files"): every compress job started
// afterwards writes the coding with the fewest data words (its compression type may then
// be 0) and codes sounds too quiet for the default. Off by default: the default coding,
// byte for byte.
void SetSmallestFiles(bool on);
bool SmallestFiles();

// The scratch wave file into which a compressed file is decompressed before it is played.
// Its name is always "temp.wav"; where it lies is one setting, made once at start-up (the
// program points it at a private directory of its own). Until then it is "temp.wav" in the
// current directory.
extern const char* TempFileName;
constexpr const char TempFileBaseName[] = "temp.wav";
// TempFileName becomes folder + "/" + "temp.wav"; a null or empty folder restores the
// default. The folder is not created here.
void SetTempFileFolder(const char* folder);

// The target of the media device's end-of-play notice (MM_MCINOTIFY) for every play job.
// The program sets its main window, the command-line tool a bare message target; null
// (the default) asks for no notice, and the play job then ends by polling alone.
void SetPlayNotifyWindow(HWND window);
HWND PlayNotifyWindow();

// The media device every play job drives: a function with the device's command signature
// (device id, command, flags, parameter record; 0 on success, an error code otherwise). The
// jobs library does not link the device itself, so the tools that only compress and
// decompress stay free of the sound stack; the program and its players set the device at
// start-up. Null (the default) is a device that opens nothing: a play job then fails at its
// open, as with a file the device cannot open.
typedef DWORD (*MediaCommandFunction)(UINT deviceId, UINT command, DWORD flags, void* params);
void SetMediaDevice(MediaCommandFunction device);
MediaCommandFunction MediaDevice();

}  // namespace quorel
