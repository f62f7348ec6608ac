// The literal grammar of value texts: which constant a text denotes and which
// of its bytes the constant keeps. Pure: no storage and no messages, so the
// literal pass and the disassembler's reads-back check share it.
#pragma once

#include <cstddef>
#include <string_view>

#include "format/object_format.h"

namespace quilm {

// Why a text is no literal: the literal reader's errors A to E.
enum class LiteralError : unsigned char {
  None,
  StrayParenthesis, // A: ")" outside a string, list or tuple
  StrayBracket,     // B: "]" outside one, or "[" behind a number or symbol
  ListAfterWord,    // C: "(" behind a number or symbol
  UnclosedList,     // D: the text ends inside a list
  UnclosedTuple     // E: the text ends inside a tuple
};

// What a value text denotes. Without an error the kept bytes are `head`
// followed by `tail`, both views into the text: `head` as written, `tail`
// the body of a string behind the double quote that made the literal one
// (empty unless `type` is String).
struct LiteralScan {
  ConstType type = ConstType::Empty;
  LiteralError error = LiteralError::None;
  std::string_view head;
  std::string_view tail;

  std::size_t Kept_size() const { return head.size() + tail.size(); }
  // Whether `text` is exactly the kept bytes.
  bool Keeps(std::string_view text) const {
    return text.size() == Kept_size() && text.substr(0, head.size()) == head &&
           text.substr(head.size()) == tail;
  }
};

// Scans `text` once, left to right, at any nesting depth; what follows the
// literal is ignored. Spaces (0x20 only) before it are skipped.
LiteralScan Scan_literal(std::string_view text);

} // namespace quilm
