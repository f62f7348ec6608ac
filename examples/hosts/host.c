/* A minimal C host: translates SOURCE into OUTPUT in file mode and prints
 * every message (Windows-1251) as it comes. */
#include <quilm.h>
#include <stdio.h>

static void Print(const char *text) { fputs(text, stdout); }

int main(int argc, char **argv) {
  if (argc != 3) {
    fputs("usage: host SOURCE OUTPUT\n", stderr);
    return 2;
  }
  Quilm_set_message_sink(Print);
  return Compile_file_QUIL(argv[1], argv[2], 0);
}
