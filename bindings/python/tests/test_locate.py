"""The located-diagnostic rule: library error texts to 1-based editor places.

The cases are the shared table tests/fixtures/locate_cases.json, which the
C++ diagnostics test reads too: each a source, an error text as the library
words it (UTF-8 there, Windows-1251 here), whether the library really sends
that text for that source, and the expected line, column, length and word
(null where there is none)."""

import json
import os
from pathlib import Path

import pytest

from quilm.locate import editor_lines, locate, parse_message

TABLE = Path(os.environ.get("QUILM_FIXTURES_DIR", Path(__file__).resolve().parents[3] / "tests" / "fixtures"))
CASES = json.loads((TABLE / "locate_cases.json").read_text(encoding="utf-8"))
TRANSLATED = [case for case in CASES if case["translated"]]


def expected(case):
    if case["line"] is None:
        return None
    return (case["line"], case["column"], case["length"])


@pytest.mark.parametrize("case", CASES, ids=[case["name"] for case in CASES])
def test_location(case):
    message = case["message"].encode("cp1251")
    place = locate(message, case["source"].encode("cp1251"))
    assert (None if place is None else (place.line, place.column, place.length)) == expected(case)
    word = parse_message(message).word
    assert (None if word is None else word.decode("cp1251")) == case["word"]


@pytest.mark.parametrize("case", TRANSLATED, ids=[case["name"] for case in TRANSLATED])
def test_translated_error_carries_its_place(tmp_path, case):
    # Through the package as a host uses it: the library's own message.
    import quilm

    with pytest.raises(quilm.TranslationError) as caught:
        quilm.translate_text(case["source"], tmp_path / "out.fc")
    error = caught.value
    assert error.text == case["message"]
    assert (error.line, error.column, error.length, error.word) == (
        case["line"],
        case["column"],
        case["length"],
        case["word"],
    )


def test_a_line_the_source_lacks_is_named_without_a_column():
    import quilm

    location = locate("Ошибка - метка ошибочна в строке 5 \n".encode("cp1251"), b"A\rB\r")
    error = quilm.TranslationError("Ошибка - метка ошибочна в строке 5 \n", source_name="p.mnc", location=location)
    assert str(error) == "p.mnc:6: Ошибка - метка ошибочна в строке 5"


def test_parse_takes_the_word_between_the_outer_quotes():
    parsed = parse_message("Ошибка - повторное объявление функции |A|B| в строке 7 \n".encode("cp1251"))
    assert (parsed.line, parsed.position, parsed.word) == (7, None, b"A|B")
    parsed = parse_message("Ошибка - двойная метка в строке 3 позиция 12\n".encode("cp1251"))
    assert (parsed.line, parsed.position, parsed.word) == (3, 12, None)


def test_editor_lines_end_at_cr_with_an_optional_lf():
    assert editor_lines(b"a\r\nb\rc\n\rd") == [b"a", b"b", b"c\n", b"d"]
    assert editor_lines(b"") == [b""]
