// What every harness does with one input: the bytes become a file of the given name in a
// private folder, the file goes through its job (jobcheck.h), and a broken promise aborts
// the run with its description, so that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorel {

// Requires: name is a plain file name; its extension chooses the job.
void FuzzJobOn(const char* name, const std::uint8_t* data, std::size_t size);

// For harnesses of their own: the bytes as a new file `name` in the private folder, whose
// path is returned (the folder is emptied first). Aborts when the file cannot be written.
std::string FuzzInputFile(const char* name, const std::uint8_t* data, std::size_t size);
// The private folder of the harness's inputs.
const std::string& FuzzFolder();
// Reports a broken promise about the input and aborts, so that libFuzzer keeps it.
[[noreturn]] void FuzzBrokenPromise(const char* name, const std::string& problem);

}  // namespace quorel
