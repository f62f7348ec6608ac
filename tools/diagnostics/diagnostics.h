// Reading the translator's messages as a host that has the source does.
//
// Decode_message tells which fixed text a received message is (by matching it
// against every format of the library's text table) and picks out its values:
// the source line ("в строке %d", counted from 0), the position ("позиция %d")
// and the quoted word ("|%s|" or "'%s'"). Locate turns those into an editor
// location in the source: line and column counted from 1, and the length of
// the range at fault, by the one rule that every host of this project shares:
//
// - Editor lines end at a carriage return (CR, optionally followed by LF); the
//   library's line N is editor line N+1, its text the bytes after the previous
//   line end up to this CR. The library stores a line without its leading
//   blanks and line feeds; b is their count.
// - A position P and a word W: the word starts at stored index P-1-len(W), so
//   column = b + P-1-len(W) + 1, range len(W).
// - A position and no word (two labels): column = b + P, range 1.
// - A word and no position: the first whole-word occurrence of W in the stored
//   text (bounded by its ends or a blank, comma, colon or tab; ASCII letters
//   compared without case), else the first plain occurrence, else column b+1
//   and range 0; column = b + index + 1, range len(W).
// - A line alone: column b+1, range the stored text's length.
// - No line: no location.
// Columns count bytes (a tab is one column) and are clamped to
// 1 .. len(editor line)+1.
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
  int position = -1;                    // "позиция %d"; -1 when absent
  bool has_word = false;
  std::string_view word; // the quoted word, when has_word
  std::string english;   // the message in English (values as received); empty when unknown
};

// Which text `message` is, and its values. Formats are matched whole, so a
// message cut at the library's 199 bytes is unknown (text stays null).
DecodedMessage Decode_message(std::string_view message);

struct Location {
  bool has_line = false;
  int line = 0;               // editor line, from 1
  int column = 0;             // from 1, in bytes; 0 when the line is not in the source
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
