"""The package through the real library: results, errors with their place,
refused calls, the worker's messages, and threads."""

import ast
import ctypes
import mmap
import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import quilm
from conftest import PACKAGE_DIR, cp1251

GOOD = ".DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n"
# The object file of GOOD: no globals, one function F with one RET.
GOOD_OBJECT = bytes.fromhex("46430001 00000000 01000000 02000000 4600 00000000 00000000 00000000 00000000 01000000 55")
BANNER = "Транслятор мнемокода в функциональный код. v.0.4 \nWorked in Meridian conception.\n"
FAILURE_NOTICE = "Ошибка исполнения = 1!\n"


def read_messages(path: Path) -> list[str]:
    """The C host's messages, one per line between double quotes with C escapes."""
    messages = []
    for line in path.read_bytes().decode("ascii").splitlines():
        raw = ast.literal_eval("b" + line)
        messages.append(raw.decode("cp1251"))
    return messages


def run_python(code: str, **env) -> subprocess.CompletedProcess:
    """Runs `code` in a fresh interpreter with the package on its path: a crash
    or a hang there fails one test instead of the run."""
    environment = dict(os.environ, PYTHONPATH=str(PACKAGE_DIR), PYTHONDONTWRITEBYTECODE="1", **env)
    return subprocess.run(
        [sys.executable, "-c", code], env=environment, capture_output=True, text=True, timeout=120
    )


def test_object_file_and_messages_of_both_modes(tmp_path):
    source = tmp_path / "good.mnc"
    source.write_bytes(GOOD.encode())
    result = quilm.translate_file(source, tmp_path / "file.fc")
    assert result.output == tmp_path / "file.fc"
    assert (tmp_path / "file.fc").read_bytes() == GOOD_OBJECT
    assert len(result.messages) == 1 and result.messages[0].startswith(BANNER)
    result = quilm.translate_text(GOOD, tmp_path / "text.fc")
    assert (tmp_path / "text.fc").read_bytes() == GOOD_OBJECT
    assert result.messages == []


def test_level_four_messages_are_the_c_hosts(fixtures, output):
    seen = []
    result = quilm.translate_file(fixtures / "example.mnc", output, 4, on_message=seen.append)
    without_banner = [m for m in result.messages if not m.startswith(BANNER)]
    assert without_banner == read_messages(fixtures / "example.level4.messages")
    assert seen == result.messages
    assert result.raw_messages == [m.encode("cp1251") for m in result.messages]
    assert output.read_bytes() == (fixtures / "example.fc").read_bytes()


def test_str_and_bytes_texts_are_the_same_translation(tmp_path):
    # A string value with Cyrillic letters: str goes to the library as Windows-1251.
    text = '.DEFINE F\r.TEXT\rS "Привет"\r.CODE\rPUSHC S\rRET\r.END\r'
    quilm.translate_text(text, tmp_path / "str.fc")
    quilm.translate_text(text.encode("cp1251"), tmp_path / "bytes.fc")
    assert (tmp_path / "str.fc").read_bytes() == (tmp_path / "bytes.fc").read_bytes()
    assert "Привет".encode("cp1251") in (tmp_path / "str.fc").read_bytes()
    with pytest.raises(ValueError, match="NUL"):
        quilm.translate_text(b"RET\0", tmp_path / "nul.fc")
    with pytest.raises(TypeError):
        quilm.translate_text(42, tmp_path / "int.fc")


# A source, the error text, and the expected 1-based line, column and word.
ERRORS = [
    (".DEFINE F\r\n.CODE\r\n  FOO\r\n.END\r\n", "Ошибка - Нет такой команды или слова |FOO| в строке 2 позиция 4\n", 3, 3, "FOO"),
    (".define f\r.code\r foo x\rRET\r.END\r", "Ошибка - Нет такой команды или слова |FOO| в строке 2 позиция 4\n", 3, 2, "FOO"),
    (".DEFINE F\r.CODE\rL: M: RET\r.END\r", "Ошибка - двойная метка в строке 2 позиция 5\n", 3, 5, None),
    (".DEFINE F\r.CODE\r  jmp nowhere\rRET\r.END\r", "Ошибка - отсутствует метка |nowhere| в строке 2 \n", 3, 7, "nowhere"),
    (".DEFINE F A\r.CODE\rLOADAL B\rRET\r.END\r", "Ошибка - отсутствует объявление аргумента |B| в строке 2 \n", 3, 8, "B"),
    (".DEFINE F\r.CODE\rRET\r.DEFINE F\r.CODE\rRET\r.END\r", "Ошибка - повторное объявление функции |F| в строке 3 \n", 4, 9, "F"),
    (".DEFINE F\r.CODE\rL:\rL: RET\r.END\r", "Ошибка - двойная метка 'L' в строке 3 \n", 4, 1, "L"),
    (".DEFINE F\r.CODE\r.END\r", "Ошибка - отсутствует код в функции |F| \n", None, None, "F"),
]


@pytest.mark.parametrize("source, text, line, column, word", ERRORS)
@pytest.mark.parametrize("mode", ["file", "text"])
def test_errors_carry_their_place_in_the_source(tmp_path, mode, source, text, line, column, word):
    path = tmp_path / "bad.mnc"
    path.write_bytes(source.encode())
    with pytest.raises(quilm.TranslationError) as caught:
        if mode == "file":
            quilm.translate_file(path, tmp_path / "bad.fc")
        else:
            quilm.translate_text(source, tmp_path / "bad.fc", source_name=str(path))
    error = caught.value
    assert type(error) is quilm.TranslationError
    assert (error.text, error.line, error.column, error.word) == (text, line, column, word)
    if mode == "file":  # the banner comes from the calling thread, before or after the error
        assert [message for message in error.messages if not message.startswith(BANNER)][-1] == text
    else:
        assert error.messages[-1] == FAILURE_NOTICE
    place = f"{path}:{line}:{column}: " if line else f"{path}: "
    assert str(error) == place + text.rstrip()
    assert not (tmp_path / "bad.fc").exists()


@pytest.mark.parametrize("order", ["banner first", "banner last"])
def test_the_error_is_found_whether_the_banner_comes_before_or_after_it(order):
    error = "Ошибка - отсутствует метка |L| в строке 3 \n".encode("cp1251")
    banner = BANNER.encode("cp1251")
    raw = [banner, error] if order == "banner first" else [error, banner]
    assert quilm._error_text(raw) == error


def test_missing_source_file(tmp_path):
    with pytest.raises(quilm.TranslationError) as caught:
        quilm.translate_file(tmp_path / "none.mnc", tmp_path / "none.fc")
    assert caught.value.text == f"Нет такого файла {tmp_path / 'none.mnc'}!\n"
    assert caught.value.line is None


@pytest.mark.parametrize(
    "call, level, reason",
    [
        (quilm.translate_file, 5, "debug level 5 refused: this mode accepts levels up to 4"),
        (quilm.translate_text, 3, "debug level 3 refused: this mode accepts levels up to 2"),
    ],
)
def test_refused_levels(fixtures, output, call, level, reason):
    source = fixtures / "example.mnc" if call is quilm.translate_file else GOOD
    with pytest.raises(quilm.CallRefused) as caught:
        call(source, output, level)
    assert str(caught.value) == reason
    assert caught.value.text == "Неверное значение опции отладки!\n"
    assert caught.value.messages[0].startswith(BANNER)
    assert not output.exists()
    # Negative levels are accepted, without dumps.
    assert len(call(source, output, -7).messages) <= 1


def test_a_translation_from_a_callback_is_refused(fixtures, output, tmp_path):
    def nested(message):
        quilm.translate_text(GOOD, tmp_path / "nested.fc")

    with pytest.raises(quilm.CallRefused, match="from inside another one's callback"):
        quilm.translate_file(fixtures / "example.mnc", output, 1, on_message=nested)
    assert not (tmp_path / "nested.fc").exists()
    # The module is usable again afterwards.
    assert quilm.translate_text(GOOD, output).messages == []


def test_a_callbacks_exception_reaches_the_caller(fixtures, output):
    seen = []

    def failing(message):
        seen.append(message)
        raise KeyError("from the callback")

    with pytest.raises(KeyError, match="from the callback"):
        quilm.translate_file(fixtures / "example.mnc", output, 4, on_message=failing)
    assert len(seen) == 1  # not called again after it raised


def test_deep_recursion_in_the_callback_in_file_mode(fixtures, tmp_path):
    # A callback that formats a 400-deep list for every message of a level-4
    # file translation: far more stack than the worker's 32 KiB, so it must
    # run on the calling thread.
    code = f"""
import quilm, threading
deep = []
for _ in range(400):
    deep = [deep]
threads = set()
def show(message):
    threads.add(threading.get_ident())
    assert repr(deep).count("[") == 401
result = quilm.translate_file({str(fixtures / "example.mnc")!r}, {str(tmp_path / "deep.fc")!r}, 4, on_message=show)
assert threads == {{threading.get_ident()}}, threads
print(len(result.messages))
"""
    done = run_python(code)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == "147\n"


def _stack_used(start, argument) -> int:
    """Bytes of a painted 32 KiB stack that a thread running `start` touched."""
    size = 32768
    libc = ctypes.CDLL(None)
    stack = mmap.mmap(-1, size)
    stack.write(b"\xa5" * size)
    base = ctypes.addressof(ctypes.c_char.from_buffer(stack))
    attributes = ctypes.create_string_buffer(256)  # larger than any pthread_attr_t
    thread = ctypes.c_ulong()
    assert libc.pthread_attr_init(attributes) == 0
    assert libc.pthread_attr_setstack(attributes, ctypes.c_void_p(base), ctypes.c_size_t(size)) == 0
    assert libc.pthread_create(ctypes.byref(thread), attributes, start, argument) == 0
    assert libc.pthread_join(thread, None) == 0
    libc.pthread_attr_destroy(attributes)
    painted = stack[:]
    return size - (len(painted) - len(painted.lstrip(b"\xa5")))


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="measures a pthread stack")
def test_the_worker_sink_needs_little_stack():
    # The sink that the worker calls, on a foreign thread with a 32 KiB stack
    # as the worker has: only C runs (ctypes' callback entry, bytes of the
    # text, deque.append), so it uses little beyond the thread's own start.
    libc = ctypes.CDLL(None)
    baseline = _stack_used(ctypes.cast(libc.sched_yield, ctypes.c_void_p), None)
    text = ctypes.c_char_p(b"x" * 199)
    used = _stack_used(ctypes.cast(quilm._sink, ctypes.c_void_p), text)
    assert list(quilm._queue) == [b"x" * 199]
    quilm._queue.clear()
    assert used - baseline < 4096, (baseline, used)


def test_two_threads_translating_at_once(tmp_path):
    # Each thread translates its own program repeatedly; the module's lock
    # keeps their calls apart, so each sees only its own messages.
    sources = {
        "one": ".DEFINE ONE\r.CODE\rRET\r.END\r",
        "two": ".DEFINE TWO\r.CODE\rFOO\r.END\r",
    }
    failures = []

    def work(name):
        try:
            for round_ in range(40):
                path = tmp_path / f"{name}{round_}.mnc"
                path.write_bytes(sources[name].encode())
                if name == "one":
                    got = []
                    result = quilm.translate_file(path, tmp_path / f"{name}.fc", 1, on_message=got.append)
                    dumps = [m for m in result.messages if not m.startswith(BANNER)]
                    assert dumps == ["Pass 1:\n", "  0 -> |.DEFINE ONE|\n", "  1 -> |.CODE|\n", "  2 -> |RET|\n", "  3 -> |.END|\n"]
                    assert got == result.messages
                else:
                    with pytest.raises(quilm.TranslationError) as caught:
                        quilm.translate_text(sources[name], tmp_path / f"{name}.fc", 2)
                    assert caught.value.line == 3 and caught.value.word == "FOO"
                    assert all("ONE" not in m for m in caught.value.messages)
        except BaseException as error:  # reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(name,)) for name in sources]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []


def test_library_lookup(tmp_path):
    done = run_python("import quilm; quilm.translate_text('', 'x.fc')", QUILM_LIBRARY=str(tmp_path / "none.so"))
    assert done.returncode != 0
    assert "quilm.LibraryNotFound" in done.stderr or "LibraryNotFound" in done.stderr
    assert "QUILM_LIBRARY" in done.stderr and str(tmp_path / "none.so") in done.stderr


@pytest.mark.parametrize(
    "raw, level, reason",
    [
        ([], 0, "refused: another translation is running in this process"),
        ([cp1251("Ошибка исполнения!\n")], 0, "the library could not start its worker thread"),
    ],
)
def test_why_a_call_was_refused(raw, level, reason):
    # A translation of another host in the process, or a worker that cannot
    # start, gives -1 too; the module's own lock never lets two of its calls overlap.
    call = quilm._Call(None)
    call.raw = raw
    with pytest.raises(quilm.CallRefused) as caught:
        quilm._finish(-1, call, "out.fc", None, "x.mnc", level, quilm.MAX_FILE_LEVEL)
    assert str(caught.value) == reason


def test_the_library_is_loaded_without_holding_the_interpreter_lock():
    # With PyDLL the call would keep the lock that the worker's sink needs,
    # and a file-mode call would never end.
    library = quilm._get_library()
    assert isinstance(library, ctypes.CDLL) and not isinstance(library, ctypes.PyDLL)
