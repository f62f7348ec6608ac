/* quilm: translator of mnemocode into functional code.
 *
 * The library prints nothing itself: every text it produces (the banner,
 * error messages, diagnostic dumps) is handed to the host's message sink as
 * a NUL-terminated Windows-1251 string that is valid only during the call.
 *
 * The library exports exactly three functions: Set_Func_Interface,
 * Compile_file_QUIL and Compile_buffer_QUIL. Everything else here (the typed
 * setters, the version numbers) lives in this header alone.
 *
 * Host contract, in short (each declaration below says its part):
 * - One translation at a time per process, in either mode and from any
 *   thread. A translation started while another runs, or from inside a
 *   callback, is refused: it returns -1 at once and emits no message.
 * - In file mode the translation runs on the library's worker thread, whose
 *   stack is 32 KiB; the message sink is called there (and once, for the
 *   banner, on the calling thread), so a sink must be small in stack and
 *   must serialize any state it shares with other threads.
 * - Callbacks return normally. A C++ exception thrown by a callback ends the
 *   translation as a failure (result 1); a callback must never longjmp out
 *   of the library, nor end the thread it was called on. */
#ifndef QUILM_H
#define QUILM_H

/* The version of this header and of the library it belongs to. The major
 * number is the library's SONAME version (libquilm.so.1): it changes only
 * when a host built against an older header would break. QUILM_VERSION is
 * one number for comparisons: major * 10000 + minor * 100 + patch. */
#define QUILM_VERSION_MAJOR 1
#define QUILM_VERSION_MINOR 0
#define QUILM_VERSION_PATCH 0
#define QUILM_VERSION (QUILM_VERSION_MAJOR * 10000 + QUILM_VERSION_MINOR * 100 + QUILM_VERSION_PATCH)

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

/* The typed setters are static inline: they cost no export. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define QUILM_INLINE static inline
#elif defined(__GNUC__)
#define QUILM_INLINE static __inline__
#elif defined(_MSC_VER)
#define QUILM_INLINE static __inline
#else
#define QUILM_INLINE static
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one message: a NUL-terminated Windows-1251 text that belongs to
 * the library and is valid only until the sink returns (copy it to keep
 * it). In file mode the sink runs on the worker thread (32 KiB of stack)
 * for every message but the banner, which comes from the calling thread, so
 * two calls may overlap; in buffer mode it runs on the calling thread. It
 * may call Set_Func_Interface, never a translation. */
typedef void (*QuilmMessageSink)(const char *text);
/* Called on the thread that called Compile_file_QUIL, from time to time while
 * the translation runs, never after the call has returned and never in
 * buffer mode. It may call Set_Func_Interface, never a translation. */
typedef void (*QuilmIdleHook)(void);
/* The generic callback type of Set_Func_Interface. Prefer the typed setters
 * below, which need no cast. */
typedef void (*QuilmCallback)(void);

/* The earlier names of the two callback types. */
typedef QuilmMessageSink MessageSink;
typedef QuilmIdleHook IdleHook;

enum {
  QUILM_MESSAGE_SINK = 1, /* callback is a QuilmMessageSink */
  QUILM_AUX_CALLBACK = 2, /* stored, never called */
  QUILM_IDLE_HOOK = 4     /* callback is a QuilmIdleHook */
};

/* Registers (or, with a null callback, removes) the callback of one type;
 * other types are ignored. Callable at any time from any thread, also from
 * a callback during a translation: each message or idle call uses the
 * callback registered when it begins (a call already under way may still
 * reach the one just replaced). The library keeps the pointer, nothing else. */
QUILM_API void Set_Func_Interface(int type, QuilmCallback callback);

/* Translates the file source_name into the object file output_name. The
 * translation runs on a worker thread; the calling thread emits the banner,
 * then waits (calling the idle hook) until it has ended. Both names are read
 * only while the call lasts. Returns 0 when the object file was written, 1
 * when the translation stopped at an error (its message went to the sink),
 * -1 for a debug level above 4 (after the banner and a message), for a worker
 * that cannot be started (after a message), or at once and without a message
 * when another translation is running. Levels 1 to 4 add the dumps. */
QUILM_API int Compile_file_QUIL(const char *source_name, const char *output_name, int debug_level);

/* Translates the NUL-terminated source_text (Windows-1251, lines ended by
 * CR) on the calling thread; the text is read only while the call lasts.
 * Returns 0 when the object file was written, 1 when the translation stopped
 * at an error (its message, then the failure notice with the value 1, went
 * to the sink), -1 for a debug level above 2 (after the banner and a message), or at
 * once and without a message when another translation is running. */
QUILM_API int Compile_buffer_QUIL(const char *source_text, const char *output_name, int debug_level);

/* Set_Func_Interface(QUILM_MESSAGE_SINK, sink) without a cast. */
QUILM_INLINE void Quilm_set_message_sink(QuilmMessageSink sink) {
#ifdef __cplusplus
  Set_Func_Interface(QUILM_MESSAGE_SINK, reinterpret_cast<QuilmCallback>(sink));
#else
  Set_Func_Interface(QUILM_MESSAGE_SINK, (QuilmCallback)sink);
#endif
}

/* Set_Func_Interface(QUILM_IDLE_HOOK, hook) without a cast. */
QUILM_INLINE void Quilm_set_idle_hook(QuilmIdleHook hook) { Set_Func_Interface(QUILM_IDLE_HOOK, hook); }

#ifdef __cplusplus
}
#endif

#endif /* QUILM_H */
