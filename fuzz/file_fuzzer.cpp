// File mode at debug level 4 (every dump) on arbitrary bytes: the whole input
// is the source file, zero bytes included, read on the library's worker. The
// same text in buffer mode at level 0 must end the same way: the dumps and
// the worker change nothing in the outcome.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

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
  const quilm_fuzz::Outcome file = harness.Check(result, 4, true);

  // The buffer holds the text up to its first zero byte, as the file's reader does.
  const std::string text(reinterpret_cast<const char *>(data), size);
  harness.Reset();
  const quilm_fuzz::Outcome buffer =
      harness.Check(Compile_buffer_QUIL(text.c_str(), harness.Output().c_str(), 0), 0, false);
  if (buffer.result != file.result) quilm_fuzz::Violation("file and buffer mode differ in result");
  if (buffer.object != file.object)
    quilm_fuzz::Violation("file and buffer mode wrote different object files");
  if (file.result == 1 && buffer.own.back() != file.own.back())
    quilm_fuzz::Violation("file and buffer mode report different errors", file.own.back());
  return 0;
}
