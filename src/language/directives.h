// The directive words of mnemocode and the comment mark, matched after
// folding the Latin letters a to z to upper case.
#pragma once

#include <string_view>

namespace quilm {

// In the order of the parser's state table rows; None is any other word.
enum class Directive {
  None = 0,
  Define = 1,
  Var = 2,
  Text = 3,
  Code = 4,
  End = 5,
  Comment = 6,
  Global = 7,
  EndGlob = 8
};

struct DirectiveEntry {
  std::string_view word;
  Directive id;
};

inline constexpr DirectiveEntry kDirectives[] = {
    {".GLOBAL", Directive::Global}, {".DEFINE", Directive::Define},   {".VAR", Directive::Var},
    {".TEXT", Directive::Text},     {".ENDGLOB", Directive::EndGlob}, {".CODE", Directive::Code},
    {".END", Directive::End},       {";", Directive::Comment},
};

// Every directive word begins with one of two bytes that no letter folds to,
// so most words are told apart by their first byte alone.
constexpr bool Begins_like_a_directive(std::string_view word) {
  return !word.empty() && (word[0] == '.' || word[0] == ';');
}
static_assert([] {
  for (const DirectiveEntry &entry : kDirectives)
    if (!Begins_like_a_directive(entry.word)) return false;
  return true;
}());

// The directive that `word` names, in any letter case, or None.
constexpr Directive Find_directive(std::string_view word) {
  if (!Begins_like_a_directive(word)) return Directive::None;
  for (const DirectiveEntry &entry : kDirectives) {
    if (entry.word.size() != word.size()) continue;
    bool equal = true;
    for (std::size_t i = 0; i < word.size() && equal; ++i) {
      const char c = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 'a' + 'A') : word[i];
      equal = c == entry.word[i];
    }
    if (equal) return entry.id;
  }
  return Directive::None;
}

} // namespace quilm
