// Translation cost against source size: every pass must stay linear, so the
// time per line stays flat from a thousand lines to a million.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "front_end/model.h"
#include "interface/driver.h"
#include "interface/dumps.h"
#include "messages/messages.h"
#include "quilm.h"

namespace {

// A program of about `lines` lines: functions with arguments, locals, named
// values, labels, jumps between them and calls to other functions.
std::string Program_of(std::int64_t lines) {
  std::string source = ".GLOBAL COUNT, LIMIT\r\nLIMIT 100\r\nSTEP 1.5\r\n.ENDGLOB\r\n";
  constexpr int kBody = 12; // statements per function
  const std::int64_t functions = lines / (kBody + 12) + 1;
  for (std::int64_t f = 0; f < functions; ++f) {
    const std::string id = std::to_string(f);
    source += ".DEFINE F" + id + " A, B\r\n.VAR T, U\r\n.TEXT\r\nT 0\r\nU \"text " + id + "\"\r\n";
    source += "K" + id + " (1 2 (3 4))\r\nS" + id + " [a b]\r\nV" + id + " 3.25\r\n.CODE\r\n";
    source += "L" + id + ":\r\n";
    for (int s = 0; s < kBody / 6; ++s) {
      source += "LOADAL A\r\nPUSHC K" + id + "\r\nSAVEVL T\r\nCALL F" + std::to_string((f + 1) % functions) +
                "\r\nSETIF 3 ; remark\r\nJNZ L" + id + "\r\n";
    }
    source += "PUSHC V" + id + "\r\nRET\r\n";
  }
  return source + ".END\r\n";
}

void BM_Translate(benchmark::State &state) {
  const std::string source = Program_of(state.range(0));
  std::int64_t lines = 0;
  for (const char c : source) lines += c == '\r';
  for (auto _ : state) {
    const bool ok = quilm::Run_guarded(
        [](const void *text) { quilm::Translate_text(static_cast<const char *>(text), "/dev/null"); },
        source.c_str());
    if (!ok) state.SkipWithError("translation failed");
  }
  state.SetComplexityN(lines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_Translate)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A single long line and one huge value: the splitter and the literal reader.
void BM_Long_literal(benchmark::State &state) {
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  const std::string source = ".DEFINE F\r\n.TEXT\r\nS \"" + body + "\"\r\nL (" + body +
                             ")\r\n.CODE\r\nPUSHC S\r\nPUSHC L\r\n.END\r\n";
  for (auto _ : state) {
    quilm::Run_guarded(
        [](const void *text) { quilm::Translate_text(static_cast<const char *>(text), "/dev/null"); },
        source.c_str());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_Long_literal)
    ->RangeMultiplier(10)
    ->Range(10000, 10000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The program of QUILM_BENCH_SOURCE (a file), or a generated one.
std::string Pass_source() {
  const char *name = std::getenv("QUILM_BENCH_SOURCE");
  if (name == nullptr) return Program_of(200000);
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The passes one after another: each case runs the passes up to and including
// the one it names, so the time of one pass is the step from the case before.
void BM_Passes_up_to(benchmark::State &state) {
  static const std::string source = Pass_source();
  const auto last = static_cast<quilm::Pass>(state.range(0));
  static constexpr const char *kNames[] = {"lines",  "statements", "literals", "operands",
                                           "labels", "code",       "object"};
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    quilm::Pass stop = last;
    const bool ok = quilm::Run_guarded(
        [](const void *pass) {
          quilm::Run_passes({source.c_str(), "/dev/null"}, *static_cast<const quilm::Pass *>(pass), 0);
        },
        &stop);
    quilm::Empty_model();
    if (!ok) state.SkipWithError("translation failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_Passes_up_to)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// Each dump alone, over the model that the passes before it leave, into an
// empty sink: the library's own cost of its messages (formatting and
// delivery), without a host's. One more run, untimed, counts the messages;
// message_rate is messages per second.
std::int64_t dump_messages = 0;

void BM_Dump(benchmark::State &state) {
  static const std::string source = Pass_source();
  struct Step {
    const char *name;
    quilm::Pass after;
    void (*dump)();
  };
  static constexpr Step kSteps[] = {{"lines", quilm::Pass::Lines, &quilm::Dump_lines},
                                    {"statements", quilm::Pass::Statements, &quilm::Dump_statements},
                                    {"resolved", quilm::Pass::Labels, &quilm::Dump_resolved},
                                    {"tables", quilm::Pass::Code, &quilm::Dump_tables}};
  const Step &step = kSteps[state.range(0)];
  state.SetLabel(step.name);
  struct Context {
    const Step *step;
    benchmark::State *state;
  } context{&step, &state};
  auto &sink = quilm::Interface_state().message_sink;
  const MessageSink previous = sink.exchange(+[](const char *) {});
  dump_messages = 0;
  const bool ok = quilm::Run_guarded(
      [](const void *raw) {
        const auto *run = static_cast<const Context *>(raw);
        quilm::Run_passes({source.c_str(), "/dev/null"}, run->step->after, 0);
        for (auto _ : *run->state) run->step->dump();
        quilm::Interface_state().message_sink.store(+[](const char *) { ++dump_messages; });
        run->step->dump();
      },
      &context);
  sink.store(previous);
  quilm::Empty_model();
  if (!ok) state.SkipWithError("translation failed");
  state.counters["messages"] = static_cast<double>(dump_messages);
  state.counters["message_rate"] =
      benchmark::Counter(static_cast<double>(dump_messages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Dump)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

double Process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A file-mode call as a host makes it: the worker translates while the caller
// waits, blocked (no idle hook) or calling an empty idle hook. cpu_per_wall is
// the CPU time of the whole process over the wall time: about 1 when the
// caller sleeps, 2 when it spins beside the worker.
void BM_File_mode(benchmark::State &state) {
  const std::string source = Program_of(100000);
  char path[] = "/tmp/quilm-bench-XXXXXX";
  const int descriptor = mkstemp(path);
  if (descriptor < 0 ||
      write(descriptor, source.data(), source.size()) != static_cast<ssize_t>(source.size())) {
    state.SkipWithError("cannot write the source file");
    return;
  }
  close(descriptor);
  Set_Func_Interface(QUILM_IDLE_HOOK, state.range(0) != 0 ? +[] {} : nullptr);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpu_start = Process_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    if (Compile_file_QUIL(path, "/dev/null", 0) != 0) state.SkipWithError("translation failed");
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    cpu += Process_cpu_seconds() - cpu_start;
  }
  Set_Func_Interface(QUILM_IDLE_HOOK, nullptr);
  unlink(path);
  state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
}
BENCHMARK(BM_File_mode)->ArgName("idle_hook")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
