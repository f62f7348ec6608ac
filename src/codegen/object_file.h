// The object file of functional code.
#pragma once

#include <cstdint>

#include "codegen/codegen.h"
#include "front_end/model.h"

namespace quilm {

namespace platform {
struct FileIdentity;
}

// The bytes of the object file as Write_object_file lays them out: the
// signature, the global section (`area` may be null) and the count of
// functions; each function's record, its name included.
std::uint64_t Object_head_size(const GlobalArea *area);
// Inline: code generation sums it for every function, a million of them in a
// program of short functions.
inline std::uint64_t Function_record_size(const FuncDef &function) {
  const RecordSizes sizes = Function_sizes(function);
  return 4 + function.name.size() + 1 + 4 + sizes.pool + sizes.tail;
}

// Writes the signature, the global section and every function record. The
// file replaces one at that name only when it is complete; a file that cannot
// be written whole, or whose name leads to `source_file`, is reported.
void Write_object_file(const char *output_name, const platform::FileIdentity *source_file = nullptr);

} // namespace quilm
