#include "codegen/object_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "codegen/codegen.h"
#include "format/object_format.h"
#include "front_end/model.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "platform/prefetch.h"

namespace quilm {
namespace {

// The object file leaves in writes of the buffer's size; a smaller file in
// one. Each write of a file costs the file system a fixed part besides its
// bytes: a large file gets a larger buffer, which stays a small part of the
// file (a 64th), so that a small one costs no more memory than before.
constexpr std::uint64_t kSmallestBuffer = std::uint64_t{64} * 1024;
constexpr std::uint64_t kLargestBuffer = std::uint64_t{256} * 1024;

std::uint64_t Buffer_size(std::uint64_t file_size) {
  return std::clamp(std::bit_floor(file_size / 64), kSmallestBuffer, kLargestBuffer);
}

// Whether a record is larger than the write buffer: its pool then streams
// through the buffer and its tail is encoded in the scratch area first.
bool Streams(RecordSizes sizes, std::uint64_t buffer_size) { return sizes.pool + sizes.tail > buffer_size; }

std::unique_ptr<std::uint8_t[]> New_bytes(std::uint64_t size) {
  if (size > SIZE_MAX) throw std::bad_alloc();
  return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
}

// The object file on its way out: gathered in one buffer that leaves in big
// writes; every write is checked by the platform's file, and the first
// failure sticks. A record that fits the buffer is encoded straight into it;
// a larger one streams its pool through the buffer and encodes the rest of
// its tables into a scratch area first, since they follow the pool in the
// file.
class ObjectWriter final : public ByteStream {
public:
  // `scratch_size`: the largest tail of a record, or 0 when no record streams.
  ObjectWriter(std::uint64_t buffer_size, std::uint64_t scratch_size)
      : buffer_(New_bytes(buffer_size)), scratch_(scratch_size > 0 ? New_bytes(scratch_size) : nullptr),
        buffer_size_(buffer_size) {
    at = buffer_.get();
    end = at + buffer_size;
  }

  void Attach(platform::OutputFile &file) { file_ = &file; }

  void Make_room() override { Flush(); }
  void Flush() {
    file_->Write(buffer_.get(), static_cast<std::size_t>(at - buffer_.get()));
    at = buffer_.get();
  }

  // Bytes of at least a buffer's size (a long text, the tail of a record
  // that streams) leave in one write of their own, behind what the buffer
  // holds, instead of being copied through it piece by piece.
  bool Pass_through(const char *bytes, std::size_t size) override {
    if (size < static_cast<std::size_t>(end - buffer_.get())) return false;
    Flush();
    file_->Write(bytes, size);
    return true;
  }

  void Write(const void *bytes, std::size_t size) {
    const auto *from = static_cast<const std::uint8_t *>(bytes);
    if (size <= static_cast<std::size_t>(end - at)) { // the usual case: no flush
      at = Put_bytes(at, reinterpret_cast<const char *>(from), size);
      return;
    }
    if (Pass_through(reinterpret_cast<const char *>(from), size)) return;
    while (size > 0) {
      if (at == end) Flush();
      const std::size_t part = std::min(size, static_cast<std::size_t>(end - at));
      std::memcpy(at, from, part);
      at += part;
      from += part;
      size -= part;
    }
  }
  void U32(std::uint32_t value) {
    if (end - at >= 4) {
      at = Put_u32(at, value);
      return;
    }
    std::uint8_t bytes[4];
    Put_u32(bytes, value);
    Write(bytes, sizeof bytes);
  }

  // Writes the pool's size, then lets `encode(tail)` encode the pool through
  // this stream and the tail's tables at `tail`.
  template <class Encode> void Record(RecordSizes sizes, Encode encode) {
    U32(static_cast<std::uint32_t>(sizes.pool));
    if (Streams(sizes, buffer_size_)) {
      encode(scratch_.get());
      Write(scratch_.get(), static_cast<std::size_t>(sizes.tail));
      return;
    }
    if (sizes.pool + sizes.tail > static_cast<std::uint64_t>(end - at)) Flush();
    std::uint8_t *tail = at + sizes.pool;
    encode(tail);
    at = tail + sizes.tail;
  }

private:
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::unique_ptr<std::uint8_t[]> scratch_; // for the tails of records larger than the buffer
  std::uint64_t buffer_size_;
  platform::OutputFile *file_ = nullptr;
};

// The size of code from which writing a function's record takes long enough
// for the next one's name to come meanwhile.
constexpr std::uint32_t kHintedCode = 64;

// The NUL behind a function's name, which is a view of the source.
constexpr char kNul[1] = {'\0'};

// A table's size in the tail and the place of its bytes behind it.
std::uint8_t *Table_at(std::uint8_t *&tail, std::uint32_t size) {
  std::uint8_t *bytes = Put_u32(tail, size);
  tail = bytes + size;
  return bytes;
}

} // namespace

std::uint64_t Object_head_size(const GlobalArea *area) {
  std::uint64_t size = sizeof kSignature + 4 + 4; // the global pool's size, the count of functions
  if (area != nullptr) {
    const RecordSizes sizes = Global_sizes(*area);
    size += sizes.pool + sizes.tail;
  }
  return size;
}

void Write_object_file(const char *output_name, const platform::FileIdentity *source_file) {
  if (output_name == nullptr) Fail(kWriteFailed, "");
  if (source_file != nullptr) {
    // Writing over the source would lose it: the same file under any name.
    const platform::FileStatus output = platform::File_status(output_name);
    if (output.kind != platform::FileKind::Missing && output.identity == *source_file)
      Fail(kWriteFailed, output_name);
  }
  const Program &program = The_program();
  // Every allocation before the file is opened: a file written in place has
  // lost its old bytes once it is, and could not be removed again. The
  // scratch area only for a program with a record larger than the buffer.
  const std::uint64_t buffer_size = Buffer_size(program.object_size);
  ObjectWriter out(buffer_size, Streams({0, program.largest_record}, buffer_size) ? program.largest_tail : 0);

  // From here on the translation has an effect outside the library.
  Pass_point_of_no_return();
  platform::OutputFile file(output_name);
  if (!file.Opened()) Fail(kWriteFailed, output_name);
  out.Attach(file);
  out.Write(kSignature, sizeof kSignature);
  if (const GlobalArea *area = program.global_area) {
    // Both tables stream: a section of many globals takes no memory of its size.
    out.U32(area->pool_size);
    Stream_global_pool(*area, out);
    out.U32(area->descriptor_size);
    Stream_global_descriptors(*area, out);
  } else {
    out.U32(0);
  }
  out.U32(program.functions.count);
  for (const FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    // A function's name is a view of the source, long out of the cache when
    // its record is written, and its copy would wait for it: behind a record
    // long enough to take that wait, the next function's name is asked for,
    // and the record after it, whose fields give the name one record later,
    // so that no hint waits for a record to come. The names of short
    // functions lie close together and come in order without a hint.
    if (function->code_size >= kHintedCode && function->next != nullptr) {
      const FuncDef *next = function->next;
      platform::Prefetch(next->next);
      platform::Prefetch(next->name.data());
    }
    out.U32(static_cast<std::uint32_t>(function->name.size() + 1));
    out.Write(function->name.data(), function->name.size());
    out.Write(kNul, 1);
    out.Record(Function_sizes(*function), [&](std::uint8_t *tail) {
      TableTargets targets{&out, nullptr, nullptr, nullptr, nullptr};
      targets.args = Table_at(tail, function->arg_table_size);
      targets.locals = Table_at(tail, function->local_table_size);
      targets.calls = Table_at(tail, function->call_table_size);
      targets.code = Table_at(tail, function->code_size);
      Encode_function(*function, targets);
    });
  }
  out.Flush();
  if (!file.Commit()) Fail(kWriteFailed, output_name);
}

} // namespace quilm
