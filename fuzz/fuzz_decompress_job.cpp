// Any bytes as a ".csf" file, through its decompress job.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzJobOn("input.csf", data, size);
  return 0;
}
