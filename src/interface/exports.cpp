// The three exports.
#include "interface/driver.h"
#include "interface/worker_thread.h"
#include "messages/interface_state.h"
#include "messages/messages.h"
#include "quilm.h"

namespace quilm {
namespace {

InterfaceState &state = Interface_state();

constexpr int kMaxFileLevel = 4;
constexpr int kMaxBufferLevel = 2;

void Show_banner() { Emit_message(kBanner); }

// A level the export does not accept: the banner, the message, and -1.
int Reject_level() {
  Show_banner();
  Emit_message(kBadDebugLevel);
  return -1;
}

void Run_file_translation(const void *) {
  Translate_file(state.source_name, state.output_name);
  state.result_code.store(0, std::memory_order_release);
}

// The worker's whole life. Setting the done flag is its last touch of library
// state, after unwinding, so nothing of the translation outlives the wait.
void Worker_entry(void *) {
  Run_guarded(&Run_file_translation, nullptr);
  state.done_flag.store(1, std::memory_order_release);
}

struct BufferJob {
  const char *source_text;
  const char *output_name;
};

void Run_buffer_translation(const void *context) {
  const auto *job = static_cast<const BufferJob *>(context);
  if (job->source_text == nullptr) Fail(kNoSuchFile, "");
  Translate_text(job->source_text, job->output_name);
}

} // namespace

} // namespace quilm

using namespace quilm;

extern "C" QUILM_API void Set_Func_Interface(int type, QuilmCallback callback) {
  switch (type) {
  case QUILM_MESSAGE_SINK:
    state.message_sink.store(reinterpret_cast<MessageSink>(callback), std::memory_order_release);
    break;
  case QUILM_AUX_CALLBACK: state.aux_callback.store(callback, std::memory_order_release); break;
  case QUILM_IDLE_HOOK:
    state.idle_hook.store(reinterpret_cast<IdleHook>(callback), std::memory_order_release);
    break;
  default: break;
  }
}

extern "C" QUILM_API int Compile_file_QUIL(const char *source_name, const char *output_name,
                                           int debug_level) {
  state.debug_level.store(debug_level, std::memory_order_relaxed);
  if (debug_level > kMaxFileLevel) return Reject_level();
  state.source_name = source_name;
  state.output_name = output_name;
  state.result_code.store(0, std::memory_order_relaxed);
  state.done_flag.store(0, std::memory_order_relaxed);
  WorkerThread worker;
  if (!worker.Start(&Worker_entry, nullptr)) {
    Emit_message(kWorkerNotStarted);
    return -1;
  }
  Show_banner();
  while (state.done_flag.load(std::memory_order_acquire) == 0) {
    const IdleHook hook = state.idle_hook.load(std::memory_order_acquire);
    if (hook != nullptr) hook();
  }
  worker.Join();
  return state.result_code.load(std::memory_order_acquire);
}

extern "C" QUILM_API int Compile_buffer_QUIL(const char *source_text, const char *output_name,
                                             int debug_level) {
  state.debug_level.store(debug_level, std::memory_order_relaxed);
  if (debug_level > kMaxBufferLevel) return Reject_level();
  const BufferJob job{source_text, output_name};
  if (Run_guarded(&Run_buffer_translation, &job)) return 0;
  Emit_message(kTranslationFailed, 1);
  return 1;
}
