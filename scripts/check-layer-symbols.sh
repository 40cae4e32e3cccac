#!/usr/bin/env bash
# Fails when a library needs a symbol that only a library above it defines: the includes may all
# run downward (check-layers.sh) while a lower library still calls into a higher one through a
# declaration of its own. Given the static libraries lowest first (core net node wallet rpc init
# qt), every symbol a library leaves undefined must be defined in it, in a library below it, or
# in none of them (the system's and third-party libraries).
# Usage: check-layer-symbols.sh <name>=<library file>...
set -euo pipefail
(( $# >= 2 )) || { echo "usage: $0 <name>=<library file>... (lowest first)"; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

names=()
for arg in "$@"; do
  name="${arg%%=*}" lib="${arg#*=}"
  [[ -f "$lib" ]] || { echo "$name: no library at $lib"; exit 2; }
  names+=("$name")
  # Mangled names: one word each, so that they compare as lines.
  nm --defined-only "$lib" 2>/dev/null | awk 'NF >= 3 && $2 !~ /^[aNn]$/ {print $3}' | sort -u >"$tmp/$name.defined"
  nm -u "$lib" 2>/dev/null | awk 'NF >= 2 {print $2}' | sort -u >"$tmp/$name.undefined"
done

status=0
: >"$tmp/below"
for (( i = 0; i < ${#names[@]}; i++ )); do
  name="${names[$i]}"
  sort -u "$tmp/below" "$tmp/$name.defined" -o "$tmp/below"
  comm -23 "$tmp/$name.undefined" "$tmp/below" >"$tmp/missing"
  for (( j = i + 1; j < ${#names[@]}; j++ )); do
    upper="${names[$j]}"
    comm -12 "$tmp/missing" "$tmp/$upper.defined" >"$tmp/upward"
    if [[ -s "$tmp/upward" ]]; then
      status=1
      while IFS= read -r sym; do
        echo "$name needs $(c++filt "$sym"), defined only above it in $upper"
      done <"$tmp/upward"
      comm -23 "$tmp/missing" "$tmp/upward" >"$tmp/rest" && mv "$tmp/rest" "$tmp/missing"
    fi
  done
done

if [[ $status -eq 0 ]]; then
  echo "layer symbols: no library needs a symbol of a library above it (${names[*]})"
fi
exit $status
