// Cutting the source into numbered lines, and the word readers that the
// statement parser uses on one line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quilm {

// Appends one SourceLine per carriage return of the NUL-terminated `source`;
// bytes behind the last carriage return form no line.
void Split_lines(const char *source);

// A reading position in one line's text. A word that ends at the end of the
// line leaves the position one past the end (length + 1); reading there meets
// the end of the line again, so every further word is empty.
struct LineReader {
  std::string_view text;
  std::size_t position = 0;
};

struct StatementWord {
  std::string_view text;
  bool ended_by_colon = false;
};

// Up to a blank, a colon or the end of the line; skips nothing first.
StatementWord Read_statement_word(LineReader &reader);
// Skips blanks; up to a blank, a comma or the end of the line.
std::string_view Read_list_name(LineReader &reader, bool &ended_by_line_end);
// Skips blanks; up to a blank or the end of the line.
std::string_view Read_word(LineReader &reader);
// Skips blanks; up to the end of the line.
std::string_view Read_rest(LineReader &reader);
void Skip_blanks(LineReader &reader);
inline bool At_line_end(const LineReader &reader) { return reader.position >= reader.text.size(); }

// Latin a-z to A-Z in place; every other byte stays.
void Fold_case(std::string &word);

} // namespace quilm
