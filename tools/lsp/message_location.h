// Where a translator message points in the source: the one rule that every
// host with the source uses to turn "в строке N", "позиция P" and a quoted
// word into an editor location.
#pragma once

#include <optional>
#include <string_view>

namespace quilm_lsp {

// A 0-based editor line and column (a byte of the Windows-1251 line, which is
// one UTF-16 code unit) and the length of the range in bytes.
struct MessageLocation {
  int line = 0;
  int column = 0;
  int length = 0;
};

// Decodes `message` (Windows-1251, as the library emitted it) against the
// `source` it was about (Windows-1251, lines ended by CR or CR LF). No value
// for a message that names no line.
std::optional<MessageLocation> Locate_message(std::string_view message, std::string_view source);

} // namespace quilm_lsp
