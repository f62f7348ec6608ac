#include "interface/dumps.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "codegen/codegen.h"
#include "front_end/lines.h"
#include "front_end/model.h"
#include "language/opcodes.h"
#include "messages/messages.h"
#include "platform/prefetch.h"

namespace quilm {
namespace {

// A table is dumped a message per byte, tens of millions of them for a large
// program. The message of each byte value is formatted once, here, and handed
// to the sink from this table; static, as the worker's stack is small.
class ByteTexts {
public:
  static constexpr std::size_t kSize = 8; // a text and its NUL

  // Out of line: its buffer stays out of the frame of the dump.
  template <class Format> [[gnu::noinline]] explicit ByteTexts(Format format) {
    char buffer[detail::kFormatBufferSize] = {};
    for (unsigned value = 0; value < 256; ++value) {
      format(buffer, static_cast<std::uint8_t>(value));
      std::memcpy(texts_[value], buffer, kSize);
    }
  }
  const char (&All() const)[256][kSize] { return texts_; }

private:
  char texts_[256][kSize];
};

// The longest text that `message` gives for the values of one byte: its runs,
// and each conversion at its width or at the longest value it can show ("ff",
// the byte itself, "-128").
template <std::size_t N, class... Declared>
consteval std::size_t Longest_byte_text(const Message<N, Declared...> &message) {
  std::size_t size = 0;
  for (std::size_t i = 0; i <= sizeof...(Declared); ++i) size += message.pieces[i].size;
  for (std::size_t i = 0; i < sizeof...(Declared); ++i) {
    const Piece &conversion = message.pieces[i];
    const std::size_t body = conversion.letter == 'x' ? 2 : conversion.letter == 'c' ? 1 : 4;
    size += std::max<std::size_t>(conversion.width, body);
  }
  return size;
}

static_assert(Longest_byte_text(kByteAndChar) < ByteTexts::kSize);
static_assert(Longest_byte_text(kHexByte) < ByteTexts::kSize);
static_assert(Longest_byte_text(kSignedByte) < ByteTexts::kSize);

// Hexadecimal, then the byte itself.
const ByteTexts &Bytes_with_chars() {
  static const ByteTexts texts([](char *buffer, std::uint8_t byte) {
    detail::Format_message(buffer, kByteAndChar, unsigned{byte}, static_cast<char>(byte));
  });
  return texts;
}

const ByteTexts &Hex_bytes() {
  static const ByteTexts texts(
      [](char *buffer, std::uint8_t byte) { detail::Format_message(buffer, kHexByte, unsigned{byte}); });
  return texts;
}

// Decimal, the byte taken as signed.
const ByteTexts &Signed_bytes() {
  static const ByteTexts texts([](char *buffer, std::uint8_t byte) {
    detail::Format_message(buffer, kSignedByte, int{static_cast<std::int8_t>(byte)});
  });
  return texts;
}

// The dumps' messages, handed to the sink seven behind: each is delivered
// once the seven after it are made. A sink reads its text at once, and often
// in wider pieces than the few bytes each store of the formatting wrote; a
// text whose stores are still on their way to the cache makes such a read
// wait for all of them. One message earlier is not always enough: a table's
// messages come every few nanoseconds, and a read that waits holds back the
// stores behind it too. Three messages earlier most are there, but a table's
// pieces still waited now and then (a tenth of a piece's time in the
// command); seven earlier, they are there. Each text is
// in a buffer of its own, as Emit_message gives it, so a sink that writes
// into its text changes no other; the buffers stand apart by more than any
// wide read past a text's end can reach. On 64 bytes (the stride is a
// multiple of them) no buffer starts in the last 32 bytes of a page, where a
// sink that reads ahead in steps of 32 within a page must go byte by byte.
struct Ring {
  static constexpr std::size_t kStride = 320;
  static_assert(kStride >= detail::kFormatBufferSize + 64 && kStride % 64 == 0);
  static constexpr unsigned kDepth = 8; // a power of two: the counts wrap
  static_assert(std::has_single_bit(kDepth));

  alignas(64) char buffers[kDepth][kStride];
};

// Formats the messages into a Ring and delivers them. Only the ring's
// buffers are handed to the sink, never this object: where nothing takes
// its address out of line (the flattened dumps), a dump's loop keeps the
// counts and the wide area in registers across the sink's calls. Texts of
// the program's source (up to its NUL) are copied in wide moves; no other
// memory of the model is known to hold the bytes behind a text.
class Staged {
public:
  explicit Staged(Ring &ring) : buffers_(ring.buffers), area_(Source_area()) {}
  Staged(const Staged &) = delete;
  Staged &operator=(const Staged &) = delete;

  // Formatted in place, inline, so that each text's runs and widths are
  // constants where it is emitted (the dumps are flattened for that).
  template <std::size_t N, class... Declared>
  [[gnu::always_inline]] void Emit(const Message<N, Declared...> &message,
                                   std::type_identity_t<Declared>... values) {
    detail::Format_message(Next(), area_, message, values...);
    Deliver_oldest();
  }

  // The same with a line number that follows the one before: its digits
  // moved on, not made anew.
  template <std::size_t N, class... Rest>
  [[gnu::always_inline]] void Emit(const Message<N, int, Rest...> &message,
                                   const detail::SteppedDecimal &line, std::type_identity_t<Rest>... rest) {
    detail::Format_message(Next(), area_, message, line, rest...);
    Deliver_oldest();
  }

  // The same once the ring is full (see Full): the oldest is delivered with
  // no count of the messages held.
  template <std::size_t N, class... Rest>
  [[gnu::always_inline]] void Emit_when_full(const Message<N, int, Rest...> &message,
                                             const detail::SteppedDecimal &line,
                                             std::type_identity_t<Rest>... rest) {
    detail::Format_message(Next(), area_, message, line, rest...);
    Step_next();
    Deliver_message(*next_);
  }

  // Whether kDepth - 1 messages are held: from then on each message made
  // delivers one, and the count stays.
  bool Full() const { return held_ == Ring::kDepth - 1; }

  // The same with a mnemonic after the line number, from the padded block.
  template <std::size_t N, class... Rest>
  [[gnu::always_inline]] void Emit(const Message<N, int, Text, Rest...> &message,
                                   const detail::SteppedDecimal &line, detail::PaddedText mnemonic,
                                   std::type_identity_t<Rest>... rest) {
    detail::Format_message(Next(), area_, message, line, mnemonic, rest...);
    Deliver_oldest();
  }

  // The texts made already of a table's bytes (one per byte value, each
  // with its NUL within `size` bytes).
  template <std::size_t size>
  [[gnu::always_inline]] void Emit_texts(const char (&texts)[256][size], const std::uint8_t *bytes,
                                         std::uint32_t count) {
    static_assert(size <= Ring::kStride);
    std::uint32_t i = 0;
    // Until the ring is full and the next message is made in its first
    // buffer.
    for (; i < count && (held_ < Ring::kDepth - 1 || next_ != buffers_); ++i) {
      std::memcpy(Next(), texts[bytes[i]], size);
      Deliver_oldest();
    }
    // A round of the ring at a time from its first buffer, which it comes
    // back to: each message is made in the buffer that the one before it
    // was made behind, and the buffer after it, the oldest, is delivered.
    // The buffers' places are constants of the round.
    for (; count - i >= Ring::kDepth; i += Ring::kDepth) {
#pragma GCC unroll 8
      for (unsigned k = 0; k < Ring::kDepth; ++k) {
        std::memcpy(buffers_[k], texts[bytes[i + k]], size);
        Deliver_message(buffers_[(k + 1) % Ring::kDepth]);
      }
    }
    for (; i < count; ++i) {
      std::memcpy(Next(), texts[bytes[i]], size);
      Deliver_oldest();
    }
  }

  // Delivers the messages still held: at the end of a dump, and before
  // anything that may fail and report, so that nothing overtakes them.
  [[gnu::always_inline]] void Flush() {
    const auto next = static_cast<unsigned>(next_ - buffers_);
    for (; held_ != 0; --held_) Deliver_message(buffers_[(next - held_) % Ring::kDepth]);
  }

private:
  // The source text and its NUL: in buffer mode the host's text, in file
  // mode the library's copy of the file.
  static detail::WideArea Source_area() {
    const SourceLines &lines = The_program().lines;
    if (lines.begin == nullptr) return {};
    return {lines.begin, lines.end + 1};
  }

  char *Next() { return *next_; }
  // After a message is made in Next(): the one made kDepth - 1 before it.
  // The buffer is held as its place, so that neither is worked out from a
  // count at each message.
  void Step_next() {
    char(*const after)[Ring::kStride] = next_ + 1;
    next_ = after == buffers_ + Ring::kDepth ? buffers_ : after;
  }
  void Deliver_oldest() {
    Step_next();
    if (held_ == Ring::kDepth - 1)
      Deliver_message(*next_);
    else
      ++held_;
  }

  char (*const buffers_)[Ring::kStride];
  char (*next_)[Ring::kStride] = buffers_; // where the next message is made
  unsigned held_ = 0;                      // made but not delivered, behind next_
  detail::WideArea area_;
};

[[gnu::always_inline]] inline void Dump_bytes(Staged &out, const ByteTexts &texts, const std::uint8_t *bytes,
                                              std::uint32_t size) {
  out.Emit_texts(texts.All(), bytes, size);
}

// The mnemonics, each measured once rather than at every statement, copied
// into one block of their own with kWideMove zero bytes behind the last: a
// wide move of any of them reads the ones after it, or the padding.
class Mnemonics {
public:
  Mnemonics() {
    std::size_t at = 0;
    for (int row = 0; row <= kOpcodeCount; ++row) {
      const std::string_view mnemonic = OpcodeTable[row].mnemonic;
      std::memcpy(block_ + at, mnemonic.data(), mnemonic.size());
      views_[row] = {std::string_view(block_ + at, mnemonic.size())};
      at += mnemonic.size() + 1;
    }
  }
  detail::PaddedText operator[](std::int8_t row) const { return views_[row]; }

private:
  detail::PaddedText views_[kOpcodeCount + 1];
  char block_[(kOpcodeCount + 1) * (kLongestMnemonic + 1) + detail::kWideMove] = {};
};

const Mnemonics &Mnemonic_views() {
  static const Mnemonics views;
  return views;
}

void Dump_constant(Staged &out, const ConstValue *value) {
  if (value == nullptr) {
    out.Emit(kLineEnd);
    return;
  }
  switch (value->type) {
  case ConstType::Integer: out.Emit(kPass3Integer, value->integer); break;
  case ConstType::Float: out.Emit(kPass3Float, value->real); break;
  case ConstType::String: out.Emit(kPass3String, value->Text()); break;
  case ConstType::Symbol:
  case ConstType::List:
  case ConstType::Tuple: out.Emit(kPass3Text, value->Text()); break;
  case ConstType::Empty: out.Emit(kLineEnd); break;
  }
}

// Memory for the tables of one function at a time, which are encoded again
// for printing: grown to the largest.
class Scratch {
public:
  std::uint8_t *Bytes(std::uint64_t size) {
    if (size > capacity_) {
      if (size > SIZE_MAX) throw std::bad_alloc();
      capacity_ = std::max(size, 2 * capacity_);
      bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity_));
    }
    return bytes_.get();
  }

private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint64_t capacity_ = 0;
};

// Pass 3 prints, for each statement, the record that its operand names and
// the text behind it, which lie anywhere in memory, and each message's call
// of the sink ends the processor's own look ahead. So while one statement is
// printed, the record of a statement further on is fetched, and, nearer, the
// text or value behind the record fetched before. The look ahead works in
// the loop that prints (a function that did nothing but fetch would be
// dropped whole by the compiler), and no branch of it depends on the data:
// each choice is made between pointers, and a statement whose operand leads
// nowhere reads a stand-in.
constexpr std::uint32_t kFetchAhead = 8;

// A text of the source is copied in one wide move (see Output::Put_text),
// which reads the line of its last byte too.
[[gnu::always_inline]] inline void Prefetch_text(const char *text) {
  platform::Prefetch(text);
  platform::Prefetch(text + detail::kWideMove - 1);
}

// The functions' records are a chain through the arena: each dump that
// walks them asks, at a function's start, for the next one's name and
// statements and for the record after it, which the next function's start
// then finds at hand.
[[gnu::always_inline]] inline void Fetch_next_function(const FuncDef &function) {
  if (const FuncDef *next = function.next) {
    platform::Prefetch(next->next);
    Prefetch_text(next->name.data());
    platform::Prefetch(next->statements.items);
  }
}

class LookAhead {
public:
  LookAhead() {
    for (int row = 0; row <= kOpcodeCount; ++row) {
      const OpcodeEntry &entry = OpcodeTable[row];
      Lead lead = Lead::Nothing;
      if (entry.has_operand > 0) {
        switch (entry.operand_kind) {
        case OperandKind::Constant: lead = Lead::Value; break;
        case OperandKind::Argument:
        case OperandKind::Local:
        case OperandKind::Callee: lead = Lead::Name; break;
        case OperandKind::Label: lead = Lead::Label; break;
        case OperandKind::Number:
        case OperandKind::None: break;
        }
      }
      leads_[row] = lead;
    }
  }

  [[gnu::always_inline]] void Fetch(const StatementArray &statements, std::uint32_t i) const {
    // The link as it is: a number or a null in its place is a harmless hint.
    if (i + 2 * kFetchAhead < statements.count)
      platform::Prefetch(statements.items[i + 2 * kFetchAhead].target);
    if (i + kFetchAhead < statements.count) {
      const InstrNode &near = statements.items[i + kFetchAhead];
      const Lead lead = leads_[near.op_index];
      // Arguments and locals print their names as callees do (see Dump_resolved).
      const CallRef *const named = Chosen(lead == Lead::Name, near.call, &kNoCall);
      const LabelDef *const label = Chosen(lead == Lead::Label, near.label, &kNoLabel);
      const VarDef *const constant = Chosen(lead == Lead::Value, near.target, &kNoConstant);
      Prefetch_text(named->name.data());
      Prefetch_text(label->name.data());
      platform::Prefetch(constant->value);
    }
  }

private:
  enum class Lead : std::uint8_t { Nothing, Value, Name, Label };

  // `taken` or `otherwise` by a mask of the condition: a choice that the
  // compiler cannot turn into a branch.
  template <class Record>
  [[gnu::always_inline]] static const Record *Chosen(bool condition, const Record *taken,
                                                     const Record *otherwise) {
    const std::uintptr_t mask = 0 - static_cast<std::uintptr_t>(condition);
    return reinterpret_cast<const Record *>((reinterpret_cast<std::uintptr_t>(taken) & mask) |
                                            (reinterpret_cast<std::uintptr_t>(otherwise) & ~mask));
  }
  static constexpr char kNoText[detail::kWideMove] = {};
  static constexpr CallRef kNoCall{std::string_view(kNoText, 0), nullptr, 0, 0};
  static constexpr LabelDef kNoLabel{{kNoText}, nullptr, 0, 0};
  static inline const VarDef kNoConstant{};

  Lead leads_[kOpcodeCount + 1];
};

const LookAhead &Look_ahead() {
  static const LookAhead look_ahead;
  return look_ahead;
}

} // namespace

[[gnu::flatten]] void Dump_lines() {
  Ring ring;
  Staged out(ring);
  out.Emit(kPass1);
  LineCursor lines(The_program().lines);
  detail::SteppedDecimal number;
  // Until the ring is full, then each line with no count of the messages
  // held: two loops, so that the count is no part of the one that runs.
  SourceLine line;
  bool more = true;
  while (!out.Full() && (more = lines.Next(line))) {
    number.Move_to(line.number);
    out.Emit(kPass1Line, number, line.text);
  }
  if (more)
    while (lines.Next(line)) {
      number.Move_to(line.number);
      out.Emit_when_full(kPass1Line, number, line.text);
    }
  out.Flush();
}

[[gnu::flatten]] void Dump_statements() {
  Ring ring;
  Staged out(ring);
  out.Emit(kPass2);
  const Mnemonics &mnemonics = Mnemonic_views();
  detail::SteppedDecimal line;
  for (const FuncDef *function = The_program().functions.head; function != nullptr;
       function = function->next) {
    Fetch_next_function(*function);
    out.Emit(kFunctionLine, function->name);
    for (const InstrNode &statement : function->statements) {
      const OpcodeEntry &row = OpcodeTable[statement.op_index];
      line.Move_to(statement.line);
      if (row.has_operand > 0)
        out.Emit(kPass2Operand, line, mnemonics[statement.op_index], Operand_text(statement));
      else
        out.Emit(kPass2Plain, line, mnemonics[statement.op_index]);
    }
  }
  out.Flush();
}

[[gnu::flatten]] void Dump_resolved() {
  Ring ring;
  Staged out(ring);
  out.Emit(kPass3);
  const Mnemonics &mnemonics = Mnemonic_views();
  const LookAhead &look_ahead = Look_ahead();
  detail::SteppedDecimal line;
  for (const FuncDef *function = The_program().functions.head; function != nullptr;
       function = function->next) {
    Fetch_next_function(*function);
    out.Emit(kFunctionLine, function->name);
    const StatementArray &statements = function->statements;
    for (std::uint32_t i = 0; i < statements.count; ++i) {
      look_ahead.Fetch(statements, i);
      const InstrNode &statement = statements.items[i];
      const OpcodeEntry &row = OpcodeTable[statement.op_index];
      line.Move_to(statement.line);
      if (row.has_operand <= 0) {
        out.Emit(kPass3Plain, line, mnemonics[statement.op_index]);
        continue;
      }
      out.Emit(kPass3Head, line, mnemonics[statement.op_index]);
      switch (row.operand_kind) {
      case OperandKind::Constant: Dump_constant(out, statement.target->value); break;
      case OperandKind::Argument:
      case OperandKind::Local:
      case OperandKind::Callee: out.Emit(kPass3Target, statement.call->name); break;
      case OperandKind::Label: out.Emit(kPass3Label, statement.label->line, statement.label->name); break;
      case OperandKind::Number:
      case OperandKind::None: out.Emit(kLineEnd); break;
      }
    }
  }
  out.Flush();
}

[[gnu::flatten]] void Dump_tables() {
  const Program &program = The_program();
  Scratch scratch;
  Ring ring;
  Staged out(ring);
  out.Emit(kPass4);
  if (const GlobalArea *area = program.global_area) {
    out.Flush(); // the scratch memory may run out, and that is reported
    std::uint8_t *descriptors = scratch.Bytes(std::uint64_t{area->descriptor_size} + area->pool_size);
    std::uint8_t *pool_bytes = descriptors + area->descriptor_size;
    MemoryStream pool(pool_bytes, area->pool_size);
    Encode_global_image(*area, descriptors, pool);
    out.Emit(kGlobalHeader);
    Dump_bytes(out, Bytes_with_chars(), descriptors, area->descriptor_size);
    out.Emit(kLineEnd);
    Dump_bytes(out, Bytes_with_chars(), pool_bytes, area->pool_size);
    out.Emit(kLineEnd);
  }
  for (const FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    out.Flush();
    std::uint8_t *code =
        scratch.Bytes(std::uint64_t{function->code_size} + function->pool_size + function->arg_table_size +
                      function->local_table_size + function->call_table_size);
    std::uint8_t *pool_bytes = code + function->code_size;
    std::uint8_t *arg_table = pool_bytes + function->pool_size;
    std::uint8_t *local_table = arg_table + function->arg_table_size;
    std::uint8_t *call_table = local_table + function->local_table_size;
    MemoryStream pool(pool_bytes, function->pool_size);
    Encode_function(*function, {&pool, arg_table, local_table, call_table, code});
    out.Emit(kFunctionHeader, function->name);
    out.Emit(kCodeHeader);
    Dump_bytes(out, Signed_bytes(), code, function->code_size);
    out.Emit(kConstHeader);
    Dump_bytes(out, Bytes_with_chars(), pool_bytes, function->pool_size);
    out.Emit(kArgHeader);
    Dump_bytes(out, Hex_bytes(), arg_table, function->arg_table_size);
    out.Emit(kLocalHeader);
    Dump_bytes(out, Hex_bytes(), local_table, function->local_table_size);
    out.Emit(kCallsHeader, static_cast<long>(function->call_table_size));
    Dump_bytes(out, Hex_bytes(), call_table, function->call_table_size);
    out.Emit(kLineEnd);
  }
  out.Flush();
}

} // namespace quilm
