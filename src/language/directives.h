// The directive words of mnemocode and the comment mark, matched after
// folding the Latin letters a to z to upper case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "language/word_key.h"
#include "platform/short_load.h"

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

namespace detail {

inline constexpr std::size_t kLongestDirective = 8;

// The key of each directive word, in the order of kDirectives.
inline constexpr auto kDirectiveKeys = [] {
  std::array<std::uint64_t, std::size(kDirectives)> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = Fold_key(Pack(kDirectives[i].word));
  return keys;
}();
static_assert([] {
  for (const DirectiveEntry &entry : kDirectives)
    if (entry.word.size() > kLongestDirective) return false;
  return true;
}());

} // namespace detail

// The directive that `word` names, in any letter case, or None: its folded
// bytes are compared as one number with each directive's of its size (a
// head and a section cost two lookups per function).
inline Directive Find_directive(std::string_view word) {
  if (!Begins_like_a_directive(word) || word.size() > detail::kLongestDirective) return Directive::None;
  const std::uint64_t key = Fold_key(platform::Load_short(word.data(), word.size()));
  for (std::size_t i = 0; i < std::size(kDirectives); ++i)
    if (detail::kDirectiveKeys[i] == key && kDirectives[i].word.size() == word.size())
      return kDirectives[i].id;
  return Directive::None;
}

} // namespace quilm
