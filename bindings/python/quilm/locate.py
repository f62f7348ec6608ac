"""Where in the source an error message points.

The library's error texts name a 0-based line ("в строке N"), sometimes a
position inside the stored line ("позиция P") and sometimes the offending word
between bars or apostrophes. This module turns them into a 1-based editor
line and column by the rule that the command ``quilm`` prints too.

Everything here works on Windows-1251 bytes: columns count bytes, one per
character of the source, a tab counting as one column.
"""

from __future__ import annotations

import re
from dataclasses import dataclass

__all__ = ["Location", "Parsed", "locate", "parse_message", "editor_lines"]

_CP = "cp1251"
_LINE = re.compile(" в строке (-?[0-9]+)".encode(_CP))
_POSITION = re.compile(" позиция (-?[0-9]+)".encode(_CP))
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
    """A 1-based editor line and column, and how many bytes the mark covers."""

    line: int
    column: int
    length: int


def parse_message(text: bytes) -> Parsed:
    """Reads the line, the position and the quoted word out of an error text."""
    line_match = None
    for line_match in _LINE.finditer(text):
        pass
    position = _POSITION.search(text, line_match.end()) if line_match else None
    head = text[: line_match.start()] if line_match else text
    word = None
    for quote in (b"|", b"'"):
        first = head.find(quote)
        last = head.rfind(quote)
        if first != -1 and last > first:
            word = head[first + 1 : last]
            break
    return Parsed(
        int(line_match.group(1)) if line_match else None,
        int(position.group(1)) if position else None,
        word,
    )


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
    """The editor location of the error text `text` in `source`, or None when
    the text names no line."""
    parsed = parse_message(text)
    if parsed.line is None:
        return None
    lines = editor_lines(source)
    number = parsed.line + 1
    editor = lines[parsed.line] if 0 <= parsed.line < len(lines) else b""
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
    column = min(max(column, 1), len(editor) + 1)
    return Location(number, column, length)
