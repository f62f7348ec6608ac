// One translation: the passes in their fixed order.
#pragma once

namespace quilm {

namespace platform {
struct FileIdentity;
}

// The passes of a translation, in their order.
enum class Pass { Lines, Statements, Literals, Operands, Labels, Code, Object };

struct TranslationInput {
  const char *source_text; // NUL-terminated
  const char *output_name;
  // The file the text came from, which the object file must never replace.
  const platform::FileIdentity *source_file = nullptr;
};

// Runs the passes over the model up to and including `last`, each followed by
// its dump when `debug_level` asks for it; the model is left as they built it.
void Run_passes(const TranslationInput &input, Pass last, int debug_level);

// Reads the whole source file and translates it; reports an unreadable file.
void Translate_file(const char *source_name, const char *output_name);

// Runs every pass over the NUL-terminated source text and writes the object
// file; an error ends the translation inside the pass that finds it. The
// object file is never written over `source_file`, the file the text came from.
void Translate_text(const char *source_text, const char *output_name,
                    const platform::FileIdentity *source_file = nullptr);

// Runs the passes up to code generation over the NUL-terminated source text,
// without dumps and without writing, under the guard of the exports. Returns
// true when the program translates. Either way the model is left as the
// passes built it (complete, or up to the error) for the caller to read and
// then empty; the error's message has gone to the registered sink.
bool Analyse_text(const char *source_text) noexcept;

} // namespace quilm
