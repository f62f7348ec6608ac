/* quilm: translator of mnemocode into functional code.
 *
 * The library prints nothing itself: every text it produces (the banner,
 * error messages, diagnostic dumps) is handed to the host's MessageSink as
 * a NUL-terminated Windows-1251 string that is valid only during the call.
 *
 * Host contract: one translation at a time per process. A translation call
 * made while another runs (from another thread, or from a callback) is
 * refused: it returns -1 at once and does nothing. Callbacks return or throw;
 * they must never longjmp out of the library. In file mode the
 * sink is called from two threads: the banner from the calling thread, every
 * other message from the library's worker thread. */
#ifndef QUILM_H
#define QUILM_H

#if defined(_WIN32)
#if defined(QUILM_BUILD)
#define QUILM_API __declspec(dllexport)
#else
#define QUILM_API __declspec(dllimport)
#endif
#elif defined(QUILM_BUILD)
#define QUILM_API __attribute__((visibility("default")))
#else
#define QUILM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one message; the text belongs to the library. */
typedef void (*MessageSink)(const char *text);
/* Called repeatedly on the calling thread while a file-mode call waits. */
typedef void (*IdleHook)(void);
/* The generic callback type of Set_Func_Interface; cast a MessageSink or an
 * IdleHook to it. */
typedef void (*QuilmCallback)(void);

enum {
  QUILM_MESSAGE_SINK = 1, /* callback is a MessageSink */
  QUILM_AUX_CALLBACK = 2, /* stored, never called */
  QUILM_IDLE_HOOK = 4     /* callback is an IdleHook */
};

/* Registers (or, with a null callback, removes) the callback of one type;
 * other types are ignored. */
QUILM_API void Set_Func_Interface(int type, QuilmCallback callback);

/* Translates the file source_name into the object file output_name on a
 * worker thread. Returns 0 on success, 1 when the translation stopped at an
 * error, -1 for a debug level above 4 or a worker that cannot be started. */
QUILM_API int Compile_file_QUIL(const char *source_name, const char *output_name, int debug_level);

/* Translates the NUL-terminated source_text on the calling thread. Returns
 * 0 on success, 1 when the translation stopped at an error, -1 for a debug
 * level above 2. */
QUILM_API int Compile_buffer_QUIL(const char *source_text, const char *output_name, int debug_level);

#ifdef __cplusplus
}
#endif

#endif /* QUILM_H */
