// One translation: the passes in their fixed order.
#pragma once

namespace quilm {

namespace platform {
struct FileIdentity;
}

// Reads the whole source file and translates it; reports an unreadable file.
void Translate_file(const char *source_name, const char *output_name);

// Runs every pass over the NUL-terminated source text and writes the object
// file; an error ends the translation inside the pass that finds it. The
// object file is never written over `source_file`, the file the text came from.
void Translate_text(const char *source_text, const char *output_name,
                    const platform::FileIdentity *source_file = nullptr);

} // namespace quilm
