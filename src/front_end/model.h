// The program model: plain records in singly linked lists, shared by every
// pass of one translation. All records, names and tables live in one arena
// that Empty_model releases at once, so nothing walks the lists to free them.
// Appending and finding by name cost O(1): each list keeps its tail, and one
// hash index beside the lists maps (list, name) to the first record so named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quilm {

// Storage of one translation, handed out by a pointer bump. Chunks grow from
// 64 KiB to 32 MiB; a request larger than a quarter of the next chunk gets a
// chunk of its own. Chunks of 2 MiB and more are aligned to 2 MiB and, where
// the system has them, backed by huge pages: a large program then costs few
// page faults, and releasing it few unmappings.
class Arena {
public:
  Arena() = default;
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;

  // `alignment` is a power of two.
  void *Allocate(std::size_t size, std::size_t alignment) {
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(cursor_) + alignment - 1) & ~(alignment - 1);
    if (at + size < reinterpret_cast<std::uintptr_t>(end_)) {
      cursor_ = reinterpret_cast<std::byte *>(at + size);
      return reinterpret_cast<void *>(at);
    }
    return Allocate_slow(size, alignment);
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

private:
  struct ChunkFree {
    std::size_t alignment;
    void operator()(std::byte *chunk) const noexcept;
  };
  using Chunk = std::unique_ptr<std::byte[], ChunkFree>;

  void *Allocate_slow(std::size_t size, std::size_t alignment);
  static Chunk New_chunk(std::size_t size);

  std::vector<Chunk> chunks_;
  std::byte *cursor_ = nullptr;
  std::byte *end_ = nullptr;
  std::size_t next_chunk_size_ = kFirstChunkSize;

  static constexpr std::size_t kFirstChunkSize = std::size_t{64} * 1024;
  static constexpr std::size_t kLargestChunkSize = std::size_t{32} * 1024 * 1024;
};

template <class T> struct List {
  T *head = nullptr;
  T *tail = nullptr;
  std::uint32_t count = 0;

  void Append(T *record) {
    (tail != nullptr ? tail->next : head) = record;
    tail = record;
    ++count;
  }
};

enum class ConstType : std::uint8_t {
  Empty = 0,
  Integer = 1,
  Float = 2,
  String = 3,
  Symbol = 4,
  List = 5,
  Tuple = 6
};

struct ConstValue {
  ConstType type;
  std::int32_t integer;
  double real;
  std::string_view text; // NUL-terminated, for String, Symbol, List and Tuple
};

struct SourceLine {
  std::int32_t number;
  std::string_view text; // a view of the source text, which outlives the model
  SourceLine *next;
};

// Argument, local variable, named value (ConstDef), global variable (GlobalVar)
// or call-list entry (CallRef): the list that holds the record tells which.
struct VarDef {
  std::int32_t line;
  std::string_view name;
  std::string_view value_text; // meaningful only when has_value_text
  bool has_value_text;
  std::int32_t value_line; // the line of the value text, for messages about it
  std::uint32_t index;
  ConstValue *value;
  VarDef *next;
};
using ConstDef = VarDef;
using GlobalVar = VarDef;
using CallRef = VarDef;

struct FuncDef;

struct LabelDef {
  std::int32_t line;
  std::string_view name;
  std::int32_t offset;
  FuncDef *function; // the function whose statement the label marks, once coded
  LabelDef *next;
};

struct InstrNode {
  std::int32_t line;
  std::string_view operand_text; // empty for an instruction without operand
  std::uint8_t opcode;
  std::int8_t op_index;
  LabelDef *label;
  std::int32_t number;
  ConstValue *value;
  VarDef *target;
  InstrNode *next;
};

struct FuncDef {
  std::int32_t line;
  std::string_view name;
  std::uint32_t code_size;
  std::uint32_t pool_size;
  std::uint32_t arg_table_size;
  std::uint32_t local_table_size;
  std::uint32_t call_table_size;
  List<VarDef> args;
  List<VarDef> locals;
  List<CallRef> calls;
  List<InstrNode> statements;
  std::uint8_t *code;
  std::uint8_t *pool;
  std::uint8_t *arg_table;
  std::uint8_t *local_table;
  std::uint8_t *call_table;
  FuncDef *next;
};

struct GlobalArea {
  std::uint32_t descriptor_size;
  std::uint32_t pool_size;
  List<GlobalVar> vars;
  std::uint8_t *descriptors;
  std::uint8_t *pool;
};

// Maps (list, name) to the first record of that name in that list: one flat
// open-addressing table for every list of the program.
class NameIndex {
public:
  void *Find(const void *list, std::string_view name) const noexcept;
  // Records `record` unless the list already has a record of that name.
  void Insert(const void *list, std::string_view name, void *record);
  void Release() noexcept;

private:
  struct Slot {
    std::size_t hash;
    const void *list;
    const char *name;
    std::size_t size;
    void *record; // null in a free slot
  };
  static std::size_t Hash(const void *list, std::string_view name) noexcept;
  std::size_t Probe(std::size_t hash, const void *list, std::string_view name) const noexcept;
  void Grow();

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// The five heads, the arena that owns every record and the name index.
struct Program {
  List<SourceLine> lines;
  List<FuncDef> functions;
  List<LabelDef> labels;
  List<ConstDef> named_values;
  GlobalArea *global_area = nullptr;
  Arena arena;

  NameIndex names;
};

Program &The_program();

// Forgets every record: the heads become null and the storage is released.
void Empty_model();

// First record of `list` whose name is `name` (byte for byte), or null.
template <class T> T *Find_by_name(const List<T> &list, std::string_view name) {
  return static_cast<T *>(The_program().names.Find(&list, name));
}

// Appends a named record; the index keeps the first record of each name.
template <class T> void Append_named(List<T> &list, T *record) {
  The_program().names.Insert(&list, record->name, record);
  list.Append(record);
}

} // namespace quilm
