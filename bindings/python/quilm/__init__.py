"""Translate mnemocode into object files of functional code with libquilm.

    import quilm
    result = quilm.translate_file("program.mnc", "program.fc", level=1)
    for message in result.messages:
        print(message, end="")

A failed translation raises TranslationError, whose ``line`` and ``column``
(1-based) point into the source; a call that the library refuses (a debug
level out of range, another translation running) raises CallRefused.

Messages that the library sends from its worker thread are queued by a sink
that runs no Python code, and handed to the ``on_message`` callback on the
calling thread: from the library's idle hook while the call waits, and the
rest after it returns. Calls are serialized by a lock of this module.
"""

from __future__ import annotations

import collections
import ctypes
import os
import threading
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Union

from . import _native
from .locate import Location, locate, parse_message

__version__ = "1.0.0"
__all__ = [
    "CallRefused",
    "LibraryNotFound",
    "Location",
    "Result",
    "TranslationError",
    "locate",
    "translate_file",
    "translate_text",
]

LibraryNotFound = _native.LibraryNotFound
MessageCallback = Callable[[str], object]
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

ENCODING = "cp1251"
# The highest debug level each mode accepts.
MAX_FILE_LEVEL = 4
MAX_BUFFER_LEVEL = 2

_FAILURE_NOTICE = "Ошибка исполнения = 1!\n".encode(ENCODING)
_WORKER_NOT_STARTED = "Ошибка исполнения!\n".encode(ENCODING)
_BAD_LEVEL = "Неверное значение опции отладки!\n".encode(ENCODING)
# In file mode the banner comes from the calling thread and may reach the sink
# after the worker's error.
_BANNER_START = "Транслятор мнемокода".encode(ENCODING)


def _decode(raw: bytes) -> str:
    # 0x98 is the one byte Windows-1251 leaves undefined.
    return raw.decode(ENCODING, errors="backslashreplace")


@dataclass(frozen=True)
class Result:
    """A translation that wrote its object file."""

    output: Path
    messages: list[str]
    raw_messages: list[bytes] = field(repr=False)


class TranslationError(Exception):
    """The translation stopped at an error; nothing was written.

    ``text`` is the library's error message (Russian, decoded), ``line`` and
    ``column`` its 1-based place in the source and ``length`` how many bytes
    it covers (None when the message names no line; column and length None
    when it names a line that the source lacks), ``word`` the quoted word
    (or None) and ``messages`` every message of the call."""

    def __init__(
        self,
        text: str,
        *,
        source_name: str = "",
        location: Location | None = None,
        word: str | None = None,
        messages: list[str] | None = None,
    ) -> None:
        self.text = text
        self.source_name = source_name
        self.line = location.line if location else None
        self.column = location.column if location else None
        self.length = location.length if location else None
        self.word = word
        self.messages = messages or []
        super().__init__(str(self))

    def __str__(self) -> str:
        text = self.text.rstrip("\n").rstrip()
        if self.line is not None and self.column is not None:
            return f"{self.source_name}:{self.line}:{self.column}: {text}"
        if self.line is not None:  # a line that the source lacks
            return f"{self.source_name}:{self.line}: {text}"
        return f"{self.source_name}: {text}" if self.source_name else text


class CallRefused(TranslationError):
    """The library refused the call (result -1): ``reason`` says why."""

    def __init__(self, reason: str, *, text: str = "", messages: list[str] | None = None) -> None:
        self.reason = reason
        super().__init__(text, messages=messages)

    def __str__(self) -> str:
        return self.reason


# The library keeps one sink and one idle hook per process: these, registered
# for the length of each call. The sink is a builtin bound method, so that on
# the worker's small stack only C runs: ctypes makes bytes of the text and
# deque.append stores it.
_queue: collections.deque[bytes] = collections.deque()
_sink = _native.SINK_TYPE(_queue.append)
_lock = threading.RLock()
_state = threading.local()
_library: ctypes.CDLL | None = None


class _Call:
    """One call's messages, in order, and the callback that sees them."""

    def __init__(self, on_message: MessageCallback | None) -> None:
        self.raw: list[bytes] = []
        self.on_message = on_message
        self.error: BaseException | None = None

    def drain(self) -> None:
        while _queue:
            raw = _queue.popleft()
            self.raw.append(raw)
            if self.on_message is not None and self.error is None:
                try:
                    self.on_message(_decode(raw))
                except BaseException as error:  # re-raised once the call is over
                    self.error = error


_current: _Call | None = None


def _idle() -> None:
    # Runs on the calling thread while a file-mode call waits.
    if _current is not None:
        _current.drain()


_idle_hook = _native.IDLE_TYPE(_idle)


def _get_library() -> ctypes.CDLL:
    global _library
    if _library is None:
        _library = _native.load()
    return _library


def _run(export: str, first: bytes, output: PathLike, level: int, on_message) -> tuple[int, _Call]:
    global _current
    if getattr(_state, "busy", False):
        raise CallRefused("a translation cannot be started from inside another one's callback")
    call = _Call(on_message)
    with _lock:
        library = _get_library()
        _state.busy = True
        try:
            _queue.clear()
            _current = call
            library.Set_Func_Interface(_native.MESSAGE_SINK, ctypes.cast(_sink, ctypes.c_void_p))
            hook = ctypes.cast(_idle_hook, ctypes.c_void_p) if on_message else None
            library.Set_Func_Interface(_native.IDLE_HOOK, hook)
            try:
                code = getattr(library, export)(first, os.fsencode(output), int(level))
            finally:
                library.Set_Func_Interface(_native.MESSAGE_SINK, None)
                library.Set_Func_Interface(_native.IDLE_HOOK, None)
                _current = None
            call.drain()
        finally:
            _state.busy = False
    if call.error is not None:
        raise call.error
    return code, call


def _error_text(raw: list[bytes]) -> bytes:
    # The error is the last message, leaving out buffer mode's failure notice
    # and the banner, which may overtake it or come after it.
    for message in reversed(raw):
        if message != _FAILURE_NOTICE and not message.startswith(_BANNER_START):
            return message
    return b""


def _finish(
    code: int, call: _Call, output: PathLike, source: bytes | None, name: str, level: int, max_level: int
) -> Result:
    messages = [_decode(raw) for raw in call.raw]
    if code == 0:
        return Result(Path(os.fsdecode(output)), messages, call.raw)
    if code == 1:
        raw = _error_text(call.raw)
        parsed = parse_message(raw)
        location = locate(raw, source) if source is not None else None
        word = _decode(parsed.word) if parsed.word is not None else None
        raise TranslationError(
            _decode(raw), source_name=name, location=location, word=word, messages=messages
        )
    text = _decode(call.raw[-1]) if call.raw else ""
    if level > max_level or _BAD_LEVEL in call.raw:
        reason = f"debug level {level} refused: this mode accepts levels up to {max_level}"
    elif _WORKER_NOT_STARTED in call.raw:
        reason = "the library could not start its worker thread"
    else:
        reason = "refused: another translation is running in this process"
    raise CallRefused(reason, text=text, messages=messages)


def translate_file(
    source: PathLike, output: PathLike, level: int = 0, *, on_message: MessageCallback | None = None
) -> Result:
    """Translates the file `source` into the object file `output` (file mode:
    levels up to 4, the translation on the library's worker thread).

    `on_message` receives every message as str on the calling thread, while
    the call runs and after it. Raises TranslationError at an error (with the
    line and column in the file) and CallRefused for result -1."""
    encoded = os.fsencode(source)
    code, call = _run("Compile_file_QUIL", encoded, output, level, on_message)
    text = None
    if code == 1:
        try:
            text = Path(os.fsdecode(encoded)).read_bytes()
        except OSError:
            text = None
    return _finish(code, call, output, text, os.fsdecode(encoded), level, MAX_FILE_LEVEL)


def translate_text(
    text: Union[str, bytes],
    output: PathLike,
    level: int = 0,
    *,
    on_message: MessageCallback | None = None,
    source_name: str = "<text>",
) -> Result:
    """Translates the mnemocode `text` into the object file `output` (buffer
    mode: levels up to 2, on the calling thread). A str is encoded to
    Windows-1251; lines end with CR (or CR LF).

    Raises TranslationError at an error (with the line and column in the
    text) and CallRefused for result -1."""
    if isinstance(text, str):
        data = text.encode(ENCODING)
    elif isinstance(text, (bytes, bytearray, memoryview)):
        data = bytes(text)
    else:
        raise TypeError(f"text must be str or bytes, not {type(text).__name__}")
    if b"\0" in data:
        raise ValueError("the text holds a NUL byte, which would end it for the library")
    code, call = _run("Compile_buffer_QUIL", data, output, level, on_message)
    return _finish(code, call, output, data, source_name, level, MAX_BUFFER_LEVEL)
