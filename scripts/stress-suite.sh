#!/usr/bin/env bash
# Runs the whole suite (./test.sh, SANITIZE passed on) N times in a row while a CPU hog keeps
# every core busy, prints each run's failures and exits nonzero if any run failed. For
# maintainers: a test that holds only on an idle machine fails here.
#   scripts/stress-suite.sh [N]      (default 3)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
case "$runs" in '' | *[!0-9]*) echo "usage: scripts/stress-suite.sh [N]" >&2; exit 2 ;; esac

./scripts/install-deps.sh || exit 1
build_dir=build
[ -n "${SANITIZE:-}" ] && build_dir="build-${SANITIZE}"
log_dir="$build_dir/stress-suite"
mkdir -p "$log_dir"

cores=$(nproc)
hog_pids=()
stop_hog() {
  [ ${#hog_pids[@]} -gt 0 ] && kill "${hog_pids[@]}" 2>/dev/null
  wait 2>/dev/null
}
trap stop_hog EXIT
if command -v stress-ng >/dev/null; then
  stress-ng --cpu "$cores" --quiet &
  hog_pids+=($!)
else
  for _ in $(seq "$cores"); do
    (while :; do :; done) &
    hog_pids+=($!)
  done
fi
echo "CPU hog on $cores cores; logs in $log_dir"

failed_runs=0
for run in $(seq "$runs"); do
  log="$log_dir/run-$run.log"
  start=$(date +%s)
  ./test.sh >"$log" 2>&1
  status=$?
  took=$(($(date +%s) - start))
  if [ "$status" -eq 0 ]; then
    echo "run $run/$runs: passed in ${took} s ($(grep -E '^[0-9]+% tests passed' "$log" | tail -1))"
  else
    failed_runs=$((failed_runs + 1))
    echo "run $run/$runs: FAILED (exit $status) in ${took} s, log $log"
    if grep -q "The following tests FAILED:" "$log"; then
      sed -n '/The following tests FAILED:/,/^Errors while running CTest/p' "$log" | grep -vE "FAILED:|^Errors"
    else
      tail -20 "$log"
    fi
  fi
done

echo "$((runs - failed_runs)) passed, $failed_runs failed"
[ "$failed_runs" -eq 0 ]
