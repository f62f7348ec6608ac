#!/usr/bin/env bash
# Runs the Neovim checks on a copy of broken.mnc. Usage: run.sh QUILM_LSP EDITORS_VIM WORK_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v nvim >/dev/null; then
  echo "nvim not installed (Debian: neovim); skipped"
  exit 77
fi
work="$3"
rm -rf "$work" && mkdir -p "$work"
cp "$here/broken.mnc" "$work/broken.mnc"
export QUILM_LSP="$1" QUILM_SOURCE="$work/broken.mnc"
# Only the plugin under test: no user or system configuration, no shada, no swap.
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
  timeout 120 nvim --headless -u NONE -i NONE -n --cmd "set runtimepath^=$2" \
  -c "luafile $here/test.lua" </dev/null
