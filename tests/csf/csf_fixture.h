// Runs the real csf binary on files made in a fresh temporary folder, and reads what it
// wrote with an independent reader (sox).
//
// Layout of a test's folder:  work/  the files csf works on (its current directory)
//                             tmp/   csf's TMPDIR, where its private scratch folder goes
//                             run/   what csf printed (not in work/, so work/ holds only
//                                    the test's own files and csf's outputs)
#pragma once

#include "file_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorel {

using Bytes = std::vector<std::uint8_t>;

struct RunResult {
  int status = -1;  // the exit status; 128 + the signal for a process ended by one
  std::string out;
  std::string err;
};

// A sound the coder compresses: a slow wave with a little noise, fixed by `seed`.
Bytes TestSamples(size_t count, unsigned seed = 1);
// A canonical PCM WAVE file.
void WriteWave(const std::string& path, const Bytes& data, int channels = 1, int bits = 8, int rate = 8000);
// A WAVE file of `count` frames written in pieces, for files of millions of samples.
void WriteLongWave(const std::string& path, size_t count);
using testkit::ReadBytes;
using testkit::WriteBytes;
// The sample bytes of a sound file as sox reads them ("sox FILE -t raw -").
Bytes SoxSamples(const std::string& path);
// One value of "sox --i" (e.g. 'r' for the rate, 'c' channels, 'b' bits, 's' samples).
std::string SoxInfo(const std::string& path, char what);

class CsfTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A path in work/.
  std::string Path(const std::string& name) const;
  // Where a run's standard streams come from and go instead of the usual: `in`, a file that
  // standard input reads; `out`, a file or a terminal that takes standard output (the
  // result's `out` is empty then). Relative names are in work/.
  struct Redirect {
    std::string in, out;
  };
  // Runs csf in work/ with the given arguments and extra environment ("NAME=value").
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const Redirect& redirect = {});
  // Starts csf without waiting; Wait collects it.
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const Redirect& redirect = {});
  RunResult Wait(pid_t pid);

  // The names in work/ and in tmp/, sorted.
  std::vector<std::string> WorkFiles() const;
  std::vector<std::string> TempFiles() const;

  std::string root, work, temp, capture;
  // The descriptors a run may open (RLIMIT_NOFILE, both limits); 0: as the test has it.
  unsigned descriptorLimit = 0;

private:
  int runs = 0;
  std::string outName, errName;
};

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The full command line of the binary under test.
std::string CsfBinary();

}  // namespace quorel
