// Shared by the regression tests: fresh folders, the regression files with their expected
// outcomes, fingerprints of files that must not change, and a runner of the real csf binary
// that measures time and memory and can limit the size of the files it writes.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace quorel {

using Bytes = std::vector<unsigned char>;

// A fresh folder under TMPDIR, removed with everything in it at destruction.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path; }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // A new folder inside this one.
  std::string Make(const std::string& name) const;

private:
  std::string path;
};

// The names in a folder, hidden ones too, sorted.
std::vector<std::string> Entries(const std::string& folder);
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

// A regression file of tests/regression/data and what it must give.
struct RegressionFile {
  std::string name;        // its file name; the extension chooses the job
  bool completes = false;  // the file is in fact valid: its job must complete
  std::string exposed;     // what it exposed, from outcomes.txt
};
// Every file listed in data/outcomes.txt, in its order.
std::vector<RegressionFile> RegressionFiles();
std::string RegressionPath(const std::string& name);
// The files in data/ other than outcomes.txt.
std::vector<std::string> RegressionDataNames();

// What must stay as it was: a file's bytes and modification time.
struct Fingerprint {
  bool exists = false;
  Bytes bytes;
  timespec modified{};
  bool operator==(const Fingerprint& other) const;
};
Fingerprint FingerprintOf(const std::string& path);

// The csf binary under test.
std::string CsfBinary();

struct CsfRun {
  int status = -1;  // exit status; 128 + the signal for a process ended by one
  std::string out, err;
  double seconds = 0;     // wall time from start to exit
  double cpuSeconds = 0;  // user and system time of the process
  long maxRssKb = 0;      // the process's peak resident memory
  bool timedOut = false;  // killed after the time limit
};

struct CsfLimits {
  double timeoutSeconds = 20;
  rlim_t fileSizeBytes = RLIM_INFINITY;  // RLIMIT_FSIZE: a larger write fails with EFBIG
};

// Runs csf with `args` in folder `cwd`, with TMPDIR=tmp, standard output and error captured.
CsfRun RunCsf(const std::string& cwd, const std::string& tmp, const std::vector<std::string>& args,
              const CsfLimits& limits = CsfLimits());
// The same without waiting; FinishCsf collects it (and kills it after the time limit).
struct StartedCsf {
  pid_t pid = -1;
  std::string outPath, errPath;
  timespec started{};
};
StartedCsf StartCsf(const std::string& cwd, const std::string& tmp, const std::vector<std::string>& args,
                    const CsfLimits& limits = CsfLimits());
CsfRun FinishCsf(const StartedCsf& started, double timeoutSeconds = 20);

// Waits until `found` holds for a name in `folder` (polling), at most `seconds`.
bool WaitForName(const std::string& folder, bool (*found)(const std::string& name), double seconds = 20);
// A temporary output of the jobs library: ".<final name>.<16 hex digits>.part".
bool IsTemporaryOutput(const std::string& name);

// An 8-bit mono PCM WAVE file of `frames` samples: a wave with seeded noise that the engine
// compresses (noise 0 gives a smooth sound, 128 white noise that hardly compresses).
Bytes MonoWave(size_t frames, unsigned seed = 1, int noise = 6);

}  // namespace quorel
