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
tmux -L quilm-screenshot -f /dev/null new-session -d -x 100 -y 18 \
  "cd '$work' && TERM=xterm-256color nvim -u '$here/init.lua' -i NONE -n hello.mnc"
# Let the diagnostic arrive, and put the cursor on the faulty line.
sleep 2
tmux -L quilm-screenshot send-keys '11G'
sleep 1
# Its whole text, Russian and English, in a float under the cursor.
tmux -L quilm-screenshot send-keys ':lua vim.diagnostic.open_float() vim.cmd("echo")' Enter
sleep 1
tmux -L quilm-screenshot capture-pane -p -e > "$work/screen.ans"
# Debian's python3 has python3-pil.
"$(command -v /usr/bin/python3 || command -v python3)" "$here/render.py" "$work/screen.ans" "$here/nvim-diagnostic.png"
