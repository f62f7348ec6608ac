"""quilm-lsp through its process: a table of requests and expected answers,
diagnostics of broken programs, and hostile input.

Usage: lsp_server_test.py PATH_TO_QUILM_LSP
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client  # noqa: E402

SERVER = None
URI = "file:///work/program.mnc"

# Editor lines, joined with CR LF; the numbers are the 0-based lines.
PROGRAM_LINES = [
    ".GLOBAL X, Y",        # 0
    "X 7",                 # 1
    ".ENDGLOB",            # 2
    ".DEFINE F A, B",      # 3
    ".VAR N",              # 4
    ".TEXT",               # 5
    "N 10",                # 6
    'S "hi"',              # 7
    ".CODE",               # 8
    "    LOADAL A",        # 9
    "    PUSHC S",         # 10
    "    CALL G",          # 11
    "L:",                  # 12
    "    SAVEVL N",        # 13
    "    JMP L",           # 14
    "    RET",             # 15
    ".DEFINE G A",         # 16
    ".CODE",               # 17
    "BACK: LOADAL A",      # 18
    "    JMP BACK",        # 19
    "    CALL F",          # 20
    "    RET",             # 21
    ".END",                # 22
]
PROGRAM = "\r\n".join(PROGRAM_LINES) + "\r\n"


def span(line, start, end):
    return {"start": {"line": line, "character": start}, "end": {"line": line, "character": end}}


def position(line, character):
    return {"textDocument": {"uri": URI}, "position": {"line": line, "character": character}}


def located(answer):
    """[(line, start, end)] of a definition or references answer."""
    if answer is None:
        return None
    return sorted((a["range"]["start"]["line"], a["range"]["start"]["character"], a["range"]["end"]["character"])
                  for a in answer)


def flat_symbols(symbols, parent=""):
    """(parent, name, kind, line, start, end) of every symbol of an answer, children too."""
    for s in symbols:
        r = s["selectionRange"]
        yield (parent, s["name"], s["kind"], r["start"]["line"], r["start"]["character"], r["end"]["character"])
        yield from flat_symbols(s.get("children", []), s["name"])


class Session(unittest.TestCase):
    def setUp(self):
        self.client = Client(SERVER)
        self.client.initialize()

    def tearDown(self):
        self.client.close()


class Navigation(Session):
    """Definitions and references follow the translator's scoping."""

    # (what, line, character, expected declaration (line, start, end) or None)
    DEFINITIONS = [
        ("jump to a label", 14, 8, (12, 0, 1)),
        ("jump back to a label on a statement's line", 19, 8, (18, 0, 4)),
        ("CALL to a later function", 11, 9, (16, 8, 9)),
        ("CALL to an earlier function", 20, 9, (3, 8, 9)),
        ("argument of F", 9, 11, (3, 10, 11)),
        ("argument of G, same name as F's", 18, 13, (16, 10, 11)),
        ("local variable", 13, 11, (4, 5, 6)),
        ("named value", 10, 10, (7, 0, 1)),
        ("value line of a local", 6, 0, (4, 5, 6)),
        ("value line of a global", 1, 0, (0, 8, 9)),
        ("a declaration is its own definition", 0, 11, (0, 11, 12)),
        ("just past the name", 14, 9, (12, 0, 1)),
        ("a mnemonic names nothing", 14, 5, None),
        ("a directive names nothing", 5, 3, None),
    ]

    def test_definitions(self):
        self.client.open(URI, PROGRAM)
        self.assertEqual(self.client.diagnostics(URI), [])
        for what, line, character, expected in self.DEFINITIONS:
            with self.subTest(what):
                answer = self.client.request("textDocument/definition", position(line, character))["result"]
                self.assertEqual(located(answer), None if expected is None else [expected])
                if answer is not None:
                    self.assertEqual(answer[0]["uri"], URI)

    # (what, line, character, include declaration, expected occurrences)
    REFERENCES = [
        ("label L, from a jump", 14, 8, True, [(12, 0, 1), (14, 8, 9)]),
        ("label BACK, without its declaration", 18, 2, False, [(19, 8, 12)]),
        ("argument A of F only", 3, 10, True, [(3, 10, 11), (9, 11, 12)]),
        ("argument A of G only", 18, 13, True, [(16, 10, 11), (18, 13, 14)]),
        ("local N with its value line", 13, 11, True, [(4, 5, 6), (6, 0, 1), (13, 11, 12)]),
        ("function G", 16, 8, True, [(11, 9, 10), (16, 8, 9)]),
        ("global X and its value line", 0, 8, True, [(0, 8, 9), (1, 0, 1)]),
    ]

    def test_references(self):
        self.client.open(URI, PROGRAM)
        self.client.diagnostics(URI)
        for what, line, character, include, expected in self.REFERENCES:
            with self.subTest(what):
                params = position(line, character)
                params["context"] = {"includeDeclaration": include}
                answer = self.client.request("textDocument/references", params)["result"]
                self.assertEqual(located(answer), sorted(expected))

    def test_document_symbols(self):
        self.client.open(URI, PROGRAM)
        self.client.diagnostics(URI)
        answer = self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": URI}})["result"]
        self.assertEqual(sorted(flat_symbols(answer)), sorted([
            ("", "X", 13, 0, 8, 9), ("", "Y", 13, 0, 11, 12),
            ("", "F", 12, 3, 8, 9), ("F", "A", 13, 3, 10, 11), ("F", "B", 13, 3, 13, 14),
            ("F", "N", 13, 4, 5, 6), ("F", "S", 14, 7, 0, 1), ("F", "L", 20, 12, 0, 1),
            ("", "G", 12, 16, 8, 9), ("G", "A", 13, 16, 10, 11), ("G", "BACK", 20, 18, 0, 4),
        ]))
        functions = {s["name"]: s["range"] for s in answer if s["kind"] == 12}
        self.assertEqual(functions["F"], {"start": {"line": 3, "character": 0}, "end": {"line": 15, "character": 7}})
        self.assertEqual(functions["G"]["start"]["line"], 16)

    def test_a_program_with_an_error_keeps_what_was_built(self):
        # The error stops resolution at line 19; the parse had built everything.
        broken = PROGRAM.replace("    JMP BACK", "    JMP NOWHERE")
        self.client.open(URI, broken)
        self.assertEqual(len(self.client.diagnostics(URI)), 1)
        answer = self.client.request("textDocument/definition", position(14, 8))["result"]
        self.assertEqual(located(answer), [(12, 0, 1)])
        symbols = self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": URI}})["result"]
        self.assertEqual(sorted(s["name"] for s in symbols), ["F", "G", "X", "Y"])

    def test_lines_the_passes_did_not_reach_answer_from_the_last_translation(self):
        # While a line is being typed the parse stops there; the lines the edit
        # did not touch still answer, from the version that last translated.
        self.client.open(URI, PROGRAM, 1)
        self.client.diagnostics(URI, 1)
        typing = PROGRAM_LINES[:9] + ["    LOADAL", "    FOO"] + PROGRAM_LINES[10:]
        self.client.change(URI, "\r\n".join(typing) + "\r\n", 2)
        self.assertEqual(len(self.client.diagnostics(URI, 2)), 1)
        cases = [
            ("a jump below the edit", 15, 8, [(13, 0, 1)]),
            ("a CALL below the edit", 21, 9, [(3, 8, 9)]),
            ("a local above the edit, from below it", 14, 11, [(4, 5, 6)]),
        ]
        for what, line, character, expected in cases:
            with self.subTest(what):
                answer = self.client.request("textDocument/definition", position(line, character))["result"]
                self.assertEqual(located(answer), expected)
        params = position(15, 8)
        params["context"] = {"includeDeclaration": True}
        answer = self.client.request("textDocument/references", params)["result"]
        self.assertEqual(located(answer), [(13, 0, 1), (15, 8, 9)])
        hover = self.client.request("textDocument/hover", position(14, 11))["result"]
        self.assertIn("declared on line 5", hover["contents"]["value"])
        self.assertEqual(hover["range"], span(14, 11, 12))
        # The edited lines themselves have no earlier meaning.
        self.assertIsNone(self.client.request("textDocument/definition", position(9, 11))["result"])


# A function of 37 statements: 32 resolved as one block, grouped by kind, then
# 5 more; every kind of operand in turn.
BLOCK_CYCLE = ["    LOADAL A", "    LOADVL V", "    CPA 3", "    PUSHC K", "    JMP L", "    CALL G"]
BLOCK_LINES = ([".DEFINE F A", ".VAR V", ".TEXT", "K 1", "E", ".CODE", "L:"]  # lines 0-6
               + [BLOCK_CYCLE[i % 6] for i in range(36)]  # 7-42
               + ["    RET", ".DEFINE G", ".CODE", "    CALL F", "    RET", ".END"])  # 43-48


class AfterAFailedAnalysis(Session):
    """An analysis that stops in resolution or code generation leaves some
    statements linked, also behind the failing one in its block: every name
    still has all its references and the document its symbols."""

    # Each declared name: where references are asked for, and every occurrence
    # (line, start, end) in the program as written above, its declaration first.
    OCCURRENCES = {
        "A": [(0, 10, 11), (7, 11, 12), (13, 11, 12), (19, 11, 12), (25, 11, 12), (31, 11, 12), (37, 11, 12)],
        "V": [(1, 5, 6), (8, 11, 12), (14, 11, 12), (20, 11, 12), (26, 11, 12), (32, 11, 12), (38, 11, 12)],
        "K": [(3, 0, 1), (10, 10, 11), (16, 10, 11), (22, 10, 11), (28, 10, 11), (34, 10, 11), (40, 10, 11)],
        "E": [(4, 0, 1)],
        "L": [(6, 0, 1), (11, 8, 9), (17, 8, 9), (23, 8, 9), (29, 8, 9), (35, 8, 9), (41, 8, 9)],
        "G": [(44, 8, 9), (12, 9, 10), (18, 9, 10), (24, 9, 10), (30, 9, 10), (36, 9, 10), (42, 9, 10)],
        "F": [(0, 8, 9), (46, 9, 10)],
    }
    SYMBOLS = [("", "F", 12, 0, 8, 9), ("F", "A", 13, 0, 10, 11), ("F", "V", 13, 1, 5, 6), ("F", "K", 14, 3, 0, 1),
               ("F", "E", 14, 4, 0, 1), ("F", "L", 20, 6, 0, 1), ("", "G", 12, 44, 8, 9)]

    # (what, {line: new text}, Russian message, occurrences gone, occurrences added)
    CASES = [
        ("a label missing at the first statement of a block", {7: "    JMP NOWHERE"},
         "Ошибка - отсутствует метка |NOWHERE| в строке 7", [(7, 11, 12)], []),
        ("an argument missing mid-block, others of its kind behind it", {19: "    LOADAL NOARG"},
         "Ошибка - отсутствует объявление аргумента |NOARG| в строке 19", [(19, 11, 12)], []),
        ("a named value missing at the last statement of a block", {38: "    PUSHC NOVALUE"},
         "Ошибка - отсутствует объявление переменной |NOVALUE| в строке 38", [(38, 11, 12)], []),
        ("a local missing at the first statement of the next block", {39: "    LOADVL NOLOCAL"},
         "Ошибка - отсутствует объявление локальной переменной |NOLOCAL| в строке 39", [], []),
        ("a label missing before a missing argument: the label reported", {11: "    JMP NOWHERE", 13: "    LOADAL X"},
         "Ошибка - отсутствует метка |NOWHERE| в строке 11", [(11, 8, 9), (13, 11, 12)], []),
        ("a missing label in the second function, the first one resolved", {46: "    JMP NOWHERE"},
         "Ошибка - отсутствует метка |NOWHERE| в строке 46", [(46, 9, 10)], []),
        ("an empty value: code generation stops with every statement linked", {10: "    PUSHC E"},
         "Ошибка - пустое значение |E| в строке 10", [(10, 10, 11)], [(10, 10, 11, "E")]),
    ]

    def test_references_and_symbols(self):
        for number, (what, edits, russian, gone, added) in enumerate(self.CASES):
            with self.subTest(what):
                lines = [edits.get(i, line) for i, line in enumerate(BLOCK_LINES)]
                uri = "file:///work/failed%d.mnc" % number
                self.client.open(uri, "\r\n".join(lines) + "\r\n")
                messages = [d["message"].split("\n")[0] for d in self.client.diagnostics(uri)]
                self.assertEqual(messages, [russian])
                for name, occurrences in self.OCCURRENCES.items():
                    expected = [o for o in occurrences if o not in gone] + [a[:3] for a in added if a[3] == name]
                    declaration = occurrences[0]
                    params = {"textDocument": {"uri": uri}, "context": {"includeDeclaration": True},
                              "position": {"line": declaration[0], "character": declaration[1]}}
                    answer = self.client.request("textDocument/references", params)["result"]
                    self.assertEqual(located(answer), sorted(expected), name)
                symbols = self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
                self.assertEqual(sorted(flat_symbols(symbols["result"])), sorted(self.SYMBOLS))


class Diagnostics(Session):
    """The translation's error at its line and word; cleared once it translates."""

    # (what, editor lines, expected range, Russian text, English text, code)
    CASES = [
        ("missing label: position of the word on its line",
         PROGRAM_LINES[:14] + ["    JMP LL"] + PROGRAM_LINES[15:],
         span(14, 8, 10), "Ошибка - отсутствует метка |LL| в строке 14",
         "Error - label |LL| not defined on line 14", "UndefinedLabel"),
        ("unknown mnemonic: word and position",
         PROGRAM_LINES[:9] + ["    FOO A"] + PROGRAM_LINES[10:],
         span(9, 4, 7), "Ошибка - Нет такой команды или слова |FOO| в строке 9 позиция 4",
         "Error - No such command or word |FOO| on line 9 position 4", "UnknownWord"),
        ("folded word of a lower-case directive",
         PROGRAM_LINES[:8] + ["  .var"] + PROGRAM_LINES[8:],
         span(8, 2, 6), "Ошибка - Ошибочная команда |.VAR| в строке 8 позиция 5",
         "Error - Wrong command |.VAR| on line 8 position 5", "WrongCommand"),
        ("two labels: the second colon",
         PROGRAM_LINES[:12] + ["  L: M: NOP"] + PROGRAM_LINES[13:],
         span(12, 6, 7), "Ошибка - двойная метка в строке 12 позиция 5",
         "Error - two labels on line 12 position 5", "TwoLabels"),
        ("a line without a word: the whole stored text",
         PROGRAM_LINES[:16] + ["  .DEFINE"] + PROGRAM_LINES[17:],
         span(16, 2, 9), "Ошибка - отсутствует имя функции в строке 16",
         "Error - function name missing on line 16", "MissingFunctionName"),
        ("a quoted word without a position: found as a whole word",
         PROGRAM_LINES[:16] + [".DEFINE F"] + PROGRAM_LINES[17:],
         span(16, 8, 9), "Ошибка - повторное объявление функции |F| в строке 16",
         "Error - function |F| declared again on line 16", "RepeatedFunction"),
        ("a message without a line: the start of the document",
         PROGRAM_LINES[:17] + [".TEXT"] + PROGRAM_LINES[22:],
         span(0, 0, 0), "Ошибка - отсутствует код в функции |G|",
         "Error - no code in function |G|", "NoCode"),
        ("Cyrillic text counts one unit a letter",
         PROGRAM_LINES[:7] + ['Ы "ёж"'] + PROGRAM_LINES[8:10] + ["    PUSHC Ж"] + PROGRAM_LINES[11:],
         span(10, 10, 11), "Ошибка - отсутствует объявление переменной |Ж| в строке 10",
         "Error - variable |Ж| not declared on line 10", "UndeclaredValue"),
        ("a character outside the BMP is two units",
         PROGRAM_LINES[:14] + ["    JMP \U0001F600X"] + PROGRAM_LINES[15:],
         span(14, 8, 11), "Ошибка - отсутствует метка |??X| в строке 14",
         "Error - label |??X| not defined on line 14", "UndefinedLabel"),
    ]

    def errors(self, diagnostics):
        return [(d["range"], d["message"], d["severity"], d.get("code")) for d in diagnostics
                if d["source"] == "quilm"]

    def test_table(self):
        for number, (what, lines, expected_range, russian, english, code) in enumerate(self.CASES):
            with self.subTest(what):
                uri = "file:///work/case%d.mnc" % number
                self.client.open(uri, "\r\n".join(lines) + "\r\n")
                self.assertEqual(self.errors(self.client.diagnostics(uri)),
                                 [(expected_range, russian + "\n" + english, 1, code)])

    def test_bundled_examples_translate(self):
        examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
        names = sorted(n for n in os.listdir(examples) if n.endswith(".mnc"))
        self.assertTrue(names)
        for name in names:
            with self.subTest(name):
                with open(os.path.join(examples, name), "rb") as source:
                    text = source.read().decode("cp1251")
                uri = "file:///examples/" + name
                self.client.open(uri, text)
                self.assertEqual(self.client.diagnostics(uri), [])
                symbols = self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
                self.assertTrue(any(s["kind"] == 12 for s in symbols["result"]))

    def test_line_feeds_alone_give_the_same_locations(self):
        for number, (what, lines, expected_range, russian, english, code) in enumerate(self.CASES):
            with self.subTest(what):
                uri = "file:///work/lf%d.mnc" % number
                self.client.open(uri, "\n".join(lines) + "\n")
                self.assertEqual(self.errors(self.client.diagnostics(uri)),
                                 [(expected_range, russian + "\n" + english, 1, code)])

    def test_cleared_when_the_program_translates(self):
        broken = PROGRAM.replace("JMP L\r\n    RET\r\n.DEFINE", "JMP LL\r\n    RET\r\n.DEFINE")
        self.client.open(URI, broken, version=1)
        self.assertEqual(len(self.client.diagnostics(URI, 1)), 1)
        self.client.change(URI, PROGRAM, 2)
        self.assertEqual(self.client.diagnostics(URI, 2), [])
        self.client.change(URI, broken, 3)
        self.assertEqual(len(self.client.diagnostics(URI, 3)), 1)

    def test_unterminated_last_line_is_pointed_out(self):
        self.client.open(URI, PROGRAM + "    NOP")
        diagnostics = self.client.diagnostics(URI)
        self.assertEqual([(d["range"], d["severity"]) for d in diagnostics], [(span(23, 0, 7), 3)])

    def test_newer_versions_while_a_long_check_runs(self):
        # Only what the order of messages fixes is asserted, never timing: the
        # main thread answers without waiting for the checker, results come in
        # the order of versions (an outdated one is never published after a
        # newer one), and the last one published is the latest version.
        big = PROGRAM_LINES[:9] + ["    NOP"] * 400000 + PROGRAM_LINES[9:]
        other = "file:///work/other.mnc"
        self.client.open(other, PROGRAM)
        self.client.diagnostics(other)
        self.client.open(URI, "\r\n".join(big) + "\r\n", version=1)
        symbols_id = self.client.request_async("textDocument/documentSymbol", {"textDocument": {"uri": other}})
        for version in range(2, 30):
            self.client.change(URI, PROGRAM.replace("JMP L\r\n", "JMP L%d\r\n" % version), version)
        self.client.change(URI, PROGRAM, 30)
        definition_id = self.client.request_async("textDocument/definition", position(14, 8))

        def published(messages):
            return [m["params"]["version"] for m in messages
                    if m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == URI]

        # The other document's answer comes before any result of the changes.
        answer, before = self.client.wait_for(lambda m: m.get("id") == symbols_id)
        self.assertEqual(len(answer["result"]), 4)
        self.assertLessEqual(set(published(before)), {1})
        # The definition waits for the check of the latest version, and follows it.
        answer, between = self.client.wait_for(lambda m: m.get("id") == definition_id)
        versions = published(before + between)
        self.assertEqual(versions, sorted(set(versions)))
        self.assertEqual(versions[-1], 30)
        last = [m for m in before + between if m.get("method") == "textDocument/publishDiagnostics"][-1]
        self.assertEqual(last["params"]["diagnostics"], [])
        self.assertEqual(located(answer["result"]), [(12, 0, 1)])


class Hover(Session):
    CASES = [
        ("a mnemonic, with the guide's line", 10, 5,
         ["**PUSHC**", "opcode 0x0B", "operand: named value", "pushes the named value"]),
        ("a jump", 14, 4, ["**JMP**", "opcode 0x7B", "operand: label", "jumps"]),
        ("an instruction without operand", 15, 5, ["**RET**", "opcode 0x55", "operand: none", "returns"]),
        ("a local variable", 13, 11, ["**N**", "local variable of F", "declared on line 5", "10"]),
        ("a named value", 10, 10, ["**S**", "named value", "declared on line 8", '"hi"']),
        ("a global variable, its value on a line of its own", 0, 8, ["**X**", "declared on line 1", "value: ` 7 `"]),
        ("a label", 14, 8, ["**L**", "label", "declared on line 13"]),
    ]

    def test_table(self):
        self.client.open(URI, PROGRAM)
        self.client.diagnostics(URI)
        for what, line, character, parts in self.CASES:
            with self.subTest(what):
                answer = self.client.request("textDocument/hover", position(line, character))["result"]
                for part in parts:
                    self.assertIn(part, answer["contents"]["value"])
        self.assertIsNone(self.client.request("textDocument/hover", position(5, 3))["result"])


class Completion(Session):
    # (what, line replaced or inserted, cursor line, cursor character, offered names (subset), absent names)
    CASES = [
        ("labels after a jump", ("replace", 14, "    JMP "), 14, 8, {"L", "BACK"}, {"S", "N", "F"}),
        ("named values after PUSHC", ("replace", 10, "    PUSHC "), 10, 10, {"S"}, {"L", "N", "A"}),
        ("the function's own arguments", ("replace", 18, "BACK: LOADAL "), 18, 13, {"A"}, {"B"}),
        ("locals after SAVEVL", ("replace", 13, "    SAVEVL "), 13, 11, {"N"}, {"A", "S"}),
        ("functions after CALL", ("replace", 11, "    CALL "), 11, 9, {"F", "G"}, {"L"}),
        ("directives and mnemonics in code", ("insert", 15, "    ."), 15, 5, {".DEFINE", ".END", "PUSHC"},
         {".VAR", ".GLOBAL"}),
        ("directives of a function header", ("insert", 5, "."), 5, 1, {".VAR", ".TEXT", ".CODE"},
         {"PUSHC", ".DEFINE"}),
        ("directives at the top level", ("insert", 3, ""), 3, 0, {".DEFINE", ".GLOBAL"}, {"PUSHC", ".END"}),
        ("locals and arguments on a value line", ("insert", 6, ""), 6, 0, {"N", "A", "B", ".CODE"},
         {"S", "L", "PUSHC", "X"}),
        ("globals in the global block", ("insert", 1, ""), 1, 0, {"X", "Y", ".ENDGLOB"}, {"N", "A", ".DEFINE"}),
        ("nothing after an operand", ("replace", 14, "    JMP L "), 14, 10, set(), {"L"}),
    ]

    def test_table(self):
        for number, (what, (how, at, text), line, character, offered, absent) in enumerate(self.CASES):
            with self.subTest(what):
                lines = list(PROGRAM_LINES)
                if how == "replace":
                    lines[at] = text
                else:
                    lines.insert(at, text)
                # The edit follows a version that translated, as when typing.
                uri = "file:///work/complete%d.mnc" % number
                self.client.open(uri, PROGRAM, 1)
                self.client.diagnostics(uri, 1)
                self.client.change(uri, "\r\n".join(lines) + "\r\n", 2)
                self.client.diagnostics(uri, 2)
                params = {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}
                answer = self.client.request("textDocument/completion", params)["result"]
                labels = {item["label"] for item in answer}
                self.assertTrue(offered <= labels, labels)
                self.assertFalse(absent & labels, labels)
                for item in answer:
                    self.assertEqual(item["textEdit"]["range"]["end"], {"line": line, "character": character})


class Hostile(unittest.TestCase):
    """Bad input gets the protocol's error answer, or is ignored; never a crash."""

    def setUp(self):
        self.client = Client(SERVER)

    def tearDown(self):
        self.client.process.kill()
        self.client.process.wait()
        self.client.process.stdin.close()
        self.client.process.stdout.close()

    def error_code(self, reply):
        return reply["error"]["code"]

    def test_requests_before_initialize(self):
        reply = self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": URI}})
        self.assertEqual(self.error_code(reply), -32002)
        self.client.notify("textDocument/didOpen", {"textDocument": {"uri": URI, "version": 1, "text": "X\r\n"}})
        self.assertIn("result", self.client.initialize())

    def test_malformed_messages(self):
        self.client.initialize()
        cases = [
            ("not JSON", b"{\"jsonrpc\": \"2.0\", \"id\": ", -32700),
            ("invalid UTF-8", b"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"x\xff\"}", -32700),
            ("an array", b"[1, 2]", -32600),
            ("a number", b"42", -32600),
            ("an id of the wrong type", b"{\"jsonrpc\":\"2.0\",\"id\":[1],\"method\":\"shutdown\"}", -32600),
            ("an empty body", b"", -32700),
            ("nested a million deep", b'{"jsonrpc":"2.0","id":1,"method":"x","params":' + b"[" * 10 ** 6 + b"]" * 10 ** 6
             + b"}", -32700),
            ("nested deep in a notification",
             b'{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"x":' + b"{\"a\":" * 10 ** 5 + b"1"
             + b"}" * 10 ** 5 + b"}}", -32700),
        ]
        for what, body, code in cases:
            with self.subTest(what):
                self.client.send_raw(body)
                reply = self.client.receive()
                self.assertEqual(self.error_code(reply), code)
                self.assertIsNone(reply["id"])
        # A header block without a usable Content-Length is answered as an empty body.
        for header in (b"Content-Type: x\r\n\r\n", b"Content-Length: many\r\n\r\n",
                       b"Content-Length: -5\r\n\r\n", b"\r\n\r\ncontent-length: 0\r\n\r\n"):
            with self.subTest(header):
                self.client.process.stdin.write(header)
                self.client.process.stdin.flush()
                self.assertEqual(self.error_code(self.client.receive()), -32700)
        self.assertIsNone(self.client.request("shutdown")["result"])

    def test_a_body_larger_than_the_input(self):
        self.client.initialize()
        self.client.process.stdin.write(b"Content-Length: 1000000000000\r\n\r\n{}")
        self.client.process.stdin.close()
        self.assertEqual(self.client.process.wait(timeout=60), 1)

    def test_unknown_methods_and_bad_params(self):
        self.client.initialize()
        self.client.notify("workspace/unknownNotification", {"x": 1})
        self.client.notify("$/setTrace", {"value": "off"})
        self.assertEqual(self.error_code(self.client.request("workspace/unknownRequest", {})), -32601)
        self.assertEqual(self.error_code(self.client.request("initialize", {})), -32600)
        self.assertEqual(self.error_code(self.client.request("textDocument/definition", {})), -32602)
        self.client.open(URI, PROGRAM)
        self.client.diagnostics(URI)
        bad = {"textDocument": {"uri": URI}, "position": {"line": "x", "character": 0}}
        self.assertEqual(self.error_code(self.client.request("textDocument/definition", bad)), -32602)
        far = {"textDocument": {"uri": URI}, "position": {"line": 10 ** 6, "character": -5}}
        self.assertIsNone(self.client.request("textDocument/definition", far)["result"])
        self.assertEqual(self.client.request("textDocument/completion", far)["result"], [])
        unopened = {"textDocument": {"uri": "file:///nowhere.mnc"}, "position": {"line": 0, "character": 0}}
        self.assertIsNone(self.client.request("textDocument/hover", unopened)["result"])
        self.client.notify("textDocument/didChange", {"textDocument": {"uri": "file:///nowhere.mnc"}})
        self.client.notify("textDocument/didOpen", {"textDocument": 5})
        self.assertIn("result", self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": URI}}))

    def test_documents_with_nul_and_odd_characters(self):
        self.client.initialize()
        texts = [
            ("a NUL inside", PROGRAM[:40] + "\0" + PROGRAM[40:]),
            ("NUL bytes only", "\0" * 100),
            ("control characters", "".join(chr(c) for c in range(1, 32)) * 20),
            ("every BMP block", "".join(chr(c) for c in range(0x80, 0xD800, 7)) + "\r\n"),
            ("lone carriage returns", PROGRAM.replace("\r\n", "\r")),
            ("characters outside the BMP", "\U0001F600\U00010000\r\n" * 50),
        ]
        for number, (what, text) in enumerate(texts):
            with self.subTest(what):
                uri = "file:///work/odd%d.mnc" % number
                self.client.open(uri, text)
                self.client.diagnostics(uri)
                for method in ("textDocument/documentSymbol", "textDocument/hover", "textDocument/completion"):
                    params = {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 3}}
                    self.assertIn("result", self.client.request(method, params))
        nul = self.client.diagnostics
        self.client.open("file:///work/nul.mnc", PROGRAM[:40] + "\0" + PROGRAM[40:])
        messages = [d["message"] for d in nul("file:///work/nul.mnc")]
        self.assertIn("Нулевой байт: транслятор читает текст только до него", messages)

    def test_many_functions(self):
        # Every request stays linear in the program's size (the bound only guards a hang).
        count = 20000
        lines = []
        for i in range(count):
            lines += [".DEFINE F%d A" % i, ".VAR N", ".TEXT", "K%d 1" % i, ".CODE",
                      "L%d: LOADAL A" % i, "    CALL F%d" % ((i + 1) % count), "    JMP L%d" % i]
        lines.append(".END")
        self.client.initialize()
        self.client.open(URI, "\r\n".join(lines) + "\r\n")
        self.assertEqual(self.client.diagnostics(URI), [])
        symbols = self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": URI}})["result"]
        self.assertEqual(len(symbols), count)
        self.assertEqual([c["name"] for c in symbols[-1]["children"]], ["A", "N", "K%d" % (count - 1), "L%d" % (count - 1)])
        last = 8 * (count - 1)
        answer = self.client.request("textDocument/definition", position(last + 6, 10))["result"]
        self.assertEqual(located(answer), [(0, 8, 10)])
        params = position(0, 8)
        params["context"] = {"includeDeclaration": True}
        self.assertEqual(len(self.client.request("textDocument/references", params)["result"]), 2)

    def test_shutdown_and_exit(self):
        self.client.initialize()
        self.assertIsNone(self.client.request("shutdown")["result"])
        self.assertEqual(self.error_code(self.client.request("textDocument/hover", position(0, 0))), -32600)
        self.client.notify("exit")
        self.assertEqual(self.client.process.wait(timeout=60), 0)

    def test_exit_without_shutdown(self):
        self.client.initialize()
        self.client.notify("exit")
        self.assertEqual(self.client.process.wait(timeout=60), 1)

    def test_end_of_input(self):
        self.client.initialize()
        self.client.process.stdin.close()
        self.assertEqual(self.client.process.wait(timeout=60), 1)


if __name__ == "__main__":
    SERVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
