#!/usr/bin/env bash
# The manual page and the bash completion know every option of --help, the
# page renders without warnings (where groff is installed), and both are
# installed with the command.
#   manual_test.sh QUILM SOURCE_DIR BUILD_DIR CMAKE
set -uo pipefail
quilm=$1 source=$2 build=$3 cmake=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
passed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
pass() { passed=$((passed + 1)); }

options=$("$quilm" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]*//' | sort -u)
[ "$(echo "$options" | wc -l)" -ge 14 ] || fail "too few options found in --help: $options"
page=$source/docs/quilm.1
# shellcheck source=/dev/null
source "$source/completions/quilm.bash"
COMP_WORDS=(quilm -)
COMP_CWORD=1
_quilm
completed=" ${COMPREPLY[*]} "
for option in $options; do
  if grep -qF -- "$(echo "$option" | sed 's/-/\\-/g')" "$page"; then pass; else fail "$option is not in quilm.1"; fi
  if [[ $completed == *" $option "* ]]; then pass; else fail "$option is not completed"; fi
done

# Values of options complete too.
COMP_WORDS=(quilm --lang "")
COMP_CWORD=2
_quilm
[ "${COMPREPLY[*]}" = "ru en" ] && pass || fail "--lang completes to '${COMPREPLY[*]}'"

if command -v groff >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 groff -k -man -Tutf8 -wall -z "$page" 2>&1)
  [ -z "$warnings" ] && pass || fail "groff warns: $warnings"
fi

"$cmake" --install "$build" --component Runtime --prefix "$work/prefix" >/dev/null || fail "install"
[ -f "$work/prefix/share/man/man1/quilm.1.gz" ] && pass || fail "quilm.1.gz not installed"
[ -f "$work/prefix/share/bash-completion/completions/quilm" ] && pass || fail "completion not installed"
[ -f "$work/prefix/share/doc/quilm/mnemocode.md" ] && pass || fail "the language guide not installed"

echo "manual: $passed passed, $failed failed"
[ $failed = 0 ]
