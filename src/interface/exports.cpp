// The three exports.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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

// Between two idle calls the caller waits this long for the worker's end.
constexpr std::chrono::milliseconds kIdlePause{1};

// One translation at a time in the process: taken at the entry of both
// translation exports before anything else, released as their last act, so a
// call from another thread, the sink or the idle hook is refused at once.
std::atomic<bool> busy{false};

class Occupancy {
public:
  Occupancy() noexcept {
    bool expected = false;
    taken_ =
        busy.compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed);
  }
  ~Occupancy() {
    if (taken_) busy.store(false, std::memory_order_release);
  }
  Occupancy(const Occupancy &) = delete;
  Occupancy &operator=(const Occupancy &) = delete;
  bool Taken() const { return taken_; }

private:
  bool taken_ = false;
};

constexpr int kRefused = -1;

bool Show_banner() { return Emit_message(kBanner); }

// A level the export does not accept: the banner, the message, and -1.
int Reject_level() {
  Show_banner();
  Emit_message(kBadDebugLevel);
  return -1;
}

// The end of the worker, as the waiting caller sees it.
class Ending {
public:
  void Signal() {
    {
      const std::lock_guard hold(lock_);
      ended_ = true;
    }
    changed_.notify_one();
  }
  void Wait_briefly() {
    std::unique_lock hold(lock_);
    changed_.wait_for(hold, kIdlePause, [this] { return ended_; });
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
};

void Run_file_translation(const void *) {
  Translate_file(state.source_name, state.output_name);
  state.result_code.store(0, std::memory_order_release);
}

// The worker's whole life. Setting the done flag is its last touch of
// translation state, after unwinding, so nothing of the translation outlives
// the wait; the signal after it only wakes the caller, which joins the worker
// before `ending` goes away.
void Worker_entry(void *ending) {
  Run_guarded(&Run_file_translation, nullptr);
  state.done_flag.store(1, std::memory_order_release);
  static_cast<Ending *>(ending)->Signal();
}

bool Call_idle_hook(const void *hook) {
  reinterpret_cast<IdleHook>(const_cast<void *>(hook))();
  return true;
}

// Calls the idle hook while the worker runs, pausing up to kIdlePause between
// calls. Without a hook (or once it threw, as it is not called again) it
// returns at once: joining the worker then waits for its end, and the caller
// is woken once, by the thread's exit, instead of by the signal and again by
// the exit.
void Wait_for_worker(Ending &ending) {
  bool hooks = true;
  while (state.done_flag.load(std::memory_order_acquire) == 0) {
    const IdleHook hook = hooks ? state.idle_hook.load(std::memory_order_acquire) : nullptr;
    if (hook == nullptr) return;
    if (!Run_host_call(&Call_idle_hook, reinterpret_cast<const void *>(hook))) hooks = false;
    ending.Wait_briefly();
  }
}

struct Launch {
  WorkerThread *worker;
  Ending *ending;
  bool started;
};

// Starts the worker and shows the banner; false (a cancel) only when the sink
// threw at the banner.
bool Launch_worker(const void *context) {
  auto *launch = static_cast<Launch *>(const_cast<void *>(context));
  launch->started = launch->worker->Start(&Worker_entry, launch->ending);
  return !launch->started || Show_banner();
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
  const Occupancy occupancy;
  if (!occupancy.Taken()) return kRefused;
  state.debug_level.store(debug_level, std::memory_order_relaxed);
  if (debug_level > kMaxFileLevel) return Reject_level();
  state.source_name = source_name;
  state.output_name = output_name;
  state.result_code.store(0, std::memory_order_relaxed);
  state.done_flag.store(0, std::memory_order_relaxed);
  Open_translation();
  Ending ending;
  WorkerThread worker;
  Launch launch{&worker, &ending, false};
  // Starting the worker and the banner count as one call on this thread: the
  // worker cannot pass its point of no return before the banner is out, so a
  // sink that throws at the banner cancels a translation that wrote nothing.
  Run_host_call(&Launch_worker, &launch);
  if (!launch.started) {
    state.source_name = nullptr;
    state.output_name = nullptr;
    Emit_message(kWorkerNotStarted);
    return -1;
  }
  Wait_for_worker(ending);
  worker.Join();
  return state.result_code.load(std::memory_order_acquire);
}

extern "C" QUILM_API int Compile_buffer_QUIL(const char *source_text, const char *output_name,
                                             int debug_level) {
  const Occupancy occupancy;
  if (!occupancy.Taken()) return kRefused;
  state.debug_level.store(debug_level, std::memory_order_relaxed);
  if (debug_level > kMaxBufferLevel) return Reject_level();
  Open_translation();
  const BufferJob job{source_text, output_name};
  if (Run_guarded(&Run_buffer_translation, &job)) return 0;
  Emit_message(kTranslationFailed, 1);
  return 1;
}
