// One translation: the passes in their fixed order.
#pragma once

namespace quilm {

// Reads the whole source file and translates it; reports an unreadable file.
void Translate_file(const char *source_name, const char *output_name);

// Runs every pass over the NUL-terminated source text and writes the object
// file; an error ends the translation inside the pass that finds it.
void Translate_text(const char *source_text, const char *output_name);

} // namespace quilm
