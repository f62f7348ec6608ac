// Encoding the resolved program: the global image and each function's code,
// constant pool, argument, local-variable and call tables.
//
// Generate_code checks the program against what the format can carry and
// measures every table: it records the sizes, gives arguments, local
// variables and calls their indexes and labels their offsets. The bytes are
// encoded later, where they go (the object file, the dump of pass 4), by the
// same encoding that measured them, so that no table is ever held whole.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quilm {

struct FuncDef;
struct GlobalArea;

void Generate_code();

// The bytes of a function record (or the global section) from its pool's
// size on, as code generation measured them: the pool, then a tail of the
// other tables, each behind its u32 size.
struct RecordSizes {
  std::uint64_t pool;
  std::uint64_t tail;
};
RecordSizes Function_sizes(const FuncDef &function);
RecordSizes Global_sizes(const GlobalArea &area);

// Puts `value` at `at` as the format's u32, least significant byte first, on
// any machine; returns the place behind it.
inline std::uint8_t *Put_u32(std::uint8_t *at, std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, sizeof value); // one store
    return at + sizeof value;
  }
  for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<std::uint8_t>(value >> shift);
  return at;
}

// Copies `size` bytes from `from` to `at`, which do not overlap, and returns
// the place behind them. Most names and texts of a pool are short: they are
// copied inline by two overlapping loads and stores of one width, which never
// touch a byte outside either range, instead of by a call.
inline std::uint8_t *Put_bytes(std::uint8_t *at, const char *from, std::size_t size) {
  const auto two = [&](auto word) {
    constexpr std::size_t kWidth = sizeof word;
    std::memcpy(&word, from, kWidth);
    std::memcpy(at, &word, kWidth);
    std::memcpy(&word, from + size - kWidth, kWidth);
    std::memcpy(at + size - kWidth, &word, kWidth);
  };
  if (size >= 8 && size <= 16) {
    two(std::uint64_t{});
  } else if (size >= 4 && size < 8) {
    two(std::uint32_t{});
  } else if (size < 4) {
    for (std::size_t i = 0; i < size; ++i) at[i] = static_cast<std::uint8_t>(from[i]);
  } else {
    std::memcpy(at, from, size);
  }
  return at + size;
}

// A table whose bytes are passed on as they come: the encoder writes from
// `at` up to `end` and calls Make_room when that is full, which must leave
// room for at least one more byte.
class ByteStream {
public:
  std::uint8_t *at = nullptr;
  std::uint8_t *end = nullptr;

  virtual void Make_room() = 0;
  // Offers `size` bytes that do not fit the room left to be passed on as
  // they are, behind everything the stream took so far; false when the
  // stream takes them through its window instead.
  virtual bool Pass_through(const char *bytes, std::size_t size);

protected:
  ByteStream() = default;
  ByteStream(const ByteStream &) = default;
  ByteStream &operator=(const ByteStream &) = default;
  ~ByteStream() = default;
};

// A stream into memory that holds the whole measured table, so it never runs
// out.
class MemoryStream final : public ByteStream {
public:
  explicit MemoryStream(std::uint8_t *bytes, std::size_t size) {
    at = bytes;
    end = bytes + size;
  }
  void Make_room() override;
};

// Where a function's tables are encoded: the pool as a stream (it comes first
// in the object file and holds the long texts), the others at places of their
// measured sizes.
struct TableTargets {
  ByteStream *pool;
  std::uint8_t *args;
  std::uint8_t *locals;
  std::uint8_t *calls;
  std::uint8_t *code;
};

// The tables of `function` (or the global image) as Generate_code measured
// them, byte for byte. Changes nothing in the model.
void Encode_function(const FuncDef &function, const TableTargets &targets);
void Encode_global_image(const GlobalArea &area, std::uint8_t *descriptors, ByteStream &pool);
// The global image's pool, then its descriptor table, each passed on as it
// comes: the object file has the pool first, so nothing of the section is
// held whole, however many globals it has.
void Stream_global_pool(const GlobalArea &area, ByteStream &pool);
void Stream_global_descriptors(const GlobalArea &area, ByteStream &descriptors);

} // namespace quilm
