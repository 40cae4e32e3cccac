#!/usr/bin/env bash
# Fails when a file includes a header of a higher layer. Layers, lowest first:
#   core (util < crypto < {script, primitives}) < net < node < wallet < rpc < init < qt
# A file in src/<folder>/ belongs to that folder's layer, a test in src/test/<folder>/ too
# (the core's tests to the whole core, process tests in src/test/e2e/ rank with start-up, shared test helpers in
# src/test/support/<layer>/ with that layer). Benchmarks, fuzz targets and tools rank with the library they link:
# bench/<folder>/ that folder's, fuzz/ the node core, tools/ as listed in TOOL_LAYER.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

declare -A RANK=([util]=0 [crypto]=1 [script]=2 [primitives]=2 [core]=2 [net]=3 [node]=4
                 [wallet]=5 [rpc]=6 [init]=7 [e2e]=7 [qt]=8)
declare -A TOOL_LAYER=([tools/genesis/minegenesis.cpp]=core)

# The layer of a path below src/ (a source file or an include written from src/).
layer_of_src_path() {
  local p="$1" d
  case "$p" in
    test/support/*/*) d="${p#test/support/}"; d="${d%%/*}" ;;
    test/*/*) d="${p#test/}"; d="${d%%/*}"
              # the core's tests link the whole core library
              case "$d" in util|crypto|script|primitives) d=core ;; esac ;;
    */*) d="${p%%/*}" ;;
    *) echo "?"; return ;;
  esac
  [[ -n "${RANK[$d]:-}" ]] && echo "$d" || echo "?"
}

layer_of_file() {
  local f="$1" d
  case "$f" in
    src/*) layer_of_src_path "${f#src/}" ;;
    bench/*/*) d="${f#bench/}"; d="${d%%/*}"; echo "$d" ;;
    bench/*) echo core ;;
    fuzz/*) echo node ;;
    tools/*) echo "${TOOL_LAYER[$f]:-node}" ;;
  esac
}

status=0
while IFS= read -r -d '' file; do
  file="${file#./}"
  flayer=$(layer_of_file "$file")
  [[ "$flayer" == "?" ]] && { echo "$file: in no layer's folder"; status=1; continue; }
  while IFS= read -r inc; do
    # A file-relative include (a helper beside the file, or ../ in bench) keeps its file's layer.
    if [[ -e "$(dirname "$file")/$inc" && "$file" != src/* ]]; then continue; fi
    # A form class that uic generates from a form beside the file (ui_x.h from x.ui) keeps it too.
    if [[ "$inc" == ui_*.h ]]; then
      form="${inc#ui_}"
      [[ -e "$(dirname "$file")/${form%.h}.ui" ]] && continue
    fi
    ilayer=$(layer_of_src_path "$inc")
    if [[ "$ilayer" == "?" ]]; then
      echo "$file includes \"$inc\": not a path from src/ into a layer's folder"
      status=1
    elif (( RANK[$ilayer] > RANK[$flayer] )); then
      echo "$file ($flayer) includes \"$inc\" ($ilayer): includes must run downward"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src bench fuzz tools \( -name '*.h' -o -name '*.cpp' \) -print0)

if [[ $status -eq 0 ]]; then
  echo "layer includes: every include runs downward"
fi
exit $status
