// The object file of functional code.
#pragma once

#include <cstdint>

namespace quilm {

namespace platform {
struct FileIdentity;
}

struct FuncDef;
struct GlobalArea;

// The bytes of the object file as Write_object_file lays them out: the
// signature, the global section (`area` may be null) and the count of
// functions; each function's record, its name included.
std::uint64_t Object_head_size(const GlobalArea *area);
std::uint64_t Function_record_size(const FuncDef &function);

// Writes the signature, the global section and every function record. The
// file replaces one at that name only when it is complete; a file that cannot
// be written whole, or whose name leads to `source_file`, is reported.
void Write_object_file(const char *output_name, const platform::FileIdentity *source_file = nullptr);

} // namespace quilm
