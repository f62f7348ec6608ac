// One translation: the passes in their fixed order.
#pragma once

namespace quilm {

// The passes of a translation, in their order.
enum class Pass { Lines, Statements, Literals, Operands, Labels, Code, Object };

struct TranslationInput {
  const char *source_text; // NUL-terminated
  const char *output_name;
};

// Runs the passes over the model up to and including `last`, each followed by
// its dump when `debug_level` asks for it; the model is left as they built it.
void Run_passes(const TranslationInput &input, Pass last, int debug_level);

// Reads the whole source file and translates it; reports an unreadable file.
void Translate_file(const char *source_name, const char *output_name);

// Runs every pass over the NUL-terminated source text and writes the object
// file; an error ends the translation inside the pass that finds it.
void Translate_text(const char *source_text, const char *output_name);

} // namespace quilm
