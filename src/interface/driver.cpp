#include "interface/driver.h"

#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include "codegen/codegen.h"
#include "codegen/object_file.h"
#include "front_end/lines.h"
#include "front_end/model.h"
#include "front_end/parser.h"
#include "interface/dumps.h"
#include "messages/interface_state.h"
#include "messages/messages.h"
#include "resolve/literals.h"
#include "resolve/resolve.h"

namespace quilm {
namespace {

struct FileCloser {
  void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};

// The whole file and a zero byte behind it; any reason the file cannot be
// read whole (missing, a directory, no size, a short read) is reported alike.
std::unique_ptr<char[]> Read_source_file(const char *name) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name, "rb"));
  if (!file) Fail(kNoSuchFile, name);
#if defined(_WIN32)
  struct _stat64 status;
  const bool stated = _fstat64(_fileno(file.get()), &status) == 0;
#else
  struct stat status;
  const bool stated = fstat(fileno(file.get()), &status) == 0;
#endif
  if (!stated || (status.st_mode & S_IFMT) == S_IFDIR) Fail(kNoSuchFile, name);
#if defined(_WIN32)
  const bool sized = _fseeki64(file.get(), 0, SEEK_END) == 0;
  const long long size = sized ? _ftelli64(file.get()) : -1;
  const bool rewound = _fseeki64(file.get(), 0, SEEK_SET) == 0;
#else
  const bool sized = fseeko(file.get(), 0, SEEK_END) == 0;
  const long long size = sized ? static_cast<long long>(ftello(file.get())) : -1;
  const bool rewound = fseeko(file.get(), 0, SEEK_SET) == 0;
#endif
  if (size < 0 || !rewound) Fail(kNoSuchFile, name);
  const auto length = static_cast<std::size_t>(size);
  auto buffer = std::make_unique_for_overwrite<char[]>(length + 1);
  if (std::fread(buffer.get(), 1, length, file.get()) != length) Fail(kNoSuchFile, name);
  buffer[length] = '\0';
  return buffer;
}

void Split_source_lines(const TranslationInput &input) { Split_lines(input.source_text); }
void Write_object(const TranslationInput &input) { Write_object_file(input.output_name); }

// A pass, and the dump that follows it when the debug level is above `dump_above`.
struct PassStep {
  Pass pass;
  void (*run)(const TranslationInput &);
  void (*dump)();
  int dump_above;
};

// The translation: its passes in their fixed order.
constexpr PassStep kPasses[] = {
    {Pass::Lines, &Split_source_lines, &Dump_lines, 0},
    {Pass::Statements, [](const TranslationInput &) { Parse_statements(); }, &Dump_statements, 1},
    {Pass::Literals, [](const TranslationInput &) { Read_all_literals(); }, nullptr, 0},
    {Pass::Operands, [](const TranslationInput &) { Resolve_operands(); }, nullptr, 0},
    {Pass::Labels, [](const TranslationInput &) { Place_labels(); }, &Dump_resolved, 2},
    {Pass::Code, [](const TranslationInput &) { Generate_code(); }, &Dump_tables, 3},
    {Pass::Object, &Write_object, nullptr, 0},
};

} // namespace

void Run_passes(const TranslationInput &input, Pass last, int debug_level) {
  for (const PassStep &step : kPasses) {
    step.run(input);
    if (step.dump != nullptr && debug_level > step.dump_above) step.dump();
    if (step.pass == last) return;
  }
}

void Translate_file(const char *source_name, const char *output_name) {
  if (source_name == nullptr) Fail(kNoSuchFile, "");
  const std::unique_ptr<char[]> source = Read_source_file(source_name);
  Translate_text(source.get(), output_name);
}

void Translate_text(const char *source_text, const char *output_name) {
  Empty_model();
  // Emptied again however the translation ends, normally or by an abort.
  const struct ModelEmptier {
    ~ModelEmptier() { Empty_model(); }
  } emptier;
  Run_passes({source_text, output_name}, Pass::Object,
             Interface_state().debug_level.load(std::memory_order_relaxed));
}

} // namespace quilm
