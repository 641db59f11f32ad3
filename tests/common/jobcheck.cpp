/*
 * Runs one file through a work item and a work record, then compares the file, its folder and the
 * tracked memory with what was there before. RunJobChecked takes the snapshots, lets StepToEnd
 * drive the record, and hands a completed job to CheckRoundTrip or CheckDecompressedWave, which
 * both read sound back through WaveSamples. Errors travel in the global ErrorNumber, where -1
 * means none; it is reset between stages so that one stage's error is not taken for the next
 * one's. Failed checks gather as texts in JobCheck::problems and do not stop the later ones.
 */
#include "jobcheck.h"

#include "general/cerror.h"
#include "general/clist.h"
#include "general/cmemory.h"
#include "sound/cwave.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "jobs/jobsettings.h"
#include "jobs/pendingoutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quorel {

namespace {
// A job takes about one step per 1250 bytes of its file (2500 frames of a wave file in
// each of two passes, or 625 words of a compressed one), plus set-up steps. A job that takes
// many more has lost its way.
constexpr size_t StepsBase = 16;
// About five times the expected pace: a file of 12500 bytes needs some 10 steps and is allowed 16
// + 48 = 64.
constexpr size_t BytesPerStep = 256;
const char RoundTripName[] = "round-trip-check.wav";
// 12 bytes of RIFF header, 24 of "fmt " chunk and 8 of "data" chunk header.
constexpr ulong CanonicalWaveHeader = 44;

// Runs on for the whole process and is never reset; a job compares its value before and after.
int CloseRequests = 0;
void KeepMessage(const char*, const char*) {}
void CountCloseRequest() { ++CloseRequests; }

// "a/b.wav" gives "a"; a bare "b.wav" gives ".", so the result can still be opened as a folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct FileState {
  bool exists = false;
  off_t size = 0;
  timespec modified{};
  std::vector<unsigned char> bytes;
};
// A file that stat cannot find keeps the defaults: exists false, size 0, no bytes.
FileState StateOf(const std::string& path) {
  FileState state;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return state;
  state.exists = true;
  state.size = info.st_size;
  state.modified = info.st_mtim;
  state.bytes = ReadWholeFile(path);
  return state;
}

using ItemPtr = std::unique_ptr<CWorkItem, CWorkItemDeleter>;

// The scheduler's loop: ErrorNumber after creating the record and after each step.
// Returns true when the job completed; the error, if any, is cleared. endless: the job was
// still going after maxSteps steps.
bool StepToEnd(CWorkRecord& record, size_t maxSteps, int& steps, bool& endless) {
  steps = 0;
  endless = false;
  // An error already pending here comes from creating the record, so Work is not called and steps
  // stays 0.
  if (ErrorNumber != -1) {
    ErrorNumber = -1;
    return false;
  }
  while (size_t(steps) < maxSteps) {
    const char end = record.Work();
    ++steps;
    if (ErrorNumber != -1) {
      ErrorNumber = -1;
      return false;
    }
    // The end flag alone is not success: PercentDone must also have reached exactly 255.
    if (end) return record.PercentDone == 255.0f;
  }
  endless = true;
  return false;
}

// The samples of a PCM WAVE file as Cwave reads them; false when it cannot.
bool WaveSamples(const std::string& path, Scompress_header& format, std::vector<unsigned char>& samples) {
  Cwave wave(path.c_str());
  // The order matters: the format is examined only once the file has opened without an error and
  // is known to be a wave.
  const bool usable = ErrorNumber == -1 && wave.isWave && wave.isCorrectFormat();
  if (usable) {
    format.Channels = wave.Channels;
    format.Rate = wave.Rate;
    format.Bits = wave.Bits;
    format.nSamples = wave.nSamples;
    const ulong bytes = wave.nSamples * wave.PacketSize();
    // A wave without samples is valid: getSamples is not called, and the null pointer makes assign
    // leave an empty vector.
    const unsigned char* data =
        bytes ? static_cast<const unsigned char*>(wave.getSamples(0, wave.nSamples)) : nullptr;
    samples.assign(data, data ? data + bytes : data);
  }
  // Looked at a second time because fetching the samples can fail after the header was accepted.
  const bool ok = usable && ErrorNumber == -1;
  ErrorNumber = -1;
  return ok;
}

// A completed compression must give back exactly the input's samples.
void CheckRoundTrip(const std::string& input, const std::string& compressed, JobCheck& check) {
  // This file lies beside the input, so it must be gone again before RunJobChecked lists the
  // folder.
  const std::string decoded = FolderOf(input) + "/" + RoundTripName;
  ItemPtr item(new CWorkItem(compressed.c_str(), JobDecompress));
  if (ErrorNumber != -1) {
    ErrorNumber = -1;
    check.problems.push_back("the compressed output cannot be made a work item");
    return;
  }
  bool decompressed = false;
  {
    CWorkRecord record(item.get());
    // The name the record chose is released before it is replaced, so the decoded file goes to the
    // check's own name and no block loses its owner.
    FreeMemory(record.OFileName);
    record.OFileName = CopyString(decoded.c_str());
    int steps = 0;
    bool endless = false;
    // The limit follows the decoded length, not the compressed size: 100000 samples allow 16 + 781
    // + 1 = 798 steps. Running out of steps is reported like any other failure to decompress.
    decompressed =
        StepToEnd(record, StepsBase + size_t(item->nSamples) * 2 / BytesPerStep + 1, steps, endless);
  }
  // An error left by destroying the record would make WaveSamples refuse a good file.
  ErrorNumber = -1;
  if (!decompressed) {
    check.problems.push_back("the compressed output does not decompress");
  } else {
    // Only the first difference is reported; the samples are compared last, once format and count
    // agree.
    Scompress_header before{}, after{};
    std::vector<unsigned char> original, roundTrip;
    if (!WaveSamples(input, before, original))
      check.problems.push_back("the input cannot be read again");
    else if (!WaveSamples(decoded, after, roundTrip))
      check.problems.push_back("the decompressed output is not a readable WAVE file");
    else if (before.Channels != after.Channels || before.Rate != after.Rate || before.Bits != after.Bits)
      check.problems.push_back("the round trip changed the sound's format");
    else if (before.nSamples != after.nSamples)
      check.problems.push_back("the round trip changed the number of samples: " +
                               std::to_string(before.nSamples) + " -> " + std::to_string(after.nSamples));
    else if (original != roundTrip)
      check.problems.push_back("the round trip changed the samples");
  }
  ::unlink(decoded.c_str());
}

// A completed decompression must be a readable mono PCM WAVE file of the length it says.
void CheckDecompressedWave(const std::string& output, const CWorkItem& item, JobCheck& check) {
  // The length is counted at one byte per sample with no pad byte: 1001 samples make a file of
  // 1045 bytes.
  Scompress_header format{};
  std::vector<unsigned char> samples;
  struct stat info;
  if (!WaveSamples(output, format, samples))
    check.problems.push_back("the decompressed output is not a readable WAVE file");
  else if (format.Channels != 1 || format.Rate != item.Rate || format.Bits != item.Bits)
    check.problems.push_back("the decompressed output does not have the compressed file's format");
  else if (::stat(output.c_str(), &info) != 0 || ulong(info.st_size) != CanonicalWaveHeader + format.nSamples)
    check.problems.push_back("the decompressed output's length does not match its header");
}
}  // namespace

int TrackedBlocks() {
  // The list may not exist yet, which counts as no blocks. With 7 items and an originator kept,
  // the result is 6, so a job that merely reported an error does not look like a leak.
  const int all = AllocatedMemoryList ? AllocatedMemoryList->nItems : 0;
  return all - (ErrorOriginator ? 1 : 0);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    ::closedir(dir);
  }
  // readdir gives no particular order; sorting lets the caller compare lists with ==.
  std::sort(names.begin(), names.end());
  return names;
}

void InstallCheckingErrorHooks() { SetErrorHooks({KeepMessage, CountCloseRequest}); }

JobCheck RunJobChecked(const std::string& input, unsigned char job) {
  JobCheck check;
  const std::string folder = FolderOf(input);
  const FileState before = StateOf(input);
  // Counted before the item is made, so whatever the item or record fails to release shows up as a
  // difference.
  const int blocksBefore = TrackedBlocks();
  const int closeRequestsBefore = CloseRequests;
  const size_t maxSteps = StepsBase + size_t(before.size) / BytesPerStep;

  ErrorNumber = -1;
  ItemPtr item(new CWorkItem(input.c_str(), job));
  check.itemMade = ErrorNumber == -1;
  ErrorNumber = -1;
  if (check.itemMade) {
    // Taken from the item, not from the argument, which may be 0 and then says nothing about which
    // check applies.
    const uchar itemJob = item->Job;
    {
      CWorkRecord record(item.get());
      bool endless = false;
      check.completed = StepToEnd(record, maxSteps, check.steps, endless);
      // Copied while the record still exists, since the name belongs to it.
      if (check.completed) check.output = record.OFileName ? record.OFileName : "";
      if (endless)
        check.problems.push_back("the job did not end within " + std::to_string(maxSteps) + " steps");
    }
    ErrorNumber = -1;  // what destroying a failed record reported
    if (item->Status != (check.completed ? StatusFinished : StatusFailed))
      check.problems.push_back(check.completed ? "the item is not finished" : "the item is not failed");
    if (check.completed && itemJob == JobCompress) CheckRoundTrip(input, check.output, check);
    if (check.completed && itemJob == JobDecompress) CheckDecompressedWave(check.output, *item, check);
  }
  // The item must be gone before the blocks are counted, or its own memory would be reported.
  item.reset();
  ErrorNumber = -1;

  // Taken after the round trip, so that reading the input again is covered too.
  const FileState after = StateOf(input);
  if (!after.exists || after.bytes != before.bytes) check.problems.push_back("the input's bytes changed");
  if (after.modified.tv_sec != before.modified.tv_sec || after.modified.tv_nsec != before.modified.tv_nsec)
    check.problems.push_back("the input's modification time changed");

  // Both lists are sorted, so an extra entry and a missing output are caught by one comparison.
  // For "a.wav" compressed to "a.csf" the folder must hold exactly "a.csf" and "a.wav".
  std::vector<std::string> expected = {NameOf(input)};
  if (check.completed) expected.push_back(NameOf(check.output));
  std::sort(expected.begin(), expected.end());
  const std::vector<std::string> present = FolderEntries(folder);
  if (present != expected) {
    std::string names;
    for (const std::string& name : present) names += " " + name;
    check.problems.push_back("the folder holds other files than the input and its output:" + names);
  }
  if (PendingOutputCount() != 0) check.problems.push_back("a temporary output is still listed");
  if (TrackedBlocks() != blocksBefore)
    check.problems.push_back("tracked memory blocks: " + std::to_string(blocksBefore) + " before the job, " +
                             std::to_string(TrackedBlocks()) + " after");
  if (CloseRequests != closeRequestsBefore) check.problems.push_back("the file made the program close");
  return check;
}

ScratchFolder::ScratchFolder(const char* under) {
  struct stat info;
  std::string base;
  if (under && *under)
    base = under;
  else if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && ::access("/dev/shm", W_OK) == 0)
    base = "/dev/shm";
  else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
    base = tmp;
  else
    base = "/tmp";
  std::string pattern = base + "/quorel-fuzz-XXXXXX";
  // mkdtemp fills in the X's in place. If it fails, path stays empty, which the destructor takes
  // as nothing to remove.
  if (::mkdtemp(pattern.data())) path = pattern;
}

ScratchFolder::~ScratchFolder() {
  if (path.empty()) return;
  // rmdir refuses a folder that still has entries, so they go first.
  Empty();
  ::rmdir(path.c_str());
}

void ScratchFolder::Empty() const {
  for (const std::string& name : FolderEntries(path)) ::unlink((path + "/" + name).c_str());
}

bool WriteWholeFile(const std::string& path, const unsigned char* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd == -1) return false;
  size_t done = 0;
  // write may take fewer bytes than asked; the loop goes on from where it stopped and gives up on
  // an error or on no progress.
  while (done < size) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote <= 0) break;
    done += size_t(wrote);
  }
  // close stands first so that it runs after a short write too; the other way round, the
  // descriptor would stay open.
  return ::close(fd) == 0 && done == size;
}

// A file that cannot be opened gives the same empty result as an empty file, and a read error
// midway gives the bytes read so far.
std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return bytes;
  unsigned char chunk[65536];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  ::close(fd);
  return bytes;
}

}  // namespace quorel
