// Why a file failed, in the words csf prints after "csf: FILE: ". The reasons are read
// from what can be checked: the pending error's code and originator (recorded by the
// lower layers, never shown as such), the work item's attributes, and the file itself.
// All texts are in failure.cpp, in one place, so that their wording stays consistent.
#pragma once

#include <string>

class CWorkItem;

// "csf: <file>: <reason>\n"
std::string ErrorLine(const std::string& file, const std::string& reason);

// The input cannot be opened for reading at all; err is the errno of the attempt.
std::string ExplainOpenFailure(int err);
// The input is not a regular file (mode: its st_mode): a folder, pipe, device or socket.
std::string ExplainNotRegular(unsigned mode);

// Making the work item for `path` left an error pending.
std::string ExplainItemFailure(const std::string& path, const CWorkItem& item);

// A compress or decompress job on `item` left an error pending. outputName is how to name
// the output in a message; savedErrno the errno right after the failing step.
std::string ExplainJobFailure(const CWorkItem& item, const std::string& outputName, int savedErrno);

// A play job left an error pending. openError is what the media device answers to an
// open of the played file now (0 if it opens).
std::string ExplainPlayFailure(unsigned long openError);

// The WAVE file holds more samples than a WAVE file can describe (or than 4 GiB reach).
std::string TooLargeReason();
// The "data" chunk's header declares more frames than the file holds; the rest is read.
std::string ClampedDataWarning(unsigned long declared, unsigned long held);
// The output exists and -f was not given.
std::string ExistsReason();
// -V found that the new file does not decode to the input's samples.
std::string VerifyMismatchReason(const std::string& detail);
// The private scratch folder cannot be made (err: errno).
std::string NoScratchReason(int err);
// A child process of -j ended without a report (status as waitpid gives it).
std::string LostWorkerReason(int status);
// A message that a lower layer shows to the user (a warning) while `file` is worked on.
std::string WarningReason(const std::string& text);
// Why a ".wav" file that is a RIFF WAVE file holds no PCM sound the engine can read.
std::string ExplainUnusableWave(const std::string& path);
