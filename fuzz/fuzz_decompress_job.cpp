// Any bytes as a ".csf" file, through its decompress job.
#include "harness.h"

namespace quorel {

int TestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzJobOn("input.csf", data, size);
  return 0;
}

}  // namespace quorel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorel::TestOneInput(data, size);
}
