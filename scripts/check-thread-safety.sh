#!/usr/bin/env bash
# Compiles every source under src/ (tests included) with clang's thread-safety analysis and fails
# on any diagnostic: an access to a GUARDED_BY field without its lock, a call to a function that
# needs a lock its caller does not hold, a lock taken and not released. Syntax only, nothing is
# built. Flags, include paths and definitions are taken from the build's compile_commands.json;
# every other warning is off (-Wno-everything first), so only the analysis speaks. The hash kit's
# tables computed at compile time need more constant-evaluation steps than clang allows by default.
# Usage: check-thread-safety.sh <source dir> <build dir> [clang++]
# OSTRINE_TSA_FILES=<extended regex> limits the run to the matching sources (while mending);
# OSTRINE_TSA_SKIP=<extended regex> leaves the matching ones out.
set -euo pipefail
root="$1"
build="$2"
clang="${3:-clang++}"
db="$build/compile_commands.json"
[ -f "$db" ] || { echo "no $db: configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2; exit 1; }
command -v "$clang" >/dev/null || { echo "$clang not found (scripts/install-deps.sh installs clang)" >&2; exit 1; }
src="$(cd "$root/src" && pwd -P)"

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrine-tsa.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One line per translation unit: "cd <its directory> && <its command>" with the compiler, the
# output and the warning flags replaced (the command stays a shell string: definitions carry
# escaped quotes).
jq -r --arg src "$src/" --arg clang "$clang" '
  [ .[] | select(.file | startswith($src)) ] | unique_by(.file) | .[] |
  "cd " + (.directory | @sh) + " && " + $clang + " " +
  ( .command | sub("^\\S+\\s+"; "") | gsub("(^|\\s)-o\\s+\\S+"; " ") | gsub("(^|\\s)-c(?=\\s)"; " ")
    | gsub("(^|\\s)-W(all|extra)(?=\\s)"; " ") ) +
  " -fsyntax-only -ferror-limit=0 -fconstexpr-steps=100000000 -Wno-everything -Wthread-safety -Werror=thread-safety"
' "$db" | grep -E -- "${OSTRINE_TSA_FILES:-.}" | { if [ -n "${OSTRINE_TSA_SKIP:-}" ]; then grep -v -E -- "$OSTRINE_TSA_SKIP"; else cat; fi; } >"$work/commands" || true

count=$(wc -l <"$work/commands")
[ "$count" -gt 0 ] || { echo "no source under $src in $db" >&2; exit 1; }

# Units run in parallel (8 at once unless OSTRINE_TSA_JOBS says otherwise: the machine is shared
# with builds); each prints its diagnostics in one piece, and any output or failure fails the run.
jobs="${OSTRINE_TSA_JOBS:-8}"
status=0
tr '\n' '\0' <"$work/commands" |
  xargs -0 -P "$jobs" -n 1 bash -c 'out=$(eval "$1" 2>&1); rc=$?; if [ -n "$out" ] || [ $rc -ne 0 ]; then printf "%s\n" "$out"; exit 1; fi' _ \
  >"$work/diagnostics" || status=1
if [ $status -ne 0 ] || [ -s "$work/diagnostics" ]; then
  cat "$work/diagnostics"
  echo "thread-safety analysis: $(grep -c 'warning:\|error:' "$work/diagnostics" || true) diagnostics in $count sources" >&2
  exit 1
fi
echo "thread-safety analysis: $count sources, no diagnostics"
