/* A small host for bench/exactness.sh: loads a libquilm.so by path, translates
 * SOURCE at LEVEL in file or buffer mode and writes every message the sink
 * receives, each followed by a zero byte, to MESSAGES; prints the result code.
 * Messages that arrive on the calling thread (the banner, in file mode) go to
 * MESSAGES.caller instead: their order against the worker's is not fixed.
 *
 * usage: dump_host LIBRARY file|buffer LEVEL SOURCE OUTPUT MESSAGES */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*Callback)(void);
typedef void (*SetFunc)(int, Callback);
typedef int (*Compile)(const char *, const char *, int);

static FILE *messages;
static FILE *caller_messages;
static pthread_t caller;

/* Each stream has one writer: the worker writes MESSAGES, the calling thread
 * MESSAGES.caller (every message, in buffer mode). So the bytes
 * go in without the stream's lock, and without measuring the text first:
 * the host's own cost of a message stays small beside the library's. */
static void Sink(const char *text) {
  FILE *const stream = pthread_equal(pthread_self(), caller) ? caller_messages : messages;
  do putc_unlocked(*text, stream);
  while (*text++ != '\0');
}

static char *Read_whole(const char *name) {
  FILE *file = fopen(name, "rb");
  char *text;
  long size;
  if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0)
    return NULL;
  text = malloc((size_t)size + 1);
  if (text == NULL || fread(text, 1, (size_t)size, file) != (size_t)size) return NULL;
  text[size] = '\0';
  fclose(file);
  return text;
}

int main(int argc, char **argv) {
  void *library;
  SetFunc set_func;
  Compile compile;
  int buffer_mode, result;
  if (argc != 7) {
    fputs("usage: dump_host LIBRARY file|buffer LEVEL SOURCE OUTPUT MESSAGES\n", stderr);
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dump_host: %s\n", dlerror());
    return 2;
  }
  buffer_mode = strcmp(argv[2], "buffer") == 0;
  set_func = (SetFunc)dlsym(library, "Set_Func_Interface");
  compile = (Compile)dlsym(library, buffer_mode ? "Compile_buffer_QUIL" : "Compile_file_QUIL");
  messages = fopen(argv[6], "wb");
  {
    char name[4096];
    snprintf(name, sizeof name, "%s.caller", argv[6]);
    caller_messages = fopen(name, "wb");
  }
  caller = pthread_self();
  if (set_func == NULL || compile == NULL || messages == NULL || caller_messages == NULL) return 2;
  set_func(1, (Callback)Sink);
  if (buffer_mode) {
    char *text = Read_whole(argv[4]);
    if (text == NULL) return 2;
    result = compile(text, argv[5], atoi(argv[3]));
    free(text);
  } else {
    result = compile(argv[4], argv[5], atoi(argv[3]));
  }
  fclose(messages);
  fclose(caller_messages);
  printf("%d\n", result);
  return 0;
}
