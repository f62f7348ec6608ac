// The program model: plain records in singly linked lists, shared by every
// pass of one translation. All records live in one arena that
// Empty_model releases at once, so nothing walks the lists to free them. Names,
// operands, function names and value texts are views of the source text,
// which outlives the model in both modes.
// Appending and finding by name cost O(1): a list longer than a few records
// gets a hash table of its names, which also keeps its last record; a
// shorter one is walked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "format/object_format.h"
#include "front_end/name_hash.h"
#include "platform/pages.h"

namespace quilm {

// Storage of one translation, handed out by a pointer bump. Chunks grow from
// 64 KiB to 32 MiB; a request larger than a quarter of the next chunk gets a
// chunk of its own. Chunks of 2 MiB and more are huge-page blocks
// (platform/pages.h): a large program then costs few page faults. A smaller
// chunk's pages are made present a stretch ahead of the bump, so that filling
// it costs one request per stretch rather than a fault per page, unless it
// lies on huge pages of the program's pool.
class Arena {
public:
  Arena() = default;
  // Its chunks come from `zone` of `pool` (their pages freed by the pool's
  // release), where a new chunk that starts at the end of the last one
  // extends it.
  Arena(platform::PagePool &pool, unsigned zone) : pool_(&pool), zone_(zone) {}
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;

  // `alignment` is a power of two.
  void *Allocate(std::size_t size, std::size_t alignment) {
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(cursor_) + alignment - 1) & ~(alignment - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(end_);
    // Strictly below the end: an empty arena (both null) always takes the slow path.
    if (at < end && size < end - at) {
      cursor_ = reinterpret_cast<std::byte *>(at + size);
      return reinterpret_cast<void *>(at);
    }
    return Allocate_slow(size, alignment);
  }
  // `block` (of `size` bytes, null when 0) grown to `grown` bytes: in place
  // when it is the last allocation and the chunk has room, else moved. When
  // the last allocation moves, the memory of its old copy goes back to the
  // system: a block growing without end would otherwise leave copies that
  // add up to its final size.
  void *Extend(void *block, std::size_t size, std::size_t grown, std::size_t alignment) {
    auto *bytes = static_cast<std::byte *>(block);
    if (bytes != nullptr && bytes + size == cursor_ &&
        grown - size < static_cast<std::size_t>(end_ - cursor_)) {
      cursor_ = bytes + grown;
      return block;
    }
    return Extend_slow(block, size, grown, alignment);
  }
  std::uint8_t *Allocate_bytes(std::size_t size) { return static_cast<std::uint8_t *>(Allocate(size, 1)); }
  // A NUL-terminated copy of `text`.
  std::string_view Copy(std::string_view text);
  // A zeroed record; records are plain data and never destroyed.
  template <class T> T *New() {
    static_assert(std::is_trivially_destructible_v<T>);
    return ::new (Allocate(sizeof(T), alignof(T))) T{};
  }
  void Release();
  // Makes `block`, of `size` bytes whose pages are present, the chunk to bump
  // when it has more room than the current one has pages present for, whose
  // rest is then left unused; else frees it.
  void Adopt(platform::Pages block, std::size_t size);

private:
  using Chunk = platform::Pages;

  void *Allocate_slow(std::size_t size, std::size_t alignment);
  void *Extend_slow(void *block, std::size_t size, std::size_t grown, std::size_t alignment);
  // Makes a new chunk of more than `at_least` bytes the one to bump.
  void Start_chunk(std::size_t at_least);
  // Moves end_ past `needed` (within the chunk), the pages up to it made present.
  void Present_up_to(std::byte *needed) noexcept;
  // The chunk goes on over the block of `size` bytes just taken, which starts
  // where the chunk ends.
  void Join(std::size_t size, bool on_huge_pages) noexcept;
  // Grows `bytes` from `size` to `grown` bytes in place when it is the last
  // allocation and the chunk has room for it; else false.
  bool Grow_last(std::byte *bytes, std::size_t size, std::size_t grown) noexcept;

  // A block of `size` bytes from the pool, or of its own without one.
  Chunk New_block(std::size_t size, bool allocate);

  platform::PagePool *pool_ = nullptr;
  unsigned zone_ = 0;
  std::vector<Chunk> chunks_;
  std::byte *cursor_ = nullptr;
  std::byte *end_ = nullptr;       // of the present part of the chunk: the fast paths' bound
  std::byte *chunk_end_ = nullptr; // of the chunk
  // Where the chunk's last stretch on huge pages begins (chunk_end_ when it
  // ends on small ones): a joined chunk may begin on small pages and go on
  // on huge ones, which need not be made present ahead.
  std::byte *huge_from_ = nullptr;
  bool chunk_on_huge_pages_ = false;
  std::size_t next_chunk_size_ = kFirstChunkSize;

  static constexpr std::size_t kFirstChunkSize = std::size_t{64} * 1024;
  static constexpr std::size_t kLargestChunkSize = std::size_t{32} * 1024 * 1024;
  // Below this a chunk is on small pages, made present kPresentStretch at a time.
  static constexpr std::size_t kHugeChunkSize = std::size_t{2} * 1024 * 1024;
  static constexpr std::size_t kPresentStretch = std::size_t{16} * 1024;
};

struct NameTable;

// 24 bytes: there are three in every function. The last record is not kept
// here but in the table of names, once the list has one: a list without is
// short enough to be walked to its end, as a search of it walks it anyway.
template <class T> struct List {
  T *head = nullptr;
  NameTable *names = nullptr; // set once the list outgrows a short walk
  std::uint32_t count = 0;

  // The last record, or null.
  T *Last() const;
  // Appends `record` behind `last`, which is the last record (null when the list is empty).
  void Append_after(T *last, T *record);
  void Append(T *record) { Append_after(Last(), record); }
};

// A value of a literal, 16 bytes: it lives inside the record that declares
// it (VarDef), so a declaration with a value takes no record of its own.
struct ConstValue {
  union {
    std::int32_t integer;
    double real;
    const char *text_data; // NUL-terminated, for String, Symbol, List and Tuple
  };
  // The size of the text (0 for the other types); kLongText when it is this
  // or more, and then the u64 in front of text_data.
  std::uint32_t text_size;
  ConstType type;

  static constexpr std::uint32_t kLongText = 0xFFFFFFFF;

  constexpr std::size_t Text_size() const { return text_size != kLongText ? text_size : Long_text().size(); }
  constexpr std::string_view Text() const {
    if (text_size != kLongText) return {text_data, text_size};
    return Long_text();
  }

private:
  std::string_view Long_text() const {
    std::uint64_t size = 0;
    std::memcpy(&size, text_data - sizeof size, sizeof size);
    return {text_data, static_cast<std::size_t>(size)};
  }
};
static_assert(sizeof(ConstValue) == 16 || sizeof(void *) != 8);

// The fields of each record run from the widest to the narrowest, so that no
// padding lies between them: there is one record per statement and per line.
// One line of the source: a view of its bytes, which outlive the model, less
// the carriage return that ended it and the blanks and line feeds before its
// first other byte.
struct SourceLine {
  std::string_view text;
  std::int32_t number;
};

// The source text that the lines are cut from. The lines are not stored: a
// LineCursor cuts them again, in order, wherever a pass walks them.
struct SourceLines {
  const char *begin = nullptr;
  const char *end = nullptr; // the NUL that ends the text
};

// Argument, local variable or named value (ConstDef): the list that holds
// the record tells which. 64 bytes, its value included: the literal pass
// reads the value text and puts the value in its place, so after that pass
// the text is found only in the source (on value_line, behind the name that
// begins it).
struct VarDef {
  std::string_view name;
  union {
    std::string_view value_text{}; // when has_value_text, until the literal pass
    ConstValue own_value;          // from the literal pass on
  };
  // Null without a value text; else own_value, or the equal value of an
  // earlier record.
  ConstValue *value;
  VarDef *next;
  std::int32_t line;
  std::int32_t value_line; // the line of the value text, for messages about it
  std::uint32_t index;
  bool has_value_text;
};
static_assert(sizeof(VarDef) == 64 || sizeof(void *) != 8);
using ConstDef = VarDef;

// A global variable: a VarDef less what only a function's declarations need
// (the index that code refers to them by) and less the flag of a value text,
// which its other fields tell (see Has_value_text): 56 bytes, for a program
// may declare millions.
struct GlobalVar {
  std::string_view name;
  union {
    std::string_view value_text{}; // null without one; until the literal pass
    ConstValue own_value;          // from the literal pass on
  };
  ConstValue *value; // as a VarDef's
  GlobalVar *next;
  std::int32_t line;
  std::int32_t value_line;
};
static_assert(sizeof(GlobalVar) == 56 || sizeof(void *) != 8);

// Whether the parser gave the record a value text. A global with one has a
// value once the literal pass reached it, and its text until then (the view
// of the source is never null).
inline bool Has_value_text(const VarDef &var) { return var.has_value_text; }
inline bool Has_value_text(const GlobalVar &var) {
  return var.value != nullptr || var.value_text.data() != nullptr;
}

// A call-list entry: a name that CALL statements of one function give, once
// per name. Half the size of a VarDef, since a call has no value.
struct CallRef {
  std::string_view name;
  CallRef *next;
  std::int32_t line;
  std::uint32_t index;
};

// A label's name where the source defines it: its first byte, and the name
// runs up to the colon that ended it (a name holds none), so that the record
// keeps no size. Its reads count the bytes again, as a comparison of the
// name would read them anyway; the searches compare the sizes that their
// tables keep first.
struct LabelName {
  const char *first;

  const char *data() const { return first; }
  std::size_t size() const {
    const char *end = first;
    while (*end != ':') ++end;
    return static_cast<std::size_t>(end - first);
  }
  operator std::string_view() const { return {first, size()}; }
};

// Which function a label marks is told by its line (code generation checks a
// jump against its function's lines), so a label keeps no link to it. 24
// bytes: there is one per label, and a program may have millions.
struct LabelDef {
  LabelName name;
  LabelDef *next;
  std::int32_t line;
  // From code generation, the code offset of the statement it marks. Until
  // label placement, which sets it back to 0, the number of statements its
  // function had when the label was read: where the label lands, unless the
  // function has none behind it.
  std::int32_t offset;
};
static_assert(sizeof(LabelDef) == 24 || sizeof(void *) != 8);

// An operand this long or longer keeps this as its size; its text is found
// again in the source, up to the blank or carriage return that ended it.
inline constexpr std::uint16_t kLongOperand = 0xFFFF;

// One instruction statement, 16 bytes: there is one per code line. The
// operand is not copied (Operand_text reads it in the source), and what
// resolution links it to takes the place of its text, chosen by the operand
// kind: a linked record's name is the operand's text byte for byte, and a
// Number's text is no longer needed once its value is read. The value of a
// Constant, Argument or Local operand is its target's value.
struct InstrNode {
  union {
    const char *operand; // until resolution: the operand's first byte in the source; null without one
    LabelDef *label;     // Label
    VarDef *target;      // Constant, Argument, Local
    CallRef *call;       // Callee
    std::int32_t number; // Number
  };
  std::int32_t line;
  std::uint8_t opcode;
  std::int8_t op_index;
  std::uint16_t operand_size; // see kLongOperand; kept after resolution
};
static_assert(sizeof(InstrNode) == 16);

// The statements of one function in source order, side by side: they live in
// an arena of their own, at whose end the function being parsed grows.
struct StatementArray {
  InstrNode *items = nullptr;
  std::uint32_t count = 0;

  InstrNode *begin() const { return items; }
  InstrNode *end() const { return items + count; }
};

// The text of an operand of kLongOperand bytes or more, not yet linked.
std::string_view Long_operand_text(const InstrNode &statement);

// The operand word as written: from its first byte up to the blank or the
// carriage return that ended it; empty for an instruction without operand.
// Only for a statement that resolution has not linked yet (the parser's dump,
// resolution itself before it writes the link): a linked statement's text is
// its record's name. O(1) but for the rare operand too long for its size
// field.
inline std::string_view Operand_text(const InstrNode &statement) {
  if (statement.operand_size == kLongOperand) return Long_operand_text(statement);
  return {statement.operand, statement.operand_size};
}

// 120 bytes: each list and the statement array ends in four bytes of room,
// which the u32 behind it takes (a member without a unique address may share
// the tail of the one before). Nothing copies a list or the array into a
// function whole, so those bytes are never written as the lists' own.
struct FuncDef {
  std::string_view name;
  [[no_unique_address]] List<VarDef> args;
  // The sizes of its tables, as code generation measured them; the bytes are
  // encoded only where they go (the object file, the dump of pass 4).
  std::uint32_t code_size;
  [[no_unique_address]] List<VarDef> locals;
  std::uint32_t pool_size;
  [[no_unique_address]] List<CallRef> calls;
  std::int32_t line;
  [[no_unique_address]] StatementArray statements;
  std::uint32_t arg_table_size;
  FuncDef *next;
  std::uint32_t local_table_size;
  std::uint32_t call_table_size;
};
static_assert(sizeof(FuncDef) == 120 || sizeof(void *) != 8);

struct GlobalArea {
  // Measured like a function's tables.
  std::uint32_t descriptor_size;
  std::uint32_t pool_size;
  List<GlobalVar> vars;
};

// The names of one list: open addressing over (hash, size, record), at most
// three quarters full: the program's label table is its largest after the
// statements, and with the hash's spread the probes stay short. Each list has
// its own, so the names of one function's scope stay together in a small
// table instead of scattering over one of the program.
struct NameTable {
  struct Slot {
    std::uint32_t hash;
    std::uint32_t size; // of the name, cut to 32 bits: a filter before comparing
    void *record;       // null in a free slot
  };
  platform::Pages storage; // of the slots
  Slot *slots = nullptr;
  std::size_t mask = 0;
  std::size_t used = 0;
  std::size_t room = 0; // slots the storage has room for, its pages beyond mask + 1 not yet used
  void *last = nullptr; // the last record of the list that the table is of

  // A few bits for each name of a table, in a word chosen by the name's
  // hash: a name without all of its bits set is not in the table (the name
  // filter of front_end/name_filter.h). A table's growth, which places every
  // record again, sets them as it goes, so that a filter of the grown table
  // costs no second walk of its slots.
  struct Marks {
    std::uint64_t *words;
    std::size_t mask; // a power of two less one
    // Two bits of one word, taken from the product's top bits so that they
    // do not follow the low bits that choose the word and the table's slot.
    static std::uint64_t Bits_of(std::uint32_t hash) {
      const std::uint64_t mixed = std::uint64_t{hash} * 0x9E3779B97F4A7C15ULL;
      return std::uint64_t{1} << (mixed >> 58) | std::uint64_t{1} << (mixed >> 52 & 63);
    }
    void Set(std::uint32_t hash) const { words[hash & mask] |= Bits_of(hash); }
    bool Might_hold(std::uint32_t hash) const {
      const std::uint64_t bits = Bits_of(hash);
      return (words[hash & mask] & bits) == bits;
    }
  };

  // Doubles the table (from 16 slots) and places every record again, setting
  // its marks in `marks` when given (zeroed, of any size). The slots are a
  // block of platform/pages.h, like the arena's chunks: the largest tables
  // (the program's labels and named values) are then a few page faults
  // instead of thousands.
  void Grow(const Marks *marks = nullptr);
  // Doubles the table within its storage, or returns false (leaving it as it
  // was) when its first slots hold too long a run.
  bool Grow_in_place(const Marks *marks);
  // Whether one more record would make it more than three quarters full.
  bool Full_before_one_more() const { return 4 * (used + 1) > 3 * (mask + 1); }
};

template <class T> T *List<T>::Last() const {
  if (names != nullptr) return static_cast<T *>(names->last);
  T *last = head;
  if (last != nullptr)
    while (last->next != nullptr) last = last->next;
  return last;
}

template <class T> void List<T>::Append_after(T *last, T *record) {
  (last != nullptr ? last->next : head) = record;
  if (names != nullptr) names->last = record;
  ++count;
}

// The bytes of records that a source of `size` bytes is expected to need at
// least: the programs measured take about one and a half times their source
// (arenas and name tables), and the floor stays below that.
constexpr std::size_t Expected_record_bytes(std::size_t source_size) { return source_size / 5 * 6; }

// The five heads, the arena that owns every record and the name tables.
struct Program {
  SourceLines lines;
  List<FuncDef> functions;
  List<LabelDef> labels;
  List<ConstDef> named_values;
  GlobalArea *global_area = nullptr;
  // Measured by code generation over the functions: the largest record (from
  // its pool's size on) and the largest tail of one. The object writer makes
  // its memory for a record larger than its buffer from them before it opens
  // the file; the global section streams whole and needs none.
  std::uint64_t largest_record = 0;
  std::uint64_t largest_tail = 0;
  // The object file's size, measured with them: the writer's buffer is sized
  // by it.
  std::uint64_t object_size = 0;
  // The memory of the arenas' chunks and, in file mode, of the source: it
  // outlives both arenas' use of it.
  platform::PagePool pages;
  Arena arena{pages, 0};
  Arena statement_arena{pages, 1}; // only statements, so that a function's stay side by side
  std::vector<std::unique_ptr<NameTable>> name_tables;
};

Program &The_program();

// Forgets every record: the heads become null and the storage is released.
void Empty_model();

// A new zeroed statement at the end of `statements`, which grow at the end of
// `arena` (the program's statement_arena). Inline: one call per code line, and
// the arena's bump almost always has room.
inline InstrNode &Append_statement(Arena &arena, StatementArray &statements) {
  constexpr std::size_t kSize = sizeof(InstrNode);
  const std::size_t size = std::size_t{statements.count} * kSize;
  statements.items =
      static_cast<InstrNode *>(arena.Extend(statements.items, size, size + kSize, alignof(InstrNode)));
  return *::new (&statements.items[statements.count++]) InstrNode{};
}

// Byte-for-byte equality of two names, inline for the short names that
// searches compare most: eight bytes a step, the last step overlapping.
inline bool Same_name(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 64) return std::memcmp(a.data(), b.data(), n) == 0;
  if (n >= 8) {
    std::uint64_t x;
    std::uint64_t y;
    for (std::size_t i = 0;; i += 8) {
      const std::size_t at = i + 8 <= n ? i : n - 8;
      std::memcpy(&x, a.data() + at, 8);
      std::memcpy(&y, b.data() + at, 8);
      if (x != y) return false;
      if (at == n - 8) return true;
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A list this long or shorter is searched by walking it.
inline constexpr std::uint32_t kWalkedListLength = 8;

// A new empty table, owned by the program until Empty_model.
NameTable &New_name_table();

// Gives the memory of `table`'s slots to the program's arena, for the records
// made after it (pages already present: the records need no new ones), and
// empties it.
void Give_slots_to_arena(NameTable &table);

// Drops the table of `list`, which is walked by any later search.
template <class T> void Forget_names(List<T> &list) {
  if (list.names == nullptr) return;
  Give_slots_to_arena(*list.names);
  list.names = nullptr;
}

template <class T> T *Find_in_table(const NameTable &table, std::string_view name, std::uint32_t hash) {
  for (std::size_t i = hash & table.mask;; i = (i + 1) & table.mask) {
    const NameTable::Slot &slot = table.slots[i];
    if (slot.record == nullptr) return nullptr;
    if (slot.hash == hash && slot.size == static_cast<std::uint32_t>(name.size())) {
      // The slot's size is the record's: a label's name is not counted again.
      T *record = static_cast<T *>(slot.record);
      if (Same_name(std::string_view(record->name.data(), name.size()), name)) return record;
    }
  }
}

// Records `record` unless the table already has a record of that name.
template <class T> void Insert_in_table(NameTable &table, T *record) {
  if (table.Full_before_one_more()) table.Grow();
  const std::string_view name = record->name;
  const std::uint32_t hash = Hash_name(name);
  std::size_t i = hash & table.mask;
  for (;; i = (i + 1) & table.mask) {
    const NameTable::Slot &slot = table.slots[i];
    if (slot.record == nullptr) break;
    if (slot.hash == hash && Same_name(static_cast<T *>(slot.record)->name, name)) return;
  }
  table.slots[i] = {hash, static_cast<std::uint32_t>(name.size()), record};
  ++table.used;
}

// First record of `list` whose name is `name` (byte for byte), or null.
template <class T> T *Find_by_name(const List<T> &list, std::string_view name) {
  if (list.names != nullptr) return Find_in_table<T>(*list.names, name, Hash_name(name));
  for (T *record = list.head; record != nullptr; record = record->next)
    if (Same_name(record->name, name)) return record;
  return nullptr;
}

// Appends a named record behind `last`, the list's last record, to a list
// without a table; the list gets one when it outgrows the walked length.
template <class T> void Append_named_after(List<T> &list, T *last, T *record) {
  if (list.count >= kWalkedListLength) {
    NameTable &table = New_name_table();
    for (T *earlier = list.head; earlier != nullptr; earlier = earlier->next) Insert_in_table(table, earlier);
    table.last = last;
    list.names = &table;
    Insert_in_table(table, record);
  }
  list.Append_after(last, record);
}

// Appends a named record; a search finds the first record of each name.
template <class T> void Append_named(List<T> &list, T *record) {
  if (list.names == nullptr) {
    Append_named_after(list, list.Last(), record);
    return;
  }
  Insert_in_table(*list.names, record);
  list.Append(record);
}

// The record of `list` named `name`; when there is none, appends the record
// that `make` returns (bearing that name) and returns null. A list with a
// table hashes the name once and probes once for both the search and the
// insertion, so a name declared once costs one probe of the table, not two;
// a list without is walked once, for the search and for its last record.
template <class T, class Make> T *Find_or_append_named(List<T> &list, std::string_view name, Make make) {
  if (list.names == nullptr) {
    T *last = nullptr;
    for (T *record = list.head; record != nullptr; record = record->next) {
      if (Same_name(record->name, name)) return record;
      last = record;
    }
    Append_named_after(list, last, make());
    return nullptr;
  }
  NameTable &table = *list.names;
  // Grown first, as Insert_in_table does, so that the free slot found stays valid.
  if (table.Full_before_one_more()) table.Grow();
  const std::uint32_t hash = Hash_name(name);
  const auto size = static_cast<std::uint32_t>(name.size());
  std::size_t i = hash & table.mask;
  for (;; i = (i + 1) & table.mask) {
    const NameTable::Slot &slot = table.slots[i];
    if (slot.record == nullptr) break;
    if (slot.hash == hash && slot.size == size) {
      // The slot's size is the record's: a label's name is not counted again.
      T *record = static_cast<T *>(slot.record);
      if (Same_name(std::string_view(record->name.data(), name.size()), name)) return record;
    }
  }
  T *record = make();
  table.slots[i] = {hash, size, record};
  ++table.used;
  list.Append(record);
  return nullptr;
}

} // namespace quilm
