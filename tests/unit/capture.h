// Runs passes of the internal library directly, with a sink that records
// every message, and tells whether the pass aborted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "codegen/codegen.h"
#include "front_end/lines.h"
#include "front_end/model.h"
#include "front_end/parser.h"
#include "messages/interface_state.h"
#include "messages/messages.h"
#include "resolve/literals.h"
#include "resolve/resolve.h"

namespace quilm_test {

struct Outcome {
  bool aborted = false;
  std::vector<std::string> messages;
};

inline std::vector<std::string> &Captured() {
  static std::vector<std::string> messages;
  return messages;
}

// Runs `passes` on an empty model; the model stays for inspection until the
// next call.
inline Outcome Run_passes(const std::function<void()> &passes) {
  quilm::Interface_state().message_sink.store([](const char *text) { Captured().emplace_back(text); });
  Captured().clear();
  quilm::Empty_model();
  Outcome outcome;
  try {
    passes();
  } catch (const quilm::TranslationAborted &) {
    outcome.aborted = true;
  }
  outcome.messages = Captured();
  return outcome;
}

// The passes of a translation in the driver's order, without the dumps.
enum class Stage { Lines, Statements, Literals, Operands, Labels, Code };

// Runs the passes over the NUL-terminated `source` up to and including `last`.
inline void Run_up_to(const char *source, Stage last) {
  quilm::Split_lines(source);
  if (last >= Stage::Statements) quilm::Parse_statements();
  if (last >= Stage::Literals) quilm::Read_all_literals();
  if (last >= Stage::Operands) quilm::Resolve_operands();
  if (last >= Stage::Labels) quilm::Place_labels();
  if (last >= Stage::Code) quilm::Generate_code();
}

// The Windows-1251 bytes of a UTF-8 text (iconv).
std::string Cp1251(const std::string &utf8);

} // namespace quilm_test
