#!/usr/bin/env bash
# The whole test suite under ThreadSanitizer (clang): the file-mode worker,
# the wait and its idle hook, callbacks replaced while the worker runs, aborts
# on the worker and calls in a row. Any report fails the run.
# (The allocation-failure tests are not built here: the runtime of
# ThreadSanitizer keeps operator new to itself.)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset tsan
