#!/usr/bin/env bash
# quilm_add_object_files from an installed package, built with Ninja: every
# source becomes its object file, touching one source translates only that
# one again, and a source with an error fails the build with its diagnostic.
#
# Then the same function in a project that adds the source tree with
# add_subdirectory, running the command built there.
#
# usage: objects.sh CMAKE BUILD_DIR WORK_DIR SOURCE_DIR EXAMPLE
set -euo pipefail
cmake=$1 build=$2 work=$3 source=$4 example=$5
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
# A copy of the project, so that touching a source leaves the checkout alone.
cp -R "$here/objects" "$work/project"
project=$work/project out=$work/build

fail() {
  echo "objects: $*" >&2
  exit 1
}

"$cmake" -S "$project" -B "$out" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
grep -q "object files: $out/fc/a.fc;$out/fc/sub/b.fc" "$work/configure.log" ||
  fail "QUILM_OBJECT_FILES is not the list of outputs: $(grep 'object files' "$work/configure.log")"

"$cmake" --build "$out" >"$work/first.log" || { cat "$work/first.log"; exit 1; }
for name in a sub/b; do
  "$prefix/bin/quilm" --quiet -o "$work/expected.fc" "$project/$name.mnc"
  cmp "$work/expected.fc" "$out/fc/$name.fc" || fail "fc/$name.fc is not the command's object file"
done
[ -f "$out/c.fc" ] || fail "c.fc (no OUTPUT_DIR) was not written"
grep -q 'Pass 1:' "$work/first.log" || fail "DEBUG_LEVEL 1 printed no dump"
[ "$(grep -c 'Translating mnemocode' "$work/first.log")" = 3 ] || fail "the first build did not translate three sources"

# Nothing changed: nothing to do. One source touched: that one alone.
"$cmake" --build "$out" -- -d explain >"$work/again.log" 2>&1
grep -q 'Translating mnemocode' "$work/again.log" && { cat "$work/again.log"; fail "an unchanged tree was translated again"; }
# Sources an hour old and outputs half an hour: the touched source is then
# newer than its output whatever the file system's time resolution.
find "$project" -name '*.mnc' -exec touch -d '-1 hour' {} +
find "$out" -name '*.fc' -exec touch -d '-30 minutes' {} +
"$cmake" --build "$out" >"$work/aged.log" 2>&1
grep -q 'Translating mnemocode' "$work/aged.log" && { cat "$work/aged.log"; fail "aged files were translated again"; }
touch "$project/sub/b.mnc"
"$cmake" --build "$out" -- -d explain >"$work/touched.log" 2>&1
translated=$(grep 'Translating mnemocode' "$work/touched.log" | sed 's/.*object file //')
[ "$translated" = fc/sub/b.fc ] || { cat "$work/touched.log"; fail "after touching sub/b.mnc the build translated: $translated"; }

# A source with an error: the build fails and shows the error, and leaves no object file.
"$cmake" -S "$project" -B "$out" -DWITH_BAD_SOURCE=ON >"$work/configure-bad.log"
if "$cmake" --build "$out" >"$work/bad.log" 2>&1; then
  fail "a source with an error did not fail the build"
fi
grep -q '|FOO|' "$work/bad.log" || { cat "$work/bad.log"; fail "the failed build does not show the error"; }
grep -q 'bad.mnc' "$work/bad.log" || fail "the failed build does not name the source"
[ ! -e "$out/bad.fc" ] || fail "a failed translation left bad.fc"
echo "objects: translated, re-translated only the touched source, failed on the bad one"

sub=$work/subdir
"$cmake" -S "$here/subdir" -B "$sub" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILM_SOURCE_DIR="$source" \
  -DQUILM_EXAMPLE="$example" >"$work/subdir-configure.log" || { cat "$work/subdir-configure.log"; exit 1; }
"$cmake" --build "$sub" --parallel 4 >"$work/subdir-build.log" || { cat "$work/subdir-build.log"; exit 1; }
grep -q 'Translating mnemocode object file fc/a.fc' "$work/subdir-build.log" || fail "add_subdirectory: a.mnc not translated"
"$sub/consumer" "$example" "$work/subdir.fc"
cmp "$sub/fc/example.fc" "$work/subdir.fc" || fail "add_subdirectory: the build's example.fc differs from the host's"
echo "objects: add_subdirectory users translate with the command built in the tree"
