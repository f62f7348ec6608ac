#!/usr/bin/env bash
# Runs the grammar test under node. Usage: run.sh NPM_DIR GRAMMAR EXAMPLES_DIR
# NPM_DIR holds node_modules with vscode-textmate and vscode-oniguruma; make it with
#   mkdir -p build/npm && cp tests/lsp/textmate/package.json build/npm/ && npm install --prefix build/npm
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null || [ ! -d "$1/node_modules/vscode-textmate" ] || [ ! -d "$1/node_modules/vscode-oniguruma" ]; then
  echo "node or the npm packages of $here/package.json are not installed in $1; skipped"
  exit 77
fi
exec node "$here/grammar_test.js" "$1/node_modules" "$2" "$3"
