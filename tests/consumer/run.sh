#!/usr/bin/env bash
# Installs the built tree into a fresh prefix and builds a host against it, as
# a user would: once as a CMake project with find_package(quilm), once with
# cc and the flags of pkg-config. Both, and the installed quilm command,
# translate the worked example.
#
# usage: run.sh CMAKE BUILD_DIR WORK_DIR LIBDIR EXAMPLE [GENERATOR]
set -euo pipefail
cmake=$1 build=$2 work=$3 libdir_name=$4 example=$5 generator=${6:-}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
libdir=$prefix/$libdir_name
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

# The library under its SONAME, the name the linker looks for beside it.
[ -f "$libdir/libquilm.so.1.0.0" ] && [ -L "$libdir/libquilm.so.1" ] && [ -L "$libdir/libquilm.so" ] || {
  echo "library files missing in $libdir:" >&2
  ls -l "$libdir" >&2
  exit 1
}

echo "== find_package(quilm)"
"$cmake" -S "$here" -B "$work/cmake-build" ${generator:+-G "$generator"} -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" || {
  cat "$work/configure.log"
  exit 1
}
grep -q "quilm 1.0.0 from $prefix/" "$work/configure.log" || {
  echo "the package was not found in $prefix:" >&2
  cat "$work/configure.log" >&2
  exit 1
}
"$cmake" --build "$work/cmake-build" >"$work/build.log" || {
  cat "$work/build.log"
  exit 1
}
"$work/cmake-build/consumer" "$example" "$work/cmake.fc"

echo "== cc \$(pkg-config --cflags --libs quilm)"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion quilm)" = 1.0.0 ]
# shellcheck disable=SC2046 # the flags are meant to split into words
cc -o "$work/pc-consumer" "$here/host.c" $(pkg-config --cflags --libs quilm)
readelf -d "$work/pc-consumer" | grep -q 'NEEDED.*\[libquilm\.so\.1\]'
LD_LIBRARY_PATH=$(pkg-config --variable=libdir quilm) "$work/pc-consumer" "$example" "$work/pc.fc"

echo "== installed quilm command"
"$prefix/bin/quilm" --quiet -o "$work/cli.fc" "$example"
cmp "$work/cli.fc" "$work/cmake.fc"
echo "consumer: all three hosts translated the example"
