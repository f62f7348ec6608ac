#!/usr/bin/env bash
# Draws nvim-diagnostic.png: Neovim under tmux with quilm-lsp, showing the
# diagnostic of a broken program. Needs tmux, neovim and python3-pil.
# Usage: make.sh QUILM_LSP
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'tmux -L quilm-screenshot kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$here/../../tests/lsp/nvim/broken.mnc" "$work/hello.mnc"
export QUILM_LSP="$(realpath "$1")" QUILM_EDITORS="$(cd "$here/.." && pwd)"
tmux -L quilm-screenshot -f /dev/null new-session -d -x 92 -y 16 \
  "cd '$work' && TERM=xterm-256color nvim -u '$here/init.lua' -i NONE -n hello.mnc"
# Put the cursor on the faulty line, and let the diagnostic arrive.
sleep 2
tmux -L quilm-screenshot send-keys '11G'
sleep 1
tmux -L quilm-screenshot capture-pane -p -e > "$work/screen.ans"
# Debian's python3 has python3-pil.
"$(command -v /usr/bin/python3 || command -v python3)" "$here/render.py" "$work/screen.ans" "$here/nvim-diagnostic.png"
