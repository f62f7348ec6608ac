/* The public header as a host compiles it, in C and (the same file) in C++,
 * with strict warnings: the typed setters need no cast, the earlier callback
 * names still work, and the version macros are the project's version.
 *
 * usage: header_test SCRATCH_DIR */
#include <quilm.h>
#include <stdio.h>
#include <string.h>

#if QUILM_VERSION_MAJOR != QUILM_EXPECTED_MAJOR || QUILM_VERSION_MINOR != QUILM_EXPECTED_MINOR ||            \
    QUILM_VERSION_PATCH != QUILM_EXPECTED_PATCH
#error "the version macros of quilm.h differ from the project's version"
#endif
#if QUILM_VERSION != QUILM_EXPECTED_MAJOR * 10000 + QUILM_EXPECTED_MINOR * 100 + QUILM_EXPECTED_PATCH
#error "QUILM_VERSION is not major * 10000 + minor * 100 + patch"
#endif

static int messages = 0;
static int idle_calls = 0;

static void Sink(const char *text) {
  (void)text;
  ++messages;
}

static void Idle(void) { ++idle_calls; }

static int Check(int ok, const char *what) {
  if (!ok) fprintf(stderr, "header_test: %s\n", what);
  return ok ? 0 : 1;
}

int main(int argc, char **argv) {
  /* The earlier names are the same types. */
  MessageSink old_sink = Sink;
  QuilmMessageSink sink = old_sink;
  IdleHook old_hook = Idle;
  QuilmIdleHook hook = old_hook;
  char output[4096];
  int failures = 0;
  if (argc != 2 || strlen(argv[1]) > sizeof output - 16) {
    fputs("usage: header_test SCRATCH_DIR\n", stderr);
    return 2;
  }
  snprintf(output, sizeof output, "%s/header.fc", argv[1]);

  Quilm_set_message_sink(sink);
  Quilm_set_idle_hook(hook);
  failures +=
      Check(Compile_buffer_QUIL(".DEFINE F\r.CODE\rRET\r.END\r", output, 0) == 0, "good text not translated");
  failures += Check(messages == 0, "a good text at level 0 gave messages");
  failures +=
      Check(Compile_buffer_QUIL(".DEFINE F\r.CODE\rFOO\r.END\r", output, 0) == 1, "bad text not refused");
  failures += Check(messages == 2, "a bad text did not give its error and the failure notice");
  failures += Check(Compile_buffer_QUIL("", output, 3) == -1, "level 3 accepted in buffer mode");
  failures += Check(idle_calls == 0, "the idle hook was called in buffer mode");

  /* Removing through the typed setters silences the library. */
  Quilm_set_message_sink(NULL);
  Quilm_set_idle_hook(NULL);
  messages = 0;
  failures += Check(Compile_buffer_QUIL("", output, 5) == -1, "level 5 accepted");
  failures += Check(messages == 0, "a removed sink was still called");
  return failures == 0 ? 0 : 1;
}
