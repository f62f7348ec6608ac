// What a translator message says about the source: where it points (the one
// rule that every host with the source shares, decoded by tools/diagnostics),
// which fixed text it is and its English wording.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quilm_lsp {

// A 0-based editor line and column (a byte of the Windows-1251 line, which is
// one UTF-16 code unit) and the length of the range in bytes.
struct MessageLocation {
  int line = 0;
  int column = 0;
  int length = 0;
};

struct ReadMessage {
  std::optional<MessageLocation> location; // none for a message that names no line
  std::string code;                        // the fixed text's name ("MissingLabel"); empty when unknown
  std::string english;                     // the message in English; empty when unknown
};

// Reads `message` (Windows-1251, as the library emitted it) against the
// `source` it was about (Windows-1251, lines ended by CR or CR LF).
ReadMessage Read_message(std::string_view message, std::string_view source);

inline std::optional<MessageLocation> Locate_message(std::string_view message, std::string_view source) {
  return Read_message(message, source).location;
}

} // namespace quilm_lsp
