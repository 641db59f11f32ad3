#include "harness.h"

#include "jobcheck.h"

#include <cstdio>
#include <cstdlib>

namespace quorel {

namespace {
// Where the scratch folders go: run-fuzz points this at a folder of its own, which it removes
// after the run together with what a crashed harness left there.
const char ScratchBaseVariable[] = "QUOREL_FUZZ_SCRATCH";

ScratchFolder* Scratch = nullptr;
void RemoveScratch() {
  delete Scratch;
  Scratch = nullptr;
}

ScratchFolder& Folder() {
  if (!Scratch) {
    InstallCheckingErrorHooks();
    Scratch = new ScratchFolder(std::getenv(ScratchBaseVariable));
    std::atexit(RemoveScratch);  // libFuzzer ends a run with exit()
    if (Scratch->Path().empty()) {
      std::fprintf(stderr, "fuzz: no scratch folder\n");
      std::abort();
    }
  }
  return *Scratch;
}
}  // namespace

const std::string& FuzzFolder() { return Folder().Path(); }

std::string FuzzInputFile(const char* name, const std::uint8_t* data, std::size_t size) {
  ScratchFolder& folder = Folder();
  folder.Empty();
  const std::string input = folder / name;
  if (!WriteWholeFile(input, data, size)) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", input.c_str());
    std::abort();
  }
  return input;
}

void FuzzBrokenPromise(const char* name, const std::string& problem) {
  std::fprintf(stderr, "fuzz: %s: %s\n", name, problem.c_str());
  std::abort();
}

void FuzzJobOn(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string input = FuzzInputFile(name, data, size);
  const JobCheck check = RunJobChecked(input);
  if (!check.problems.empty()) {
    for (const std::string& problem : check.problems)
      std::fprintf(stderr, "fuzz: %s: %s\n", name, problem.c_str());
    std::abort();
  }
  Folder().Empty();
}

}  // namespace quorel
