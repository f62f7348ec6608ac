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
#include "platform/pages.h"
#include "resolve/literals.h"
#include "resolve/resolve.h"

namespace quilm {
namespace {

// The whole file and a zero byte behind it, in the program's pages (a large
// source then costs few page faults), which the records' chunks share: the
// model, emptied, frees it. Only a regular file is read: any reason it cannot
// be read whole (missing, a directory, a FIFO or a device, a short read) is
// reported alike, and nothing waits for a writer.
platform::Pages Read_source_file(const char *name, platform::FileIdentity &identity) {
  platform::SourceFile file(name);
  if (!file.Opened() || file.Status().size >= SIZE_MAX / 4) Fail(kNoSuchFile, name);
  const auto length = static_cast<std::size_t>(file.Status().size);
  platform::PagePool &pages = The_program().pages;
  pages.Expect(length + 1 + Expected_record_bytes(length));
  platform::Pages buffer = pages.Allocate(length + 1);
  char *text = reinterpret_cast<char *>(buffer.get());
  if (!file.Read(text, length)) Fail(kNoSuchFile, name);
  text[length] = '\0';
  identity = file.Status().identity;
  return buffer;
}

void Split_source_lines(const TranslationInput &input) { Split_lines(input.source_text); }
void Write_object(const TranslationInput &input) { Write_object_file(input.output_name, input.source_file); }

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

struct ModelEmptier {
  ModelEmptier() = default;
  ModelEmptier(const ModelEmptier &) = delete;
  ModelEmptier &operator=(const ModelEmptier &) = delete;
  ~ModelEmptier() { Empty_model(); }
};

void Run_all_passes(const char *source_text, const char *output_name,
                    const platform::FileIdentity *source_file) {
  Run_passes({source_text, output_name, source_file}, Pass::Object,
             Interface_state().debug_level.load(std::memory_order_relaxed));
}

// The passes up to code generation, on an empty model, for Analyse_text.
void Run_analysis(const void *context) {
  Empty_model();
  Run_passes({static_cast<const char *>(context), nullptr}, Pass::Code, 0);
}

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
  Empty_model();
  // Emptied again however the translation ends, the source's pages with it.
  const ModelEmptier emptier;
  platform::FileIdentity identity;
  const platform::Pages source = Read_source_file(source_name, identity);
  Run_all_passes(reinterpret_cast<const char *>(source.get()), output_name, &identity);
}

void Translate_text(const char *source_text, const char *output_name,
                    const platform::FileIdentity *source_file) {
  Empty_model();
  // Emptied again however the translation ends, normally or by an abort.
  const ModelEmptier emptier;
  Run_all_passes(source_text, output_name, source_file);
}

bool Analyse_text(const char *source_text) noexcept {
  if (source_text == nullptr) source_text = "";
  return Run_guarded(&Run_analysis, source_text);
}

} // namespace quilm
