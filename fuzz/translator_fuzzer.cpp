// Buffer mode on arbitrary bytes: the first byte chooses the debug level (0 to
// 2), the rest is the source text up to its first zero byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  quilm_fuzz::Harness &harness = quilm_fuzz::Harness::Get();
  harness.Reset();
  const int level = data[0] % 3;
  const std::string source(reinterpret_cast<const char *>(data + 1), size - 1);
  const int result = Compile_buffer_QUIL(source.c_str(), harness.Output().c_str(), level);
  harness.Check(result, level, false);
  return 0;
}
