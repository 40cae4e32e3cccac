#!/usr/bin/env bash
# Runs a command on an X server of its own: a fresh Xvfb at the given resolution, on a display
# number the server picks itself (-displayfd), so parallel runs never share one, reachable only
# through its local socket and a cookie in a temporary authority file. The server is stopped when
# the command ends; the command's exit code is returned, 77 when Xvfb is not installed (CTest's
# skip code) and 1 when the server does not start within the hang guard.
# Usage: on-xvfb.sh DPI command [arguments...]
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 DPI command [arguments...]" >&2
  exit 2
fi
dpi=$1
shift

if ! command -v Xvfb >/dev/null || ! command -v xauth >/dev/null; then
  echo "skipped: Xvfb or xauth is not installed (scripts/install-deps.sh installs them)"
  exit 77
fi

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export XAUTHORITY="$work/authority"
: >"$XAUTHORITY"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every cookie of its authority file, whatever display an entry names; the
# client's entry for the display the server picks is added once it is known.
xauth -q -f "$XAUTHORITY" add "$(uname -n)/unix:0" MIT-MAGIC-COOKIE-1 "$cookie"

mkfifo "$work/display"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -dpi "$dpi" -screen 0 1600x1200x24 \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
# The server writes its display number once it listens; the bound is a hang guard only.
display=""
if ! read -r -t 60 display <"$work/display" || [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$display" MIT-MAGIC-COOKIE-1 "$cookie"
export DISPLAY=":$display"

set +e
"$@"
rc=$?
set -e
exit $rc
