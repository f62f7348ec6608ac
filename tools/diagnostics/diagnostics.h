// Reading the translator's messages as a host that has the source does.
//
// Decode_message tells which fixed text a received message is (by matching it
// against every format of the library's text table) and picks out its values.
// Locate turns a message into an editor location in the source: line and
// column counted from 1, and the length of the range at fault.
//
// The located-diagnostic rule. This is its one statement: the command, the
// Python package (bindings/python/quilm/locate.py) and the language server
// follow it alike, and tests/fixtures/locate_cases.json is the table of cases
// that each of them is tested on.
//
// - Reading the message. Its location clause is taken only where it ends the
//   message: " в строке N \n" gives the line N (counted from 0), " в строке N
//   позиция P\n" the line and the position P. A message with neither ending
//   names no line: a text cut at the library's 199 bytes inside its clause,
//   one of the two whole-file texts, and the texts that name no line. A
//   message of 199 bytes may have been cut inside its position, so its
//   position is not used (it is located as a word). The word is taken from
//   the text before the clause (the whole message when there is none): it
//   opens at the first '|' or '\'', whichever comes first, and runs to the
//   last occurrence of that same byte, which closes it; so a word may hold
//   either byte and even the words of a clause. A text not in the table is
//   read the same way.
// - Editor lines end at a carriage return (CR, optionally followed by LF); a
//   line feed anywhere else belongs to the line's text. The library's line N
//   is editor line N+1, its text the bytes after the previous line end up to
//   this CR. The source ends at its first zero byte, and the bytes after its
//   last CR form no line: a line the source lacks is named with no column.
// - The library stores a line without its leading blanks and line feeds; b
//   is their count, the stored text the rest.
// - A position P and a word W: the word starts at stored index P-1-len(W), so
//   column = b + P-1-len(W) + 1, range len(W).
// - A position and no word (two labels): column = b + P (the colon), range 1.
// - A word and no position: the first whole-word occurrence of W in the stored
//   text (bounded by its ends or a blank, comma, colon or tab), else the first
//   plain occurrence, ASCII letters compared without case in both (the word
//   of a mnemonic or directive is folded); column = b + index + 1, range
//   len(W). With no occurrence, column b+1 and range 0.
// - A line alone: column b+1, range the stored text's length.
// - No line: no location.
// - Columns count bytes (a tab is one column; only the caret line that the
//   command prints expands tabs). The column is clamped to 1 ..
//   len(editor line)+1, then the range is cut where the line ends: its
//   length is at most len(editor line)+1 - column.
//
// Everything here works on Windows-1251 bytes and keeps no state; the views in
// the results point into the arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "messages/texts.h"

namespace quilm::diagnostics {

struct DecodedMessage {
  const TextInfo *text = nullptr;       // the fixed text it is; null when none matches
  std::vector<std::string_view> values; // each conversion's bytes as printed, into the message
  int line = -1;                        // "в строке %d", from 0; -1 when absent
  int position = -1;                    // "позиция %d"; -1 when absent or not to be trusted
  bool has_word = false;
  std::string_view word; // the quoted word, when has_word (all three by the rule above)
  std::string english;   // the message in English (values as received); empty when unknown
};

// Which text `message` is, and its values. Formats are matched whole, so a
// message cut at the library's 199 bytes is mostly unknown (text stays null);
// its line, position and word are read by the rule above either way.
DecodedMessage Decode_message(std::string_view message);

struct Location {
  bool has_line = false;
  int line = 0;               // editor line, from 1
  int column = 0;             // from 1, in bytes; 0 when the source lacks the line (no column)
  int length = 0;             // bytes of the range at fault
  std::string_view line_text; // the editor line's bytes, into the source
};

// Where `decoded` points in `source` (the text the library translated, up to
// its first zero byte).
Location Locate(const DecodedMessage &decoded, std::string_view source);

// The message's text without its location clause ("в строке %d", "позиция
// %d" or the English "on line %d", "position %d"), without the leading
// "Ошибка - " / "Error - " and without the blanks and line end at its end:
// what follows "FILE:LINE:COL: error: ". `english` picks the wording; an
// unknown message comes back trimmed as it is.
std::string Located_text(const DecodedMessage &decoded, std::string_view message, bool english);

} // namespace quilm::diagnostics
