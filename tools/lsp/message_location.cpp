/*
 * Decodes a translator message, locates it in the source and shifts the shared rule's 1-based line
 * and column to the 0-based ones the server uses.
 */
#include "message_location.h"

#include "diagnostics/diagnostics.h"

namespace quilm_lsp {

ReadMessage Read_message(std::string_view message, std::string_view source) {
  namespace diag = quilm::diagnostics;
  const diag::DecodedMessage decoded = diag::Decode_message(message);
  const diag::Location where = diag::Locate(decoded, source);
  ReadMessage read;
  if (where.has_line) {
    // A line the source lacks has no column: its start.
    const int column = where.column > 0 ? where.column - 1 : 0;
    read.location = MessageLocation{where.line - 1, column, where.column > 0 ? where.length : 0};
  }
  // A message without a known text can still carry a location; its code and English stay empty.
  if (decoded.text != nullptr) {
    read.code = std::string(decoded.text->name);
    read.english = decoded.english;
  }
  return read;
}

} // namespace quilm_lsp
