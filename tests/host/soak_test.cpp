// Ten thousand translations in one process, valid and invalid, in both modes:
// every result is right and the memory held at the end is what it was after
// the first rounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "host/host_fixture.h"

#if defined(QUILM_SANITIZED)
#include <sanitizer/allocator_interface.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quilm_test {
namespace {

using namespace std::string_literals;

#if defined(QUILM_SANITIZED)
// The sanitizers' allocators hold freed blocks back (quarantine), so the
// resident size says little there; their count of live bytes says more.
constexpr int kRounds = 2'000;
constexpr std::size_t kGrowthLimit = 256 * 1024;
std::size_t Memory_held() { return __sanitizer_get_current_allocated_bytes(); }
#else
constexpr int kRounds = 10'000;
constexpr std::size_t kGrowthLimit = 4 * 1024 * 1024;
// The resident size from /proc/self/statm, in bytes.
std::size_t Memory_held() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * 4096;
}
#endif

// Beside the resident size, the bytes that the heap holds for live blocks,
// where the allocator tells (the sanitized count above is that already).
std::optional<std::size_t> Heap_in_use() {
#if defined(QUILM_SANITIZED)
  return std::nullopt;
#elif defined(__GLIBC__)
  return mallinfo2().uordblks;
#else
  return std::nullopt;
#endif
}

struct Case {
  std::string source;
  int result;
};

std::vector<Case> Cases() {
  std::string big = ".GLOBAL X, Y\rX 7\rY (a [b] \"c\")\r.ENDGLOB\r";
  for (int f = 0; f < 30; ++f) {
    const std::string n = std::to_string(f);
    big += ".DEFINE F" + n + " A\r.VAR L\r.TEXT\rV" + n + " \"text\"\rW" + n + " 2.5\r.CODE\r";
    for (int i = 0; i < 20; ++i) {
      std::string label = "P";
      label += std::to_string(f * 100 + i);
      big += label + ": PUSHC V" + n + "\rCALL G\rLOADAL A\rJZ " + label + "\r";
    }
    big += "RET\r";
  }
  big += ".END\r";
  return {
      {".DEFINE F\r.CODE\rRET\r.END\r", 0},
      {big, 0},
      {big + "trailing words behind the end are never read\r", 0},
      {".DEFINE F\r.CODE\rFOO\r.END\r", 1},
      {".DEFINE F\r.TEXT\rV (1 2\r.CODE\rPUSHC V\r.END\r", 1},
      {big.substr(0, big.size() - 9) + "JMP NOWHERE\r.END\r", 1},
      {".DEFINE F\r.CODE\rCALL "s + std::string(300, 'n') + "\rRET\r.END\r", 1},
      {"", 0},
  };
}

TEST(Soak, TenThousandTranslationsHoldNoMoreMemory) {
  Host &host = Host::Get();
  host.Attach(true);
  const std::vector<Case> cases = Cases();
  const std::filesystem::path missing = host.Scratch() / "missing.mnc";
  std::size_t warm = 0;
  std::optional<std::size_t> warm_heap;
  int wrong = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Case &c = cases[static_cast<std::size_t>(round) % cases.size()];
    const bool file_mode = round / static_cast<int>(cases.size()) % 2 == 1;
    const int level = round % 3;
    Translation t;
    int expected = c.result;
    if (round % 97 == 0) {
      t = host.File_at(missing, level); // no source at all
      expected = 1;
    } else {
      t = file_mode ? host.File(c.source, level) : host.Buffer(c.source, level);
    }
    if (t.result != expected || t.object.has_value() != (expected == 0)) {
      ADD_FAILURE() << "round " << round << ": result " << t.result;
      if (++wrong > 10) break;
    }
    if (round == kRounds / 10) {
      warm = Memory_held();
      warm_heap = Heap_in_use();
    }
  }
  const std::size_t held = Memory_held();
  EXPECT_LE(held, warm + kGrowthLimit) << "grew from " << warm << " to " << held << " bytes";
  // Live heap blocks: no more than the last translation's few leftovers.
  if (warm_heap) {
    EXPECT_LE(Heap_in_use().value_or(0), *warm_heap + 64 * 1024);
  }
  host.Detach();
}

} // namespace
} // namespace quilm_test
