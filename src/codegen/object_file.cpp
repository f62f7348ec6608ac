#include "codegen/object_file.h"

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include "format/object_format.h"
#include "front_end/model.h"
#include "messages/messages.h"

namespace quilm {
namespace {

// Every write and the close are checked; the first failure sticks.
class ObjectFile {
public:
  explicit ObjectFile(const char *name) : file_(std::fopen(name, "wb")) {
    if (file_ == nullptr) return;
#if defined(_WIN32)
    struct _stat64 status;
    regular_ = _fstat64(_fileno(file_), &status) == 0 && (status.st_mode & S_IFMT) == S_IFREG;
#else
    struct stat status;
    regular_ = fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode);
#endif
  }
  ObjectFile(const ObjectFile &) = delete;
  ObjectFile &operator=(const ObjectFile &) = delete;
  ~ObjectFile() {
    if (file_ != nullptr) std::fclose(file_);
  }

  bool Opened() const { return file_ != nullptr; }
  bool Regular() const { return regular_; }

  void Write(const void *bytes, std::size_t size) {
    if (ok_ && size > 0) ok_ = std::fwrite(bytes, 1, size, file_) == size;
  }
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
  bool Close() {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok_ && closed;
  }

private:
  std::FILE *file_;
  bool regular_ = false;
  bool ok_ = true;
};

} // namespace

void Write_object_file(const char *output_name) {
  if (output_name == nullptr) Fail(kWriteFailed, "");
  const Program &program = The_program();
  ObjectFile file(output_name);
  if (!file.Opened()) Fail(kWriteFailed, output_name);
  file.Write(kSignature, sizeof kSignature);
  if (const GlobalArea *area = program.global_area) {
    file.Table(area->pool, area->pool_size);
    file.Table(area->descriptors, area->descriptor_size);
  } else {
    file.U32(0);
  }
  file.U32(program.functions.count);
  for (const FuncDef *function = program.functions.head; function != nullptr; function = function->next) {
    file.U32(static_cast<std::uint32_t>(function->name.size() + 1));
    file.Write(function->name.data(), function->name.size() + 1);
    file.Table(function->pool, function->pool_size);
    file.Table(function->arg_table, function->arg_table_size);
    file.Table(function->local_table, function->local_table_size);
    file.Table(function->call_table, function->call_table_size);
    file.Table(function->code, function->code_size);
  }
  const bool regular = file.Regular();
  if (!file.Close()) {
    // Never leave a file that looks complete; never remove a device.
    if (regular) std::remove(output_name);
    Fail(kWriteFailed, output_name);
  }
}

} // namespace quilm
