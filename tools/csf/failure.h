// Why a file failed, in the words csf prints after "csf: FILE: ". The reasons are recorded
// by the lower layers where they know the cause (creason.h) and put into words by the jobs
// layer's table (failuretext.h); here are only the texts of what csf alone does (verifying,
// worker processes) and the shape of a line.
#pragma once

#include <string>

struct ShownMessage;

// "csf: <file>: <reason>\n"
std::string ErrorLine(const std::string& file, const std::string& reason);

// The input cannot be opened for reading at all; err is the errno of the attempt.
std::string ExplainOpenFailure(int err);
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
