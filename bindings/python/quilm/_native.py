"""Finding and loading libquilm, and the three exports with their types."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path

SINK_TYPE = ctypes.CFUNCTYPE(None, ctypes.c_char_p)
IDLE_TYPE = ctypes.CFUNCTYPE(None)

MESSAGE_SINK = 1
IDLE_HOOK = 4

if sys.platform == "win32":
    _FILE_NAMES = ("quilm.dll",)
elif sys.platform == "darwin":
    _FILE_NAMES = ("libquilm.1.dylib", "libquilm.dylib")
else:
    _FILE_NAMES = ("libquilm.so.1", "libquilm.so")


class LibraryNotFound(OSError):
    """libquilm could be found nowhere."""


def _candidates():
    """Library names to try, in order; the system search is run only if needed."""
    explicit = os.environ.get("QUILM_LIBRARY")
    if explicit:
        yield explicit
        return
    # A source checkout: the package sits in bindings/python of the tree, and
    # the release build puts the library in build/release/src.
    build = Path(__file__).resolve().parents[3] / "build" / "release" / "src"
    for name in _FILE_NAMES:
        if (build / name).exists():
            yield str(build / name)
    # The installed library, by its SONAME or as the system finds it.
    yield _FILE_NAMES[0]
    system = ctypes.util.find_library("quilm")
    if system and system != _FILE_NAMES[0]:
        yield system


def load() -> ctypes.CDLL:
    """Loads the library: QUILM_LIBRARY, else a build tree, else the install.

    CDLL (not PyDLL) releases the interpreter lock during every call, so that
    the library's worker can hand messages to a ctypes callback while the
    calling thread waits in the export."""
    tried = []
    for name in _candidates():
        try:
            library = ctypes.CDLL(name)
        except OSError as error:
            tried.append(f"{name} ({error})")
            continue
        library.Set_Func_Interface.argtypes = [ctypes.c_int, ctypes.c_void_p]
        library.Set_Func_Interface.restype = None
        for export in (library.Compile_file_QUIL, library.Compile_buffer_QUIL):
            export.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
            export.restype = ctypes.c_int
        return library
    raise LibraryNotFound(
        "libquilm not found; set QUILM_LIBRARY to its path. Tried: " + "; ".join(tried)
    )
