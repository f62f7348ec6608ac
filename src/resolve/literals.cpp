#include "resolve/literals.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "language/literal_scan.h"
#include "messages/messages.h"
#include "platform/prefetch.h"

namespace quilm {
namespace {

bool Is_digit(char c) { return c >= '0' && c <= '9'; }

// After from_chars reported a number outside the double range: whether its
// decimal exponent is positive (infinity) rather than negative (zero).
bool Overflows(std::string_view number) {
  std::size_t i = 0;
  long long exponent = 0;
  while (i < number.size() && number[i] == '0') ++i;
  bool significant = false;
  for (; i < number.size() && Is_digit(number[i]); ++i) {
    significant = true;
    ++exponent;
  }
  if (i < number.size() && number[i] == '.') {
    ++i;
    if (!significant) {
      for (; i < number.size() && number[i] == '0'; ++i) --exponent;
    }
    while (i < number.size() && Is_digit(number[i])) ++i;
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    long long written = 0;
    for (; i < number.size() && Is_digit(number[i]); ++i)
      if (written < 1'000'000'000) written = written * 10 + (number[i] - '0');
    exponent += negative ? -written : written;
  }
  return exponent > 0;
}

// Reports a text that is no literal; the messages name neither the
// declaration nor its line.
[[noreturn]] void Report_malformed(LiteralError error) {
  switch (error) {
  case LiteralError::StrayParenthesis: Fail(kStrayParenthesis);
  case LiteralError::StrayBracket: Fail(kStrayBracket);
  case LiteralError::ListAfterWord: Fail(kListAfterWord);
  case LiteralError::UnclosedList: Fail(kUnclosedList);
  default: Fail(kUnclosedTuple);
  }
}

// The decimal number at the start of `buffer` (0.0 when there is none), read
// the same way in every locale; hexadecimal notation is not recognised.
double Read_float(std::string_view buffer) {
  std::size_t i = 0;
  while (i < buffer.size() && std::strchr(" \t\n\v\f\r", buffer[i]) != nullptr && buffer[i] != '\0') ++i;
  bool negative = false;
  if (i < buffer.size() && (buffer[i] == '+' || buffer[i] == '-')) {
    negative = buffer[i] == '-';
    ++i;
  }
  const std::string_view number = buffer.substr(i);
  if (number.empty() || number[0] == '+' || number[0] == '-') return 0.0;
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (error == std::errc::invalid_argument) return 0.0;
  if (error == std::errc::result_out_of_range)
    value = Overflows(number.substr(0, static_cast<std::size_t>(end - number.data())))
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  return negative ? -value : value;
}

} // namespace

ConstValue *Read_literal(std::string_view text) {
  Program &program = The_program();
  const LiteralScan scan = Scan_literal(text);
  if (scan.error != LiteralError::None) Report_malformed(scan.error);
  const ConstType tag = scan.type;

  auto *value = program.arena.New<ConstValue>();
  value->type = tag;
  switch (tag) {
  case ConstType::Empty: break;
  case ConstType::Integer: {
    std::uint32_t accumulated = 0; // wraps modulo 2^32, read as two's complement
    for (const char digit : scan.head)
      accumulated = accumulated * 10U + static_cast<std::uint32_t>(digit - '0');
    value->integer = static_cast<std::int32_t>(accumulated);
    break;
  }
  // A number keeps its bytes as written: they are read where they stand.
  case ConstType::Float: value->real = Read_float(scan.head); break;
  default: {
    // The kept bytes, NUL-terminated, in storage of exactly their size.
    const std::size_t kept = scan.Kept_size();
    char *buffer = reinterpret_cast<char *>(program.arena.Allocate_bytes(kept + 1));
    if (!scan.head.empty()) std::memcpy(buffer, scan.head.data(), scan.head.size());
    if (!scan.tail.empty()) std::memcpy(buffer + scan.head.size(), scan.tail.data(), scan.tail.size());
    buffer[kept] = '\0';
    value->text = std::string_view(buffer, kept);
    break;
  }
  }
  return value;
}

namespace {

// Asks for the record behind `var` and for the value text of `var`.
void Fetch_behind(const VarDef &var) {
  platform::Prefetch(var.next);
  if (var.has_value_text) platform::Prefetch(var.value_text.data());
}

// How many records ahead of the one converted the walk asks for texts.
constexpr int kTextsAhead = 8;

// Converts every present value text of the list into the record's value.
// The records and their texts were made long before and are no longer in
// the cache: a second pointer runs kTextsAhead records ahead and asks for
// each text and the record behind it, so that the walk does not wait for
// each text in turn.
void Read_literals(const List<VarDef> &list) {
  const VarDef *ahead = list.head;
  for (int i = 0; i < kTextsAhead && ahead != nullptr; ++i, ahead = ahead->next) Fetch_behind(*ahead);
  for (VarDef *var = list.head; var != nullptr; var = var->next) {
    if (ahead != nullptr) {
      Fetch_behind(*ahead);
      ahead = ahead->next;
    }
    if (var->has_value_text) var->value = Read_literal(var->value_text);
  }
}

} // namespace

void Read_all_literals() {
  const Program &program = The_program();
  Read_literals(program.named_values);
  if (program.global_area != nullptr) Read_literals(program.global_area->vars);
  for (const FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    if (const FuncDef *next = function->next) { // the lists of the next function, and the one after it
      platform::Prefetch(next->next);
      platform::Prefetch(next->args.head);
      platform::Prefetch(next->locals.head);
    }
    Read_literals(function->args);
    Read_literals(function->locals);
  }
}

} // namespace quilm
