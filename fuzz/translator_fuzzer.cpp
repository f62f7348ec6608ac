// Buffer mode on arbitrary bytes: the first byte chooses the debug level (0 to
// 2), the rest is the source text up to its first zero byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  quilm_fuzz::Harness &harness = quilm_fuzz::Harness::Get();
  harness.Reset();
  const int level = data[0] % 3;
  // A block of exactly the text and its NUL, so that any read past the NUL
  // lands outside it (a short std::string would keep it in its own buffer).
  const auto source = std::make_unique<char[]>(size);
  std::memcpy(source.get(), data + 1, size - 1);
  source[size - 1] = '\0';
  const int result = Compile_buffer_QUIL(source.get(), harness.Output().c_str(), level);
  harness.Check(result, level, false);
  return 0;
}
