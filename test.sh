#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. SANITIZE=address|thread|undefined picks a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

build_dir=build
if [ -n "${SANITIZE:-}" ]; then
  build_dir="build-${SANITIZE}"
fi
jobs=$(nproc)

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRINE_SANITIZE="${SANITIZE:-}"
cmake --build "$build_dir" -j"$jobs"

export QT_QPA_PLATFORM=offscreen
if [ "${SANITIZE:-}" = thread ]; then
  # Read by every process the tests start, children included. The libraries are not built with
  # the sanitizer: their own accesses are not checked, and the file names their internals.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1} ignore_noninstrumented_modules=1 suppressions=$(pwd -P)/scripts/tsan-suppressions.txt"
fi
cd "$build_dir"
ctest --output-on-failure -j"$jobs"
