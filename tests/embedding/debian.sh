#!/usr/bin/env bash
# The Debian packages as CPack builds them from a tree configured for /usr:
# names, versions, dependencies, contents, the SONAME, the copyright files,
# a translation with the unpacked files, and lintian without errors.
#
# usage: debian.sh CMAKE CPACK SOURCE_DIR WORK_DIR VERSION EXAMPLE
set -euo pipefail
cmake=$1 cpack=$2 source=$3 work=$4 version=$5 example=$6
deb_version=$version-1
major=${version%%.*}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
arch=$(dpkg --print-architecture)

fail() {
  echo "debian: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
build=$work/build
"$cmake" -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUILM_BUILD_TESTS=OFF -DQUILM_BUILD_BENCH=OFF >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$build" --parallel 4 >"$work/build.log" || { cat "$work/build.log"; exit 1; }
(cd "$build" && "$cpack" -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }

lib=libquilm$major
declare -A depends=(
  [$lib]="libc6"
  [libquilm-dev]="$lib (= $deb_version)"
  [quilm]="$lib (= $deb_version)"
)
declare -A contents=(
  [$lib]="./usr/lib/$multiarch/libquilm.so.$major -> libquilm.so.$version
./usr/lib/$multiarch/libquilm.so.$version"
  [libquilm-dev]="./usr/include/quilm.h
./usr/lib/$multiarch/cmake/quilm/QuilmObjectFiles.cmake
./usr/lib/$multiarch/cmake/quilm/quilmConfig.cmake
./usr/lib/$multiarch/cmake/quilm/quilmConfigVersion.cmake
./usr/lib/$multiarch/cmake/quilm/quilmTargets-release.cmake
./usr/lib/$multiarch/cmake/quilm/quilmTargets.cmake
./usr/lib/$multiarch/libquilm.so -> libquilm.so.$major
./usr/lib/$multiarch/pkgconfig/quilm.pc"
  [quilm]="./usr/bin/quilm
./usr/share/bash-completion/completions/quilm
./usr/share/doc/quilm/mnemocode.md
./usr/share/man/man1/quilm.1.gz"
)
unpacked=$work/root
for package in "$lib" libquilm-dev quilm; do
  deb=$build/${package}_${deb_version}_$arch.deb
  [ -f "$deb" ] || fail "no $deb: $(ls "$build"/*.deb)"
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb is not $package"
  [ "$(dpkg-deb -f "$deb" Version)" = "$deb_version" ] || fail "$package: version $(dpkg-deb -f "$deb" Version)"
  [[ "$(dpkg-deb -f "$deb" Depends)" == *"${depends[$package]}"* ]] ||
    fail "$package depends on '$(dpkg-deb -f "$deb" Depends)', not on ${depends[$package]}"
  # Files and links, less directories and the two files of /usr/share/doc/<package>.
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
    grep -v "^./usr/share/doc/$package/\(copyright\|changelog.Debian.gz\)$" | grep -v '^./usr/\(bin/quilm-lsp\|share/man/man1/quilm-lsp.1.gz\)$' | sort)
  [ "$files" = "${contents[$package]}" ] || fail "$package holds:
$files
expected:
${contents[$package]}"
  dpkg-deb -x "$deb" "$unpacked"
  cmp "$unpacked/usr/share/doc/$package/copyright" "$source/LICENSE" || fail "$package: copyright is not LICENSE"
  zcat "$unpacked/usr/share/doc/$package/changelog.Debian.gz" | head -1 | grep -q "($deb_version)" ||
    fail "$package: changelog does not start with $deb_version"
done

# The library under its SONAME, with the shlibs entry for packages linking it.
readelf -d "$unpacked/usr/lib/$multiarch/libquilm.so.$version" | grep -q "SONAME.*\[libquilm\.so\.$major\]" ||
  fail "the library's SONAME is not libquilm.so.$major"
dpkg-deb --ctrl-tarfile "$build/${lib}_${deb_version}_$arch.deb" | tar -xO ./shlibs |
  grep -qx "libquilm $major $lib (>= $deb_version)" || fail "$lib has no shlibs entry"
readelf -d "$unpacked/usr/bin/quilm" | grep -q 'RPATH\|RUNPATH' && fail "the packaged command has an RPATH"
# The unpacked command and library translate the worked example.
LD_LIBRARY_PATH=$unpacked/usr/lib/$multiarch "$unpacked/usr/bin/quilm" --quiet -o "$work/example.fc" "$example"

# lintian: no errors, and no warnings but these:
# - initial-upload-closes-no-bugs: the changelog's one entry closes no Debian bug;
# - maintscript-calls-ldconfig: CPack writes ldconfig calls beside the triggers file.
tolerated='initial-upload-closes-no-bugs|maintscript-calls-ldconfig'
lintian --tag-display-limit 0 "$build"/*.deb >"$work/lintian.log" 2>&1 || true
grep -E '^[EW]: ' "$work/lintian.log" | grep -vE "^W: [^ ]+ ($tolerated) " >"$work/lintian-findings.log" && {
  cat "$work/lintian.log" >&2
  fail "lintian found:
$(cat "$work/lintian-findings.log")"
}
grep -q '^E: ' "$work/lintian.log" && fail "lintian errors"
echo "debian: $lib, libquilm-dev and quilm $deb_version built, checked and lintian-clean"
