#!/usr/bin/env bash
# Guards the user's real home directory during a test run: "mark STAMP" notes the start, "check
# STAMP" fails, listing them, when anything in the home (the account's, whatever HOME says) was
# created or changed since. The build cache is left out: builds beside a run may fill it.
set -euo pipefail
mode=${1:?usage: check-home.sh mark|check STAMP}
stamp=${2:?usage: check-home.sh mark|check STAMP}
home=$(getent passwd "$(id -u)" | cut -d: -f6)

case "$mode" in
mark)
  mkdir -p "$(dirname "$stamp")"
  touch "$stamp"
  ;;
check)
  [ -f "$stamp" ] || { echo "no mark $stamp: the check needs the mark taken first" >&2; exit 1; }
  [ -d "$home" ] || exit 0
  changed=$(find "$home" -xdev \( -path "$home/.cache/ccache" -o -path "$home/.ccache" \) -prune -o -newer "$stamp" -print 2>/dev/null || true)
  if [ -n "$changed" ]; then
    echo "The tests wrote to the real home directory $home:" >&2
    echo "$changed" >&2
    exit 1
  fi
  echo "$home untouched"
  ;;
*)
  echo "usage: check-home.sh mark|check STAMP" >&2
  exit 2
  ;;
esac
