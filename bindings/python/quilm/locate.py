"""Where in the source an error message points.

The library's error texts name a 0-based line ("в строке N"), sometimes a
position inside the stored line ("позиция P") and sometimes the offending word
between bars or apostrophes. This module turns them into a 1-based editor
line and column by the located-diagnostic rule written down once, in the
header comment of tools/diagnostics/diagnostics.h; the command ``quilm``
follows it too, and tests/fixtures/locate_cases.json is the table of cases
that both are tested on.

Everything here works on Windows-1251 bytes: columns count bytes, one per
character of the source, a tab counting as one column.
"""

from __future__ import annotations

import re
from dataclasses import dataclass

__all__ = ["Location", "Parsed", "locate", "parse_message", "editor_lines"]

_CP = "cp1251"
# The location clauses that end a library error text: " в строке N \n", or
# " в строке N позиция P\n" for an error inside a statement.
_LINE_ONLY = re.compile(" в строке ([0-9]+) \n\\Z".encode(_CP))
_LINE_AND_POSITION = re.compile(" в строке ([0-9]+) позиция ([0-9]+)\n\\Z".encode(_CP))
# The library cuts a longer message to this many bytes, keeping its line end:
# a position at the end of a message this long may have lost digits.
_LONGEST_MESSAGE = 199
_LARGEST_NUMBER = 2**31 - 1
# Bytes that bound a whole word in a stored line.
_BOUNDARY = b" ,:\t"


@dataclass(frozen=True)
class Parsed:
    """What an error text says: its line, position and word, where it has them."""

    line: int | None
    position: int | None
    word: bytes | None


@dataclass(frozen=True)
class Location:
    """A 1-based editor line and column, and how many bytes the mark covers;
    column and length are None when the source lacks the line."""

    line: int
    column: int | None
    length: int | None


def parse_message(text: bytes) -> Parsed:
    """Reads the line, the position and the quoted word out of an error text,
    by the rule of tools/diagnostics/diagnostics.h."""
    line = position = None
    head = text
    match = _LINE_AND_POSITION.search(text) or _LINE_ONLY.search(text)
    if match and max(int(number) for number in match.groups()) > _LARGEST_NUMBER:
        match = None  # more than the library's numbers can be
    if match:
        line = int(match.group(1))
        if match.re is _LINE_AND_POSITION and len(text) < _LONGEST_MESSAGE:
            position = int(match.group(2))
        head = text[: match.start()]
    word = None
    quotes = [at for at in (head.find(b"|"), head.find(b"'")) if at != -1]
    if quotes:
        first = min(quotes)
        last = head.rfind(head[first : first + 1])
        if last > first:
            word = head[first + 1 : last]
    return Parsed(line, position, word)


def editor_lines(source: bytes) -> list[bytes]:
    """The source's lines as an editor shows them: each ended by CR or CR LF."""
    lines = []
    start = 0
    while True:
        end = source.find(b"\r", start)
        if end == -1:
            lines.append(source[start:])
            return lines
        lines.append(source[start:end])
        start = end + 1
        if source[start : start + 1] == b"\n":
            start += 1


def _fold(data: bytes) -> bytes:
    # ASCII letters only, as the library folds words.
    return data.upper()


def _find_word(stored: bytes, word: bytes) -> int:
    folded_text, folded_word = _fold(stored), _fold(word)
    index = folded_text.find(folded_word)
    while index != -1:
        before = index == 0 or stored[index - 1] in _BOUNDARY
        after_at = index + len(word)
        after = after_at == len(stored) or stored[after_at] in _BOUNDARY
        if before and after:
            return index
        index = folded_text.find(folded_word, index + 1)
    return folded_text.find(folded_word)


def locate(text: bytes, source: bytes) -> Location | None:
    """The editor location of the error text `text` in `source` (the text
    the library translated), or None when the text names no line."""
    parsed = parse_message(text)
    if parsed.line is None:
        return None
    # The library reads up to the first zero byte, and the bytes after the
    # last CR form no line of its own.
    source = source.split(b"\0", 1)[0]
    number = parsed.line + 1
    if parsed.line >= source.count(b"\r"):
        return Location(number, None, None)
    editor = editor_lines(source)[parsed.line]
    stripped = editor.lstrip(b" \n")
    blanks = len(editor) - len(stripped)
    word = parsed.word
    if parsed.position is not None and word is not None:
        column, length = blanks + parsed.position - 1 - len(word) + 1, len(word)
    elif parsed.position is not None:
        column, length = blanks + parsed.position, 1
    elif word is not None:
        index = _find_word(stripped, word) if word else -1
        if index == -1:
            column, length = blanks + 1, 0
        else:
            column, length = blanks + index + 1, len(word)
    else:
        column, length = blanks + 1, len(stripped)
    # The column clamped to the line and the place just past its end, then
    # the range cut at that place.
    last = len(editor) + 1
    column = min(max(column, 1), last)
    return Location(number, column, max(min(length, last - column), 0))
