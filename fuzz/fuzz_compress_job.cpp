// Any bytes as a ".wav" file, through its compress job.
#include "harness.h"

namespace quorel {

int TestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzJobOn("input.wav", data, size);
  return 0;
}

}  // namespace quorel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorel::TestOneInput(data, size);
}
