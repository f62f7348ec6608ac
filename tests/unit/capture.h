// Runs passes of the internal library directly, with a sink that records
// every message, and tells whether the pass aborted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "front_end/model.h"
#include "interface/driver.h"
#include "messages/interface_state.h"
#include "messages/messages.h"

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

// The passes of a translation, in the driver's order.
using Stage = quilm::Pass;

// Runs the driver's passes over the NUL-terminated `source` up to and
// including `last`, without the dumps.
inline void Run_up_to(const char *source, Stage last) { quilm::Run_passes({source, nullptr}, last, 0); }

} // namespace quilm_test
