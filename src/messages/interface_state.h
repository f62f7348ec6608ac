// The process-wide state of the interface layer, shared by every call of every
// export. Callback slots, the result code and the done flag are atomics: the
// worker writes while the calling thread reads, and the host may replace a
// callback while a translation runs.
#pragma once

#include <atomic>

#include "quilm.h"

namespace quilm {

struct InterfaceState {
  std::atomic<MessageSink> message_sink{nullptr};
  std::atomic<QuilmCallback> aux_callback{nullptr};
  std::atomic<IdleHook> idle_hook{nullptr};
  std::atomic<int> debug_level{0};
  const char *source_name = nullptr;
  const char *output_name = nullptr;
  std::atomic<int> result_code{0};
  std::atomic<int> done_flag{0};
};

namespace detail {
extern constinit InterfaceState interface_state;
}

// Inline: every message reads its sink here.
inline InterfaceState &Interface_state() { return detail::interface_state; }

} // namespace quilm
