// Why a file failed, in the words csf prints after "csf: FILE: ". The reasons are recorded
// by the lower layers where they know the cause (creason.h) and put into words by the jobs
// layer's table (failuretext.h), as are the reasons of csf's own paths (streams, folders,
// directions, removing an input). Here are only the texts of what csf alone does (verifying,
// worker processes, its warnings about the outputs it made) and the shape of a line.
#pragma once

#include <string>

namespace quorel {

struct ShownMessage;

// "csf: <file>: <reason>\n", the name shown as PrintableName shows it.
std::string ErrorLine(const std::string& file, const std::string& reason);
// A file name as csf prints it: a byte that would act on a terminal rather than show (a
// control character, DEL, a C1 control, a byte that is not UTF-8) as a backslash escape
// (\n, \t, ... or \ooo in octal), and a backslash doubled, so that every name reads back
// unambiguously and none can move the cursor or retitle the window.
std::string PrintableName(const std::string& name);
// Loads what PrintableName needs (the UTF-8 locale, about 0.1 ms), so that the worker
// processes forked afterwards find it loaded instead of each loading it.
void LoadNameLocale();

// Flushes standard output and keeps the errno of the first write to it that failed.
void FlushStandardOutput();
// That errno, or 0 while every write to standard output has succeeded.
int StandardOutputProblem();

// The input cannot be opened for reading at all; err is the errno of the attempt.
std::string ExplainOpenFailure(int err);
// The input is not a regular file (mode: its st_mode): a folder, pipe, device or socket.
std::string ExplainNotRegular(unsigned mode);
// The "data" chunk's header declares more frames than the file holds; the rest is read.
std::string ClampedDataWarning(unsigned long declared, unsigned long held);
// The output exists and -f was not given.
std::string ExistsReason();
// The private scratch folder cannot be made (err: errno).
std::string NoScratchReason(int err);

// -V found that the new file does not decode to the input's samples.
std::string VerifyMismatchReason(const std::string& detail);
// A child process of -j ended without a report (status as waitpid gives it).
std::string LostWorkerReason(int status);
// A message that a lower layer showed to the user (a warning) while a file was worked on.
std::string WarningReason(const ShownMessage& message);

// The reasons of csf's own paths, in the words of the same table:
// The direction of a conversion asks for one kind of file and the input is of another,
// or neither; wantWave: a WAVE file was asked for. kind: a SoundKind of inputs.h.
std::string WrongKindReason(bool wantWave, int kind);
// A name with neither extension holds neither kind of sound file (kind: a SoundKind).
std::string UnknownKindReason(int kind);
// A folder of -r cannot be read (err: errno).
std::string FolderUnreadableReason(int err);
// Standard input cannot be copied into the scratch folder (err: errno).
std::string SpoolFailureReason(int err);
// A file or standard input cannot be read (err: errno).
std::string ExplainReadFailure(int err);
// Standard output cannot be written (err: errno).
std::string StandardOutputFailureReason(int err);
// Standard output is a terminal, and sound data is never written to one.
std::string TerminalOutputReason();
// --delete-input could not remove the input after its output was complete (err: errno).
std::string DeleteFailureReason(int err);
// --delete-input kept the input: its name no longer refers to the file that was read (another
// file was put there, or the file changed, while it was converted).
std::string InputReplacedReason();
// --delete-input kept the input: the output's folder could not be synced (err: errno), so its
// name might not survive a crash.
std::string FolderNotSyncedReason(int err);
// How messages name the copy of an output to standard output, in the scratch folder `folder`.
std::string ScratchCopyName(const std::string& folder);
// The output `output` of a file is one that this run writes for the earlier input `earlier`.
std::string SameOutputReason(const std::string& output, const std::string& earlier);

// csf's own warnings about an output it made: the compressed output is larger than its
// input, by `percent`; chunks of the input that the compressed file does not keep (their
// names, joined).
std::string LargerOutputWarning(long long percent);
std::string UnkeptChunksWarning(const std::string& names);

}  // namespace quorel
