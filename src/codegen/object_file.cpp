#include "codegen/object_file.h"

#include <cstdint>

#include "format/object_format.h"
#include "front_end/model.h"
#include "messages/messages.h"
#include "platform/files.h"

namespace quilm {
namespace {

// The fields of the format on top of the platform's output file; every write
// is checked there and the first failure sticks.
class ObjectWriter {
public:
  explicit ObjectWriter(platform::OutputFile &file) : file_(file) {}

  void Write(const void *bytes, std::size_t size) { file_.Write(bytes, size); }
  void U32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 24)};
    Write(bytes, sizeof bytes);
  }
  // A table: its u32 size, then its bytes in one write.
  void Table(const std::uint8_t *bytes, std::uint32_t size) {
    U32(size);
    Write(bytes, size);
  }

private:
  platform::OutputFile &file_;
};

} // namespace

void Write_object_file(const char *output_name, const platform::FileIdentity *source_file) {
  if (output_name == nullptr) Fail(kWriteFailed, "");
  if (source_file != nullptr) {
    // Writing over the source would lose it: the same file under any name.
    const platform::FileStatus output = platform::File_status(output_name);
    if (output.kind != platform::FileKind::Missing && output.identity == *source_file)
      Fail(kWriteFailed, output_name);
  }
  // From here on the translation has an effect outside the library.
  Pass_point_of_no_return();
  const Program &program = The_program();
  platform::OutputFile file(output_name);
  if (!file.Opened()) Fail(kWriteFailed, output_name);
  ObjectWriter out(file);
  out.Write(kSignature, sizeof kSignature);
  if (const GlobalArea *area = program.global_area) {
    out.Table(area->pool, area->pool_size);
    out.Table(area->descriptors, area->descriptor_size);
  } else {
    out.U32(0);
  }
  out.U32(program.functions.count);
  for (const FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    out.U32(static_cast<std::uint32_t>(function->name.size() + 1));
    out.Write(function->name.data(), function->name.size() + 1);
    out.Table(function->pool, function->pool_size);
    out.Table(function->arg_table, function->arg_table_size);
    out.Table(function->local_table, function->local_table_size);
    out.Table(function->call_table, function->call_table_size);
    out.Table(function->code, function->code_size);
  }
  if (!file.Commit()) Fail(kWriteFailed, output_name);
}

} // namespace quilm
