#include "front_end/lines.h"

#include <cstring>

#include "front_end/model.h"

namespace quilm {

void Split_lines(const char *source) { The_program().lines = {source, source + std::strlen(source)}; }

namespace {

// Reads from the position up to (not including) a byte that `stops` or the end
// of the line, and leaves the position just past the byte that ended the word.
template <class Stops> std::string_view Read_until(LineReader &reader, Stops stops, char &ended_by) {
  const std::string_view text = reader.text;
  if (reader.position >= text.size()) {
    reader.position = text.size() + 1;
    ended_by = '\0';
    return {text.data() + text.size(), 0}; // empty, at the end of the line
  }
  std::size_t end = reader.position;
  while (end < text.size() && !stops(text[end])) ++end;
  const std::string_view word = text.substr(reader.position, end - reader.position);
  ended_by = end < text.size() ? text[end] : '\0';
  reader.position = end + 1;
  return word;
}

} // namespace

void Skip_blanks(LineReader &reader) {
  while (reader.position < reader.text.size() && reader.text[reader.position] == ' ') ++reader.position;
}

StatementWord Read_statement_word(LineReader &reader) {
  char ended_by = '\0';
  const std::string_view word = Read_until(
      reader, [](char c) { return c == ' ' || c == ':'; }, ended_by);
  return {word, ended_by == ':'};
}

std::string_view Read_list_name(LineReader &reader, bool &ended_by_line_end) {
  Skip_blanks(reader);
  char ended_by = '\0';
  const std::string_view word = Read_until(
      reader, [](char c) { return c == ' ' || c == ','; }, ended_by);
  ended_by_line_end = ended_by == '\0';
  return word;
}

std::string_view Read_word(LineReader &reader) {
  Skip_blanks(reader);
  char ended_by = '\0';
  return Read_until(
      reader, [](char c) { return c == ' '; }, ended_by);
}

std::string_view Read_rest(LineReader &reader) {
  Skip_blanks(reader);
  char ended_by = '\0';
  return Read_until(
      reader, [](char) { return false; }, ended_by);
}

void Fold_case(std::string &word) {
  for (char &c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

} // namespace quilm
