// The coder fed arbitrary type headers and data words inside a sound ".csf" header (see
// csfstream.h), through the decompress job.
#include "csfstream.h"
#include "harness.h"

namespace quorel {

int TestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file = CsfFileFromStream(data, size);
  FuzzJobOn("input.csf", file.data(), file.size());
  return 0;
}

}  // namespace quorel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorel::TestOneInput(data, size);
}
