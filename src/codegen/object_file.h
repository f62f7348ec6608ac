// The object file of functional code.
#pragma once

namespace quilm {

namespace platform {
struct FileIdentity;
}

// Writes the signature, the global section and every function record. The
// file replaces one at that name only when it is complete; a file that cannot
// be written whole, or whose name leads to `source_file`, is reported.
void Write_object_file(const char *output_name, const platform::FileIdentity *source_file = nullptr);

} // namespace quilm
