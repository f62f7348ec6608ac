#!/usr/bin/env bash
# Starts (creating the prefix when it is new) or stops the wine server of the
# Windows tests; WINEPREFIX names the prefix.
#
# usage: wine_server.sh start|stop WINE WINESERVER
set -euo pipefail
action=$1 wine=$2 wineserver=$3
: "${WINEPREFIX:?}"
log=$WINEPREFIX.log

# A new prefix takes about 700 MB; wine reports a full disk only as a system
# DLL it cannot load.
report() {
  cat "$log"
  echo "--- the prefix's file system:"
  df -h "$(dirname "$WINEPREFIX")" || true
  df -i "$(dirname "$WINEPREFIX")" || true
}

start_once() {
  mkdir -p "$WINEPREFIX"
  # A server left over from an interrupted run would keep stale state.
  "$wineserver" -k >/dev/null 2>&1 || true
  # Persistent until stopped. It and the system processes that the first
  # program brings up detach from this script; their output goes to the log,
  # never to the pipe of the test.
  "$wineserver" -p </dev/null >"$log" 2>&1
  "$wine" cmd /c exit </dev/null >>"$log" 2>&1 &&
    [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]
}

case $action in
start)
  if ! start_once; then
    # A prefix whose first start failed stays broken: report, then make it anew once.
    report
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    echo "--- the prefix made anew:"
    if ! start_once; then
      report
      exit 1
    fi
  fi
  echo "wine server running for $WINEPREFIX"
  ;;
stop)
  "$wineserver" -k >/dev/null 2>&1 || true
  echo "wine server stopped"
  ;;
*)
  echo "usage: $0 start|stop WINE WINESERVER" >&2
  exit 2
  ;;
esac
