#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer. Layers, lowest first:
#   core (src/, src/crypto/) < net < node < wallet < rpc < init < qt
# A module header that stays flat in src/ for the rest to include belongs to the layer it
# fronts (see MODULE_LAYER below). Tests in src/test/<layer>/ belong to that layer.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root/src"

declare -A RANK=([core]=0 [net]=1 [node]=2 [wallet]=3 [rpc]=4 [init]=5 [qt]=6)
# Flat headers in src/ that front a higher layer.
declare -A MODULE_LAYER=([main.h]=node [net.h]=net)

layer_of_file() {
  local f="$1"
  case "$f" in
    test/*/*) local d="${f#test/}"; d="${d%%/*}"; [[ -n "${RANK[$d]:-}" ]] && { echo "$d"; return; }; echo core ;;
    */*) local d="${f%%/*}"; [[ -n "${RANK[$d]:-}" ]] && { echo "$d"; return; }; echo core ;;
    *) echo "${MODULE_LAYER[$f]:-core}" ;;
  esac
}

layer_of_include() {
  local inc="$1"
  case "$inc" in
    */*) local d="${inc%%/*}"; [[ -n "${RANK[$d]:-}" ]] && { echo "$d"; return; }; echo core ;;
    *) echo "${MODULE_LAYER[$inc]:-core}" ;;
  esac
}

status=0
while IFS= read -r -d '' file; do
  file="${file#./}"
  flayer=$(layer_of_file "$file")
  while IFS= read -r inc; do
    ilayer=$(layer_of_include "$inc")
    if (( RANK[$ilayer] > RANK[$flayer] )); then
      echo "src/$file ($flayer) includes \"$inc\" ($ilayer): includes must run downward"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . \( -name '*.h' -o -name '*.cpp' \) -print0)

if [[ $status -eq 0 ]]; then
  echo "layer includes: every include runs downward"
fi
exit $status
