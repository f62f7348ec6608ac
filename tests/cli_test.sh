#!/usr/bin/env bash
# The command-line host: exit statuses, where messages go, UTF-8 conversion.
set -euo pipefail
quilm=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A translation: object file, dumps on stdout, banner (asked for) on stderr, in UTF-8.
"$quilm" -v -d 1 -o "$work/ex.fc" "$examples/example.mnc" >"$work/out" 2>"$work/err" || fail "example did not translate"
[ "$(stat -c %s "$work/ex.fc")" = 135 ] || fail "object file is not 135 bytes"
grep -q '^Pass 1:$' "$work/out" || fail "no dump on stdout"
grep -q '^ 12 -> |L:|$' "$work/out" || fail "dump line missing"
grep -q '^Транслятор мнемокода в функциональный код. v.0.4 $' "$work/err" || fail "banner not on stderr in UTF-8"
! grep -q 'Pass' "$work/err" || fail "dump on stderr"

# The default output name replaces the extension.
cp "$examples/example.mnc" "$work/prog.mnc"
"$quilm" --quiet "$work/prog.mnc" 2>"$work/err" || fail "default output"
[ -f "$work/prog.fc" ] || fail "no default output prog.fc"
[ ! -s "$work/err" ] || fail "--quiet printed something"

# An output that is the source is refused and the source kept: the default
# output of a SOURCE ending in .fc (status 2), or -o naming it (status 1).
cp "$examples/example.mnc" "$work/prog.fc"
cp "$examples/example.mnc" "$work/same.mnc"
status_of() { set +e; "$@" >"$work/out" 2>"$work/err"; echo $?; set -e; }
for mode in "" --buffer; do
  [ "$(status_of "$quilm" $mode --quiet "$work/prog.fc")" = 2 ] || fail "default output over the source ($mode)"
  grep -q 'default output would replace SOURCE' "$work/err" || fail "no clear message ($mode)"
  [ "$(status_of "$quilm" $mode --quiet -o "$work/./same.mnc" "$work/same.mnc")" = 1 ] ||
    fail "-o naming the source ($mode)"
  cmp -s "$work/prog.fc" "$examples/example.mnc" || fail "source replaced by the default output ($mode)"
  cmp -s "$work/same.mnc" "$examples/example.mnc" || fail "source replaced through -o ($mode)"
done
grep -q "Ошибка записи в файл $work/./same.mnc!" <("$quilm" --quiet -o "$work/./same.mnc" "$work/same.mnc" 2>&1) ||
  fail "no write error for -o naming the source"

# A pipe as SOURCE (the library reads regular files only): the command reads
# it and hands the library a copy.
"$quilm" --quiet -o "$work/pipe.fc" <(cat "$examples/example.mnc") || fail "a pipe as source"
cmp -s "$work/pipe.fc" "$work/ex.fc" || fail "a pipe as source gives other bytes"

# Buffer mode gives the same bytes.
"$quilm" --buffer --quiet -o "$work/buf.fc" "$examples/example.mnc" || fail "buffer mode"
cmp -s "$work/buf.fc" "$work/ex.fc" || fail "buffer mode bytes differ"

# An error: status 1, message on stderr, nothing on stdout, no object file.
printf '.DEFINE F\r\n.CODE\r\nFOO\r\n.END\r\n' >"$work/bad.mnc"
set +e
"$quilm" --quiet -o "$work/bad.fc" "$work/bad.mnc" >"$work/out" 2>"$work/err"; status=$?
set -e
[ $status = 1 ] || fail "error status $status"
grep -qx "$work/bad.mnc:3:1: ошибка: Нет такой команды или слова |FOO|" "$work/err" || fail "error text"
[ ! -s "$work/out" ] || fail "error on stdout"
[ ! -e "$work/bad.fc" ] || fail "object file after an error"

# --raw passes the Windows-1251 bytes on.
set +e
"$quilm" --quiet --raw -o "$work/bad.fc" "$work/bad.mnc" 2>"$work/err"
set -e
printf '\xCE\xF8\xE8\xE1\xEA\xE0' | cmp -s - <(head -c 6 "$work/err") || fail "--raw converted the text"
iconv -f CP1251 -t UTF-8 "$work/err" | grep -qx 'Ошибка - Нет такой команды или слова |FOO| в строке 2 позиция 4' ||
  fail "--raw error text"

# Usage errors and rejected levels: status 2.
for args in "" "--bogus x" "-d" "-d x $examples/example.mnc" "-d 5 $examples/example.mnc" "--buffer -d 3 $examples/example.mnc"; do
  set +e
  # shellcheck disable=SC2086
  "$quilm" $args -o "$work/x.fc" >/dev/null 2>&1; status=$?
  set -e
  [ $status = 2 ] || fail "'$args' gave status $status"
done
"$quilm" --help | grep -q '^usage: quilm' || fail "--help"
"$quilm" --version | grep -q '^quilm ' || fail "--version"
echo "cli: all passed"
