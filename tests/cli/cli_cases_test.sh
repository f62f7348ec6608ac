#!/usr/bin/env bash
# The command as a person meets it: a table of command lines, each with its
# standard output, standard error and exit status, run through the real binary
# in a scratch directory (so that file names in messages are short).
#   check STATUS STDOUT STDERR ARGS...      ("*" skips a comparison)
# ("@NAME" compares with the bytes of file NAME.) Standard input is /dev/null
# unless IN names a file.
set -uo pipefail
quilm=$(realpath "$1")
examples=$(realpath "$2")
fixtures=$(realpath "$(dirname "$0")/../fixtures")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
passed=0
check() {
  local want_status=$1 want_out=$2 want_err=$3
  shift 3
  local status=0
  "$quilm" "$@" <"${IN:-/dev/null}" >out 2>err || status=$?
  local problems=""
  [ "$status" = "$want_status" ] || problems+=" status $status, not $want_status;"
  same out "$want_out" || problems+=" stdout differs;"
  same err "$want_err" || problems+=" stderr differs;"
  if [ -n "$problems" ]; then
    failures=$((failures + 1))
    echo "FAIL: quilm $*:$problems"
    echo "--- stdout:"; cat out
    echo "--- stderr:"; cat err
    [ "$want_err" = "*" ] || { echo "--- expected stderr:"; printf '%s' "$want_err"; }
  else
    passed=$((passed + 1))
  fi
}
# Whether FILE holds TEXT ("*": anything; "@NAME": the bytes of file NAME).
same() {
  case $2 in
  "*") return 0 ;;
  @*) cmp -s "$1" "${2#@}" ;;
  *) [ "$(cat "$1"; echo .)" = "$2." ] ;;
  esac
}
src() { printf "$2" >"$1"; } # a source file from printf escapes

ok=$'.DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n'
printf '%s' "$ok" >ok.mnc

# --- Silent on success; the banner only when asked for.
banner=$'Транслятор мнемокода в функциональный код. v.0.4 \nWorked in Meridian conception.\nquilm 1.0, (c) 2026 разработчики quilm.\n'
check 0 "" "" ok.mnc
check 0 "" "" -q ok.mnc
check 0 "" "$banner" -v ok.mnc
check 0 "" "" --verbose --buffer ok.mnc # buffer mode has no banner
check 0 "" $'Translator of mnemocode into functional code. v.0.4 \nWorked in Meridian conception.\nquilm 1.0, (c) 2026 the quilm developers.\n' -v --lang en ok.mnc
printf '%s' "$banner" | iconv -f UTF-8 -t CP1251 >banner.want
check 0 "" @banner.want --raw ok.mnc
check 0 "" "" --raw -q ok.mnc
[ -s ok.fc ] || { echo "FAIL: no ok.fc"; failures=$((failures + 1)); }

# --- Located diagnostics of every kind of error text: FILE:LINE:COL, the
# line, a caret under the word (a tab is one column, shown as eight).
located() { # NAME SOURCE-PRINTF EXPECTED-STDERR [OPTIONS...]
  local name=$1 text=$2 want=$3
  shift 3
  src "$name" "$text"
  check 1 "" "$want" "$@" "$name"
  check 1 "" "$want" --buffer "$@" "$name"
}
located word.mnc '.DEFINE F\r\n.CODE\r\n  pushx 1\r\n.END\r\n' \
  $'word.mnc:3:3: ошибка: Нет такой команды или слова |PUSHX|\n  pushx 1\n  ^~~~~\n'
located top.mnc 'FOO\r\n' $'top.mnc:1:1: ошибка: Нет такой команды |FOO|\nFOO\n^~~\n'
located misuse.mnc '\r\n.text\r\n' \
  $'misuse.mnc:2:1: ошибка: Неправильное использование команды |.TEXT|\n.text\n^~~~~\n'
located wrong.mnc '.DEFINE F\r\n.CODE\r\n   .TEXT x\r\n.END\r\n' \
  $'wrong.mnc:3:4: ошибка: Ошибочная команда |.TEXT|\n   .TEXT x\n   ^~~~~\n'
located noname.mnc '.DEFINE\r\n' $'noname.mnc:1:1: ошибка: отсутствует имя функции\n.DEFINE\n^~~~~~~\n'
located again.mnc '.DEFINE F\r\n.CODE\r\nRET\r\n.DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n' \
  $'again.mnc:4:9: ошибка: повторное объявление функции |F|\n.DEFINE F\n        ^\n'
located label2.mnc '.DEFINE F\r\n.CODE\r\nL:\r\n L: RET\r\n.END\r\n' \
  $'label2.mnc:4:2: ошибка: двойная метка \'L\'\n L: RET\n ^\n'
located labels.mnc '.DEFINE F\r\n.CODE\r\nA: B: RET\r\n.END\r\n' \
  $'labels.mnc:3:5: ошибка: двойная метка\nA: B: RET\n    ^\n'
located tab.mnc '.DEFINE F\r\n.CODE\r\n\tPUSHC\r\n.END\r\n' \
  $'tab.mnc:3:1: ошибка: Нет такой команды или слова |\\x09PUSHC|\n        PUSHC\n^~~~~~~~~~~~~\n'
located esc.mnc '.DEFINE F\r\n.CODE\r\n\x1bX Y\r\n.END\r\n' \
  $'esc.mnc:3:1: ошибка: Нет такой команды или слова |\\x1BX|\n\\x1BX Y\n^~~~~\n'
located operand.mnc '.DEFINE F\r\n.CODE\r\n PUSHC\r\n.END\r\n' \
  $'operand.mnc:3:2: ошибка: отсутствуют аргументы функции |PUSHC|\n PUSHC\n ^~~~~\n'
located value.mnc '.DEFINE F\r\n.CODE\r\nPUSHC   zz\r\n.END\r\n' \
  $'value.mnc:3:9: ошибка: отсутствует объявление переменной |zz|\nPUSHC   zz\n        ^~\n'
located jump.mnc '.DEFINE F\r\n.CODE\r\nJMP nowhere\r\n.END\r\n' \
  $'jump.mnc:3:5: ошибка: отсутствует метка |nowhere|\nJMP nowhere\n    ^~~~~~~\n'
located global.mnc '.GLOBAL X,X\r\n' \
  $'global.mnc:1:9: ошибка: повторное объявление глобальной переменной |X|\n.GLOBAL X,X\n        ^\n'
located outside.mnc 'L: RET\r\n' $'outside.mnc:1:1: ошибка: метка ошибочна\nL: RET\n^~~~~~\n'
located nocode.mnc '.DEFINE F\r\n.CODE\r\n.END\r\n' $'nocode.mnc: ошибка: отсутствует код в функции |F|\n'
located bracket.mnc '.DEFINE F\r\n.TEXT\r\nN ]\r\n.CODE\r\nRET\r\n.END\r\n' $'bracket.mnc: ошибка: тип неопознан!\n'
# English, and the Unix line ends of an editor.
located en.mnc '.DEFINE F\r\n.CODE\r\n  pushx 1\r\n.END\r\n' \
  $'en.mnc:3:3: error: No such command or word |PUSHX|\n  pushx 1\n  ^~~~~\n' --lang en
located en2.mnc '.DEFINE F\r\n.CODE\r\nJMP nowhere\r\n.END\r\n' \
  $'en2.mnc:3:5: error: label |nowhere| not defined\nJMP nowhere\n    ^~~~~~~\n' --lang=en
# JSON: one object a line, with both wordings and the text's code name.
located json.mnc '.DEFINE F\r\n.CODE\r\n  pushx 1\r\n.END\r\n' \
  '{"file":"json.mnc","line":3,"column":3,"length":5,"severity":"error","code":"UnknownWord","text":"Ошибка - Нет такой команды или слова |PUSHX| в строке 2 позиция 6","english":"Error - No such command or word |PUSHX| on line 2 position 6"}
' --diagnostics-format json
located json2.mnc '.DEFINE F\r\n.CODE\r\n.END\r\n' \
  '{"file":"json2.mnc","line":null,"column":null,"length":null,"severity":"error","code":"NoCode","text":"Ошибка - отсутствует код в функции |F|","english":"Error - no code in function |F|"}
' --diagnostics-format=json
# --raw: the library's own bytes, nothing located.
src raw.mnc '.DEFINE F\r\n.CODE\r\nFOO\r\n.END\r\n'
printf 'Ошибка - Нет такой команды или слова |FOO| в строке 2 позиция 4\n' | iconv -f UTF-8 -t CP1251 >raw.want
check 1 "" @raw.want --raw -q raw.mnc
printf 'Ошибка исполнения = 1!\n' | iconv -f UTF-8 -t CP1251 >>raw.want
check 1 "" @raw.want --raw -q --buffer raw.mnc
# Errors without a source line: the output cannot be written; a rejected level.
check 1 "" $'ok.mnc: ошибка: Ошибка записи в файл nodir/x.fc!\n' -o nodir/x.fc ok.mnc
check 2 "" $'ok.mnc: ошибка: Неверное значение опции отладки!\n' -d 5 ok.mnc
check 2 "" $'ok.mnc: ошибка: Неверное значение опции отладки!\n' --buffer -d 3 ok.mnc

# --- Line ends: a file of line feeds alone is warned about, and --lf reads it.
lf_warning=$'lf.mnc: предупреждение: в тексте есть переводы строки (LF), но нет ни одного возврата каретки (CR): строки кончаются только на CR, и текст не даёт ни одной строки; --lf читает LF как CR LF\n'
src lf.mnc '.DEFINE F\n.CODE\n  FOO\n.END\n'
check 0 "" "$lf_warning" lf.mnc
check 0 "" $'lf.mnc: warning: the text holds line feeds (LF) but no carriage return (CR): lines end only at CR, so it yields no lines; --lf reads LF as CR LF\n' --lang en lf.mnc
# Sources larger than one read of the command (64 KiB): the line-end check
# and the quoted line come from the file itself in file mode, from memory in
# buffer mode, and agree. In far.mnc the CR LF before the line at fault is
# split across the first 64 KiB (CR at offset 65535).
blanks=$(printf '\\r\\n%.0s' $(seq 32758))
located far.mnc ".DEFINE F\r\n.CODE\r\n \r\n$blanks  pushx 1\r\n.END\r\n" \
  $'far.mnc:32762:3: ошибка: Нет такой команды или слова |PUSHX|\n  pushx 1\n  ^~~~~\n'
long=$(printf 'a%.0s' $(seq 70000))
located long.mnc ".DEFINE F\r\n.CODE\r\n  PUSHC K\r\n  pushx $long\r\n.END\r\n" \
  "long.mnc:4:3: ошибка: Нет такой команды или слова |PUSHX|"$'\n'"  pushx $long"$'\n  ^~~~~\n'
printf 'x\n%.0s' $(seq 40000) >lfbig.mnc
check 0 "" "${lf_warning/lf.mnc/lfbig.mnc}" lfbig.mnc
{ printf ' \n%.0s' $(seq 40000); printf '\r\n'; } >crlate.mnc
check 0 "" "" crlate.mnc
# The text ends at its first zero byte: a CR after it does not count, nor an LF.
src zero.mnc 'x\n\0\r\n'
check 0 "" "${lf_warning/lf.mnc/zero.mnc}" zero.mnc
src zero2.mnc 'x\0\n'
check 0 "" "" zero2.mnc
for mode in "" --buffer; do
  for level in 0 1 2; do
    check 1 "*" $'lf.mnc:3:3: ошибка: Нет такой команды или слова |FOO|\n  FOO\n  ^~~\n' --lf $mode -d $level lf.mnc
  done
done
check 1 "*" $'lf.mnc:3:3: ошибка: Нет такой команды или слова |FOO|\n  FOO\n  ^~~\n' --lf -d 4 lf.mnc
tr -d '\r' <"$examples/example.mnc" >unix.mnc
for args in "" "--buffer" "-d 3" "-d 4" "--buffer -d 2"; do
  # shellcheck disable=SC2086
  check 0 "*" "" --lf $args -o unix.fc unix.mnc
  cmp -s unix.fc "$fixtures/example.fc" || { echo "FAIL: --lf $args bytes differ"; failures=$((failures + 1)); }
done
"$quilm" -d 4 -o crlf.fc "$examples/example.mnc" >crlf.dump
"$quilm" -d 4 --lf -o unix.fc unix.mnc >unix.dump
cmp -s crlf.dump unix.dump || { echo "FAIL: --lf dumps differ"; failures=$((failures + 1)); }

# --- Standard input and output.
IN=$examples/example.mnc check 0 "@$fixtures/example.fc" "" -
IN=$examples/example.mnc check 0 "@$fixtures/example.fc" "" --buffer -o - -
IN=unix.mnc check 0 "@$fixtures/example.fc" "" --lf -
check 0 "@$fixtures/example.fc" "" -o - "$examples/example.mnc"
# With the object file on standard output, the dumps go to standard error.
"$quilm" -d 1 -o - "$examples/example.mnc" >dumped.fc 2>dump.err && cmp -s dumped.fc "$fixtures/example.fc" &&
  grep -q '^Pass 1:$' dump.err || { echo "FAIL: -d 1 -o -"; failures=$((failures + 1)); }
IN=raw.mnc check 1 "" $'<stdin>:3:1: ошибка: Нет такой команды или слова |FOO|\nFOO\n^~~\n' -
"$quilm" -o ex.fc "$examples/example.mnc"
"$quilm" --list ex.fc >ex.lst
IN=ex.fc check 0 @ex.lst "" --list -
"$quilm" --disassemble ex.fc >ex.dis
IN=ex.fc check 0 @ex.dis "" --disassemble - -o -

# --- Several sources, each to its own object file; the worst status wins.
cp ok.mnc two.mnc
check 0 "" "" ok.mnc two.mnc
[ -f two.fc ] || { echo "FAIL: two.fc missing"; failures=$((failures + 1)); }
check 1 "" $'top.mnc:1:1: ошибка: Нет такой команды |FOO|\nFOO\n^~~\n' ok.mnc top.mnc two.mnc
check 1 "" $'quilm: cannot read none.mnc: No such file or directory\n' ok.mnc none.mnc
check 2 "" $'quilm: -o names one object file, but 2 SOURCE files were given\nTry \'quilm --help\' for more information.\n' \
  -o x.fc ok.mnc two.mnc

# --- Usage errors: one line naming the fault, then where help is.
try=$'Try \'quilm --help\' for more information.\n'
check 2 "" "quilm: unknown option '--bogus'"$'\n'"$try" --bogus ok.mnc
check 2 "" "quilm: unknown option '-x'"$'\n'"$try" -x ok.mnc
check 2 "" "quilm: no SOURCE given"$'\n'"$try"
check 2 "" "quilm: option '-d' needs a value"$'\n'"$try" -d
check 2 "" "quilm: debug level must be an integer, not 'x'"$'\n'"$try" -d x ok.mnc
check 2 "" "quilm: --lang takes ru or en, not 'de'"$'\n'"$try" --lang de ok.mnc
check 2 "" "quilm: option '--verbose' takes no value"$'\n'"$try" --verbose=1 ok.mnc
check 1 "" $'quilm: cannot read none.mnc: No such file or directory\n' none.mnc
check 1 "" $'quilm: cannot read none.mnc: No such file or directory\n' --buffer none.mnc
check 1 "" $'quilm: cannot read .: Is a directory\n' .
check 1 "" $'quilm: cannot read none.fc: No such file or directory\n' --list none.fc
# --raw in file mode lets the library report the missing file itself.
printf 'Нет такого файла none.mnc!\n' | iconv -f UTF-8 -t CP1251 >none.want
check 1 "" @none.want --raw -q none.mnc

# --- Dumps through the command: every message of the example at level 4, as
# the library sent it (--raw) and converted to UTF-8 (iconv here); every byte
# of Windows-1251 that has a character, in a dumped text.
python3 - "$fixtures/example.level4.messages" >level4.want <<'PY'
import ast, sys
for line in open(sys.argv[1], encoding="latin-1"):
    sys.stdout.buffer.write(ast.literal_eval(line).encode("latin-1"))
PY
check 0 @level4.want "" --raw -q -d 4 -o ex4.fc "$examples/example.mnc"
iconv -f CP1251 -t UTF-8 level4.want >level4.utf8
check 0 @level4.utf8 "" -d 4 -o ex4.fc "$examples/example.mnc"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(b for b in range(0x80, 0x100) if b != 0x98))' >high.bytes
{ printf '.GLOBAL X\r\nX "'; cat high.bytes; printf '"\r\n.ENDGLOB\r\n.DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n'; } >high.mnc
{ printf 'Pass 1:\n  0 -> |.GLOBAL X|\n  1 -> |X "'; iconv -f CP1251 -t UTF-8 high.bytes; printf '"|\n'; } >high.want
"$quilm" -d 1 -o high.fc high.mnc >high.out
head -3 high.out | cmp -s - high.want ||
  { echo "FAIL: Windows-1251 text of a dump not converted as iconv does"; failures=$((failures + 1)); }

# A piece of a dump that starts with the first word of an error text in the
# middle of a line is a piece of the dump, not an error: pass 3's operands,
# named values whose texts start so, on standard output and (with the object
# file there) on standard error.
src mid.mnc '.DEFINE F\r\n.TEXT\r\nK \xcd\xe5\xf2\r\nQ \xce\xf8\xe8\xe1\xea\xe0\r\n.CODE\r\nPUSHC K\r\nPUSHC Q\r\nRET\r\nEND\r\n.END\r\n'
mid_want=$'Pass 3:\nFunc F\n  5 -> PUSHC Нет \n  6 -> PUSHC Ошибка \n  7 -> RET\n  8 -> END\n'
for shown in "stdout -o mid.fc" "stderr -o -"; do
  set -- $shown
  where=$1
  shift
  status=0
  "$quilm" -d 3 "$@" mid.mnc >mid.stdout 2>mid.stderr || status=$?
  [ "$status" = 0 ] && [ "$(sed -n '/^Pass 3:/,$p' "mid.$where"; echo .)" = "$mid_want." ] ||
    { echo "FAIL: a dump's piece that starts as an error does ($shown)"; failures=$((failures + 1)); }
done

# A dump many times the command's output buffer, its texts mixing runs of
# ASCII, Windows-1251 letters and control bytes at every offset: the raw
# dump's bytes converted one by one, and escaped on a terminal (below).
python3 - >mixed.mnc <<'PY'
import sys
out = sys.stdout.buffer
pieces = [b"abc", b"\xe0\xe1", b"\x1b", b"\x7f", b"\t", b"\n", b"\x01z", b"0123456789", b"\xff", b"\xa8 "]
out.write(b".GLOBAL " + b" ".join(b"X%d" % i for i in range(3000)) + b"\r\n")
for i in range(3000):
    text = b"".join(pieces[(i * 7 + k * 3) % len(pieces)] for k in range(i % 13))
    out.write(b'X%d "%s"\r\n' % (i, text))
out.write(b".ENDGLOB\r\n.DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n")
PY
"$quilm" --raw -q -d 4 -o mixed.fc mixed.mnc >mixed.raw
"$quilm" -q -d 4 -o mixed.fc mixed.mnc >mixed.out
# Each byte as its UTF-8; the byte that has no character as it is, and, on a
# terminal, the control bytes but the line end as \xNN.
python3 - mixed.raw >mixed.want 3>mixed.tty <<'PY'
import os, sys
plain, tty = bytearray(), bytearray()
for byte in open(sys.argv[1], "rb").read():
    utf8 = bytes([byte]) if byte == 0x98 else bytes([byte]).decode("cp1251").encode()
    plain += utf8
    tty += b"\\x%02X" % byte if byte in (0x7F, 0x98) or (byte < 0x20 and byte != 0x0A) else utf8
sys.stdout.buffer.write(plain)
os.write(3, tty)
PY
[ "$(stat -c %s mixed.out)" -gt 200000 ] && cmp -s mixed.out mixed.want ||
  { echo "FAIL: a long dump of mixed bytes not converted to UTF-8"; failures=$((failures + 1)); }

# --- Write errors of dumps and listings: status 1 and the reason.
for args in "-d 4 -o dump.fc $examples/example.mnc" "--buffer -d 2 -o dump.fc $examples/example.mnc" "--list ex.fc" "--disassemble ex.fc"; do
  status=0
  # shellcheck disable=SC2086
  "$quilm" $args >/dev/full 2>err || status=$?
  if [ $status != 1 ] || ! grep -q 'cannot write standard output: No space left on device' err; then
    echo "FAIL: $args >/dev/full gave $status: $(cat err)"
    failures=$((failures + 1))
  fi
done

# The object file itself on a full standard output.
status=0
"$quilm" -o - "$examples/example.mnc" >/dev/full 2>err || status=$?
[ $status = 1 ] && grep -qx 'quilm: cannot write standard output: No space left on device' err ||
  { echo "FAIL: -o - >/dev/full gave $status: $(cat err)"; failures=$((failures + 1)); }

# --- On a terminal: colour unless NO_COLOR, control bytes of dumps escaped.
if command -v script >/dev/null; then
  on_tty() { script -qec "$*" /dev/null </dev/null | tr -d '\r'; }
  src dump.mnc '.GLOBAL X\r\nX "a\x1bb"\r\n.ENDGLOB\r\n.DEFINE F\r\n.CODE\r\nRET\r\n.END\r\n'
  on_tty "$quilm" top.mnc >tty.out
  grep -q $'\x1b\\[1;31mошибка:' tty.out || { echo "FAIL: no colour on a terminal"; failures=$((failures + 1)); }
  NO_COLOR=1 on_tty "$quilm" top.mnc >tty.out
  ! grep -q $'\x1b' tty.out || { echo "FAIL: colour with NO_COLOR"; failures=$((failures + 1)); }
  on_tty "$quilm" -d 1 -o dump.fc dump.mnc >tty.out
  grep -q '|X "a\\x1Bb"|' tty.out && ! grep -q $'\x1b' tty.out ||
    { echo "FAIL: control byte not escaped on a terminal"; failures=$((failures + 1)); }
  "$quilm" -d 1 -o dump.fc dump.mnc >pipe.out
  grep -q $'|X "a\x1bb"|' pipe.out || { echo "FAIL: dump changed off a terminal"; failures=$((failures + 1)); }
  # no object file is written to a terminal
  on_tty "$quilm" - >tty.out
  grep -qx 'quilm: <stdin>: no object file is written to a terminal; name one with -o' tty.out ||
    { echo "FAIL: object file to a terminal: $(cat tty.out)"; failures=$((failures + 1)); }
  on_tty "$quilm" --raw -q -d 1 -o dump.fc dump.mnc >tty.out
  grep -q $'|X "a\x1bb"|' tty.out || { echo "FAIL: --raw escaped"; failures=$((failures + 1)); }
  on_tty "$quilm" -q -d 4 -o mixed.fc mixed.mnc >tty.out
  cmp -s tty.out mixed.tty || { echo "FAIL: a long dump of mixed bytes not escaped on a terminal"; failures=$((failures + 1)); }
fi

echo "cli cases: $passed passed, $failures failed"
[ $failures = 0 ]
