#!/usr/bin/env bash
# The object-file options of the command-line host: output, messages, statuses.
set -euo pipefail
quilm=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
status_of() { set +e; "$@" >"$work/out" 2>"$work/err"; echo $?; set -e; }

"$quilm" --quiet -o "$work/ex.fc" "$examples/example.mnc" || fail "example did not translate"

# The listing goes to standard output, or to -o.
[ "$(status_of "$quilm" --list "$work/ex.fc")" = 0 ] || fail "--list status"
grep -q '^    0014  7b 0f 00 00 00  JMP      000f$' "$work/out" || fail "listing line missing"
[ ! -s "$work/err" ] || fail "--list wrote to stderr"
"$quilm" --list "$work/ex.fc" -o "$work/ex.lst" || fail "--list -o"
cmp -s "$work/ex.lst" "$work/out" || fail "--list -o differs from standard output"

# The disassembly translates to the same bytes.
"$quilm" --disassemble "$work/ex.fc" -o "$work/ex.mnc" || fail "--disassemble"
grep -q $'^L1:     SAVEVL N                 ; 000f\r$' "$work/ex.mnc" || fail "no CR LF line with a label"
"$quilm" --quiet -o "$work/again.fc" "$work/ex.mnc" || fail "disassembly does not translate"
cmp -s "$work/ex.fc" "$work/again.fc" || fail "round trip bytes differ"

# A file that is no object file: status 1 and the offset on stderr, for both.
printf 'FC\x00\x02' >"$work/bad.fc"
for option in --disassemble --list; do
  [ "$(status_of "$quilm" $option "$work/bad.fc")" = 1 ] || fail "$option of a bad file"
  grep -qx "quilm: $work/bad.fc: 0000000: bad signature: expected 46 43 00 01" "$work/err" || fail "$option message"
  [ ! -s "$work/out" ] || fail "$option wrote output for a bad file"
done

# A string holding a double quote: listed, but not disassembled.
printf 'FC\x00\x01\x00\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00F\x00\x08\x00\x00\x00\x03\x03\x00\x00\x00"x\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x06\x00\x00\x00\x0b\x00\x00\x00\x00\x55' >"$work/quote.fc"
[ "$(status_of "$quilm" --list "$work/quote.fc")" = 0 ] || fail "--list of a quote: $(cat "$work/err")"
grep -q 'string "\\x22x"$' "$work/out" || fail "quoted string not listed"
[ "$(status_of "$quilm" --disassemble "$work/quote.fc")" = 1 ] || fail "--disassemble of a quote"
grep -qx "quilm: $work/quote.fc: 0000016: a string holding a double quote cannot be written as mnemocode" "$work/err" ||
  fail "quote message: $(cat "$work/err")"

# A file over the format's 4 GiB is rejected from its size, without reading
# it: under a limit of 1 GiB of address space reading it could not even start.
# A file within the limit whose bytes do not fit memory is a clear message.
# (Sanitized builds cannot run under such a limit; they skip the limit.)
truncate -s 4294967297 "$work/huge.fc"
truncate -s 3000000000 "$work/big.fc"
limit=""
(ulimit -v 1048576 && "$quilm" --version >/dev/null 2>&1) && limit="ulimit -v 1048576;"
for option in --disassemble --list; do
  [ "$(status_of bash -c "$limit \"\$@\"" - "$quilm" $option "$work/huge.fc")" = 1 ] || fail "$option of a huge file: $(cat "$work/err")"
  grep -qx "quilm: $work/huge.fc: 0000000: file larger than 4 GiB" "$work/err" || fail "$option huge message: $(cat "$work/err")"
  if [ -n "$limit" ]; then
    [ "$(status_of bash -c "$limit \"\$@\"" - "$quilm" $option "$work/big.fc")" = 1 ] || fail "$option of a big file: $(cat "$work/err")"
    grep -qx "quilm: $work/big.fc: not enough memory" "$work/err" || fail "$option big message: $(cat "$work/err")"
  fi
done
rm -f "$work/huge.fc" "$work/big.fc"

# Usage errors: status 2; a missing file: status 1.
for args in "--disassemble" "--list --disassemble $work/ex.fc" "--list $work/ex.fc $work/ex.fc" "--list -o" "--list -x $work/ex.fc"; do
  # shellcheck disable=SC2086
  [ "$(status_of "$quilm" $args)" = 2 ] || fail "'$args' is no usage error"
done
[ "$(status_of "$quilm" --list "$work/none.fc")" = 1 ] || fail "missing file"
"$quilm" --help | grep -q -- '--disassemble FILE' || fail "--help does not show --disassemble"
echo "cli objfile: all passed"
