"""The located-diagnostic rule: library error texts to 1-based editor places.

One table of cases, each a source, an error text as the library words it and
the expected (line, column, length), or None for no location."""

import pytest

from quilm.locate import editor_lines, locate, parse_message

# Sources with the line ends and leading blanks the rule must see through.
CODE = b".DEFINE F\r\n.CODE\r\n   FOO 1\r\n.END\r\n"
LABELS = b".DEFINE F\r.CODE\rL: M: RET\r.END\r"
WORDS = b".DEFINE F A\r.VAR A\r.CODE\r  pushc XA, A\r.END\r"
TABS = b".DEFINE F\r.CODE\r\tLOADAL\tq\r.END\r"
LF_LEAD = b".DEFINE F\r\n\n .CODE\r"

CASES = [
    # position and word: the word ends just before the position
    ("position and word", CODE, "Ошибка - Нет такой команды или слова |FOO| в строке 2 позиция 4\n", (3, 4, 3)),
    ("position, word and line feeds", LF_LEAD, "Ошибка - Ошибочная команда |.CODE| в строке 1 позиция 6\n", (2, 3, 5)),
    ("position and no word: the colon", LABELS, "Ошибка - двойная метка в строке 2 позиция 5\n", (3, 5, 1)),
    # line and word, no position: the first whole word, letters folded
    ("whole word, not inside another", WORDS, "Ошибка - отсутствует объявление аргумента |A| в строке 3 \n", (4, 13, 1)),
    ("folded word found in lower case", WORDS, "Ошибка - Нет такой команды |PUSHC| в строке 3 \n", (4, 3, 5)),
    ("only a plain occurrence", WORDS, "Ошибка - отсутствует метка |X| в строке 3 \n", (4, 9, 1)),
    ("word not in the line", WORDS, "Ошибка - отсутствует метка |ZZ| в строке 3 \n", (4, 3, 0)),
    ("apostrophes", LABELS, "Ошибка - двойная метка 'M:' в строке 2 \n", (3, 4, 2)),
    ("a tab is one column", TABS, "Ошибка - отсутствует объявление аргумента |Q| в строке 2 \n", (3, 9, 1)),
    ("word before the line, not after it", LABELS, "Ошибка - метка |L| вне функции в строке 2 \n", (3, 1, 1)),
    # line only: the whole stored text
    ("line only", CODE, "Ошибка - метка ошибочна в строке 2 \n", (3, 4, 5)),
    ("line only, empty line", b"\r\r", "Ошибка - отсутствует имя функции в строке 1 \n", (2, 1, 0)),
    # clamped to the line
    ("position past the end", CODE, "Ошибка - Ошибочная команда |X| в строке 0 позиция 90\n", (1, 10, 1)),
    ("line past the source", CODE, "Ошибка - метка ошибочна в строке 9 \n", (10, 1, 0)),
    ("negative column", CODE, "Ошибка - Ошибочная команда |LONGWORD| в строке 1 позиция 2\n", (2, 1, 8)),
    # no line: no location
    ("no line", CODE, "Ошибка - отсутствует код в функции |F| \n", None),
    ("file message", CODE, "Нет такого файла x.mnc!\n", None),
]


@pytest.mark.parametrize("source, message, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_location(source, message, expected):
    place = locate(message.encode("cp1251"), source)
    assert (None if place is None else (place.line, place.column, place.length)) == expected


def test_parse_takes_the_word_between_the_outer_quotes():
    parsed = parse_message("Ошибка - повторное объявление функции |A|B| в строке 7 \n".encode("cp1251"))
    assert (parsed.line, parsed.position, parsed.word) == (7, None, b"A|B")
    parsed = parse_message("Ошибка - двойная метка в строке 3 позиция 12\n".encode("cp1251"))
    assert (parsed.line, parsed.position, parsed.word) == (3, 12, None)


def test_editor_lines_end_at_cr_with_an_optional_lf():
    assert editor_lines(b"a\r\nb\rc\n\rd") == [b"a", b"b", b"c\n", b"d"]
    assert editor_lines(b"") == [b""]
