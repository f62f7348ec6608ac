#!/usr/bin/env bash
# Every message example of the language guide produces exactly its message:
# each ```mnemocode block (lines ended CR LF here) is translated by the real
# command with --raw, and what it prints must equal the ```message block that
# follows (UTF-8 in the guide, Windows-1251 from the library). The words after
# "```message" are options of the call; the source is example.mnc unless they
# name a .mnc file themselves.
set -uo pipefail
quilm=$(realpath "$1")
guide=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v dir="$work" '
  /^### `/ { n++; name = $0; gsub(/^### `|`$/, "", name); have_source = 0; next }
  /^```mnemocode$/ { in_source = 1; source = dir "/" n ".mnc"; printf "" >source; have_source = 1; next }
  in_source && /^```$/ { in_source = 0; close(source); next }
  in_source { printf "%s\r\n", $0 >source; next }
  /^```message/ {
    in_message = 1; args = $0; sub(/^```message ?/, "", args)
    want = dir "/" n ".want"; printf "" >want
    print name >(dir "/" n ".name"); print args >(dir "/" n ".args")
    if (!have_source) printf "" >(dir "/" n ".mnc")
    next
  }
  in_message && /^```$/ { in_message = 0; close(want); next }
  in_message { print $0 >want; next }
' "$guide"
passed=0
failed=0
for want in "$work"/*.want; do
  n=$(basename "$want" .want)
  name=$(cat "$work/$n.name")
  read -r -a args <"$work/$n.args" || true
  run=$work/run.$n
  mkdir "$run"
  cp "$work/$n.mnc" "$run/example.mnc"
  files=(example.mnc)
  for arg in "${args[@]}"; do [[ $arg == *.mnc ]] && files=(); done
  (cd "$run" && "$quilm" --raw -q "${args[@]}" "${files[@]}" >/dev/null 2>got.raw)
  iconv -f CP1251 -t UTF-8 "$run/got.raw" >"$run/got"
  if cmp -s "$run/got" "$want"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: the example of $name prints:"
    cat "$run/got"
    echo "--- the guide says:"
    cat "$want"
  fi
done
[ $passed -ge 30 ] || { echo "FAIL: only $passed examples found"; failed=$((failed + 1)); }
echo "guide examples: $passed passed, $failed failed"
[ $failed = 0 ]
