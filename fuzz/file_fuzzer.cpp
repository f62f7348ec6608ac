// File mode at debug level 4 (every dump) on arbitrary bytes: the whole input
// is the source file, zero bytes included, read on the library's worker.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "fuzz_checks.h"

namespace {

std::atomic<bool> returned{false};

// Registered as the idle hook: it must never run once the export returned.
void Idle() {
  if (returned.load()) quilm_fuzz::Violation("idle hook called after the call returned");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  quilm_fuzz::Harness &harness = quilm_fuzz::Harness::Get();
  harness.Reset();
  {
    std::ofstream source(harness.Source(), std::ios::binary | std::ios::trunc);
    source.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!source) quilm_fuzz::Violation("cannot write the source file");
  }
  Set_Func_Interface(QUILM_IDLE_HOOK, reinterpret_cast<QuilmCallback>(&Idle));
  returned = false;
  const int result = Compile_file_QUIL(harness.Source().c_str(), harness.Output().c_str(), 4);
  returned = true;
  harness.Check(result, 4, true);
  return 0;
}
