// A few bytes that stand for a long sound (longsound.h), as a ".wav" file through its
// compress job: the job must complete and give back the very samples, or fail cleanly.
#include "harness.h"
#include "longsound.h"

namespace quorel {

int TestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file = LongSoundFromDescription(data, size);
  FuzzJobOn("input.wav", file.data(), file.size());
  return 0;
}

}  // namespace quorel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorel::TestOneInput(data, size);
}
