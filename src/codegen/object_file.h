// The object file of functional code.
#pragma once

namespace quilm {

// Writes the signature, the global section and every function record; a file
// that cannot be written whole is reported, and a partial regular file removed.
void Write_object_file(const char *output_name);

} // namespace quilm
