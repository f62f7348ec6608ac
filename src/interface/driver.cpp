#include "interface/driver.h"

#include <cstdint>
#include <memory>

#include "codegen/codegen.h"
#include "codegen/object_file.h"
#include "front_end/lines.h"
#include "front_end/model.h"
#include "front_end/parser.h"
#include "interface/dumps.h"
#include "messages/interface_state.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "resolve/literals.h"
#include "resolve/resolve.h"

namespace quilm {
namespace {

// The whole file and a zero byte behind it. Only a regular file is read: any
// reason it cannot be read whole (missing, a directory, a FIFO or a device, a
// short read) is reported alike, and nothing waits for a writer.
std::unique_ptr<char[]> Read_source_file(const char *name, platform::FileIdentity &identity) {
  platform::SourceFile file(name);
  if (!file.Opened() || file.Status().size >= SIZE_MAX) Fail(kNoSuchFile, name);
  const auto length = static_cast<std::size_t>(file.Status().size);
  auto buffer = std::make_unique_for_overwrite<char[]>(length + 1);
  if (!file.Read(buffer.get(), length)) Fail(kNoSuchFile, name);
  buffer[length] = '\0';
  identity = file.Status().identity;
  return buffer;
}

} // namespace

void Translate_file(const char *source_name, const char *output_name) {
  if (source_name == nullptr) Fail(kNoSuchFile, "");
  platform::FileIdentity identity;
  const std::unique_ptr<char[]> source = Read_source_file(source_name, identity);
  Translate_text(source.get(), output_name, &identity);
}

void Translate_text(const char *source_text, const char *output_name,
                    const platform::FileIdentity *source_file) {
  const int level = Interface_state().debug_level.load(std::memory_order_relaxed);
  Empty_model();
  Split_lines(source_text);
  if (level > 0) Dump_lines();
  Parse_statements();
  if (level > 1) Dump_statements();
  Read_all_literals();
  Resolve_operands();
  Place_labels();
  if (level > 2) Dump_resolved();
  Generate_code();
  if (level > 3) Dump_tables();
  Write_object_file(output_name, source_file);
  Empty_model();
}

} // namespace quilm
