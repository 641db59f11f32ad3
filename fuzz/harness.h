// What every harness does with one input: the bytes become a file of the given name in a
// private folder, the file goes through its job (jobcheck.h), and a broken promise aborts
// the run with its description, so that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>

// Requires: name is a plain file name; its extension chooses the job.
void FuzzJobOn(const char* name, const std::uint8_t* data, std::size_t size);
