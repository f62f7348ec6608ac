// The server's one place for encodings: documents arrive as UTF-8 with any
// line ends, the translator reads Windows-1251 ended by carriage returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilm_lsp {

// A document converted for the translator. Every character becomes as many
// Windows-1251 bytes as it has UTF-16 code units (one for every character the
// code page has), so a byte's index in a line is the protocol's column.
struct SourceText {
  std::string bytes;                // Windows-1251, lone line feeds made CR LF
  std::vector<std::string> lines;   // each editor line's bytes, without its end
  std::vector<int> unmappable_line; // where a character had no Windows-1251 byte
  std::vector<int> unmappable_column;
};

// Converts a UTF-8 document; a character without a Windows-1251 byte becomes
// '?' (two of them for a character outside the Basic Multilingual Plane) and
// an invalid byte becomes one '?'. A NUL is kept: the translator's text ends
// there, as it does for a file holding one.
SourceText Convert_document(std::string_view utf8);

// Windows-1251 bytes as UTF-8.
std::string To_utf8(std::string_view cp1251);

// Splits Windows-1251 text into editor lines: a line ends at CR, CR LF or LF.
std::vector<std::string> Split_editor_lines(std::string_view bytes);

} // namespace quilm_lsp
