// Any bytes: the reader accepts them or names an offset inside them; what it
// accepts, the listing and the disassembler handle without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "objfile/disassemble.h"
#include "objfile/listing.h"
#include "objfile/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  quilm::objfile::ObjectImage file;
  quilm::objfile::Problem problem;
  if (!quilm::objfile::Read_object_file(bytes, file, problem)) {
    if (problem.offset > size || problem.what.empty()) std::abort();
    return 0;
  }
  if (quilm::objfile::List_object_file(file, bytes).empty()) std::abort();
  std::string text;
  if (!quilm::objfile::Disassemble(file, text, problem) && problem.offset > size) std::abort();
  return 0;
}
