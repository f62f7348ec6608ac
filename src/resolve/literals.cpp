#include "resolve/literals.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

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

// The integer values made last, by a few bits of their value: a program
// gives the same few integers again and again (0, 1, 10, 100, ...), and a
// value is never changed once made, so records of one integer point at one
// value, whose line the encoder and the dumps then find at hand.
class RecentIntegers {
public:
  ConstValue *&Slot_of(std::int32_t integer) {
    return values_[(static_cast<std::uint32_t>(integer) * 0x9E3779B1U) >> (32 - kBits)];
  }

private:
  static constexpr int kBits = 6;
  ConstValue *values_[1 << kBits] = {};
};

// The value of a scan without error, made at `place`; an integer equal to
// one among `recent` is that one instead, and `place` stays as it was.
ConstValue *Build_value(const LiteralScan &scan, ConstValue &place, RecentIntegers *recent = nullptr) {
  const ConstType tag = scan.type;
  if (tag == ConstType::Integer) {
    std::uint32_t accumulated = 0; // wraps modulo 2^32, read as two's complement
    for (const char digit : scan.head)
      accumulated = accumulated * 10U + static_cast<std::uint32_t>(digit - '0');
    const auto integer = static_cast<std::int32_t>(accumulated);
    ConstValue **slot = recent != nullptr ? &recent->Slot_of(integer) : nullptr;
    if (slot != nullptr && *slot != nullptr && (*slot)->integer == integer) return *slot;
    // Made anew in its place, which held the value text until now.
    ConstValue &storage = *::new (&place) ConstValue{};
    storage.type = tag;
    storage.integer = integer;
    if (slot != nullptr) *slot = &storage;
    return &storage;
  }
  ConstValue &storage = *::new (&place) ConstValue{};
  storage.type = tag;
  switch (tag) {
  case ConstType::Empty: break;
  // A number keeps its bytes as written: they are read where they stand.
  case ConstType::Float: storage.real = Read_float(scan.head); break;
  default: {
    // The kept bytes, NUL-terminated, in storage of exactly their size; a
    // size that the record's field cannot hold goes in front of them.
    const std::size_t kept = scan.Kept_size();
    const bool long_text = kept >= ConstValue::kLongText;
    const std::size_t front = long_text ? sizeof(std::uint64_t) : 0;
    std::uint8_t *bytes = The_program().arena.Allocate_bytes(front + kept + 1);
    if (long_text) {
      const std::uint64_t size = kept;
      std::memcpy(bytes, &size, sizeof size);
    }
    char *buffer = reinterpret_cast<char *>(bytes + front);
    if (!scan.head.empty()) std::memcpy(buffer, scan.head.data(), scan.head.size());
    if (!scan.tail.empty()) std::memcpy(buffer + scan.head.size(), scan.tail.data(), scan.tail.size());
    buffer[kept] = '\0';
    storage.text_data = buffer;
    storage.text_size = long_text ? ConstValue::kLongText : static_cast<std::uint32_t>(kept);
    break;
  }
  }
  return &storage;
}

// A place in a sequence of lists of records (VarDef or GlobalVar): a record,
// and what gives the lists after its own (`next_list`: the next list, then
// null), held by value so that a copy goes on from the same place.
template <class Record, class NextList> struct ListCursor {
  NextList next_list;
  Record *var = nullptr; // null past the last list

  explicit ListCursor(NextList lists) : next_list(lists) { Take_list(); }
  void Advance() {
    var = var->next;
    if (var == nullptr) Take_list();
  }
  // To the first record of the next list that has one, if any.
  void Take_list() {
    while (const List<Record> *list = next_list())
      if (list->head != nullptr) {
        var = list->head;
        return;
      }
  }
};

// How many records ahead of the one converted a walk asks for texts.
constexpr int kTextsAhead = 16;
// How far in the arena ahead of that record the walk asks for records.
constexpr std::uintptr_t kArenaAhead = 2048;

// A walk over the records of a sequence of lists, in their order,
// converting each present value text, a record a step, until the first
// malformed one. The records and their texts were made long before and are
// no longer in the cache. The parser made the records in the arena in the
// order of the walk, each behind the one before with other records in
// between: the stretch of the arena ahead is asked for a cache line at a
// time, so that the records are there when they are reached, and a second
// cursor runs kTextsAhead records ahead (from list to list) and asks for the
// text of each.
template <class Record, class NextList> class Walk {
public:
  Walk(NextList next_list, RecentIntegers &recent) : at_(next_list), ahead_(at_), recent_(recent) {
    for (int i = 0; i < kTextsAhead && ahead_.var != nullptr; ++i) Fetch_ahead();
  }

  bool Done() const { return at_.var == nullptr; }
  // Why the walk stopped early; None when it did not.
  LiteralError Error() const { return error_; }

  void Step() {
    if (ahead_.var != nullptr) Fetch_ahead();
    Record *const var = at_.var;
    if (Has_value_text(*var)) {
      const LiteralScan scan = Scan_literal(var->value_text);
      if (scan.error != LiteralError::None) {
        error_ = scan.error;
        at_.var = nullptr;
        return;
      }
      // The scan's views are of the source: the text's place takes the value.
      var->value = Build_value(scan, var->own_value, &recent_);
    }
    at_.Advance();
  }

private:
  // Asks for the value text of the record ahead and the arena behind it, and
  // moves on to the next record.
  void Fetch_ahead() {
    const Record &var = *ahead_.var;
    arena_.Fetch_past(&var);
    if (Has_value_text(var)) platform::Prefetch(var.value_text.data());
    ahead_.Advance();
  }

  ListCursor<Record, NextList> at_;
  ListCursor<Record, NextList> ahead_;
  platform::StretchAhead<kArenaAhead> arena_;
  RecentIntegers &recent_;
  LiteralError error_ = LiteralError::None;
};

// A walk of the records of the lists that `next_list` gives.
template <class Record, class NextList>
Walk<Record, NextList> Walk_of(NextList next_list, RecentIntegers &recent) {
  return Walk<Record, NextList>(next_list, recent);
}

// The lists of `list` alone.
template <class Record> auto Only(const List<Record> *list) {
  return [list]() mutable -> const List<Record> * { return std::exchange(list, nullptr); };
}

} // namespace

ConstValue *Read_literal(std::string_view text) {
  const LiteralScan scan = Scan_literal(text);
  if (scan.error != LiteralError::None) Report_malformed(scan.error);
  return Build_value(scan, *The_program().arena.New<ConstValue>());
}

void Read_all_literals() {
  const Program &program = The_program();
  // Three walks, one after the other: the named values, the global
  // variables, then the functions' arguments and local variables. Each asks
  // for its records well ahead, so its waits overlap without a second walk
  // beside it, and nothing is converted (no memory taken) behind the first
  // malformed text.
  RecentIntegers recent; // shared by the walks
  auto values = Walk_of<VarDef>(Only(&program.named_values), recent);
  auto globals =
      Walk_of<GlobalVar>(Only(program.global_area != nullptr ? &program.global_area->vars : nullptr), recent);
  auto scopes = Walk_of<VarDef>(
      [function = program.functions.head, locals_next = false]() mutable -> const List<VarDef> * {
        if (function == nullptr) return nullptr;
        if (!locals_next) {
          locals_next = true;
          return &function->args;
        }
        locals_next = false;
        const List<VarDef> *locals = &function->locals;
        function = function->next;
        return locals;
      },
      recent);
  while (!values.Done()) values.Step();
  if (values.Error() != LiteralError::None) Report_malformed(values.Error());
  while (!globals.Done()) globals.Step();
  if (globals.Error() != LiteralError::None) Report_malformed(globals.Error());
  while (!scopes.Done()) scopes.Step();
  if (scopes.Error() != LiteralError::None) Report_malformed(scopes.Error());
}

} // namespace quilm
