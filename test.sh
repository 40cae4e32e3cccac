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

# The tests run in a home of their own (the build above keeps the real one for its cache), so
# nothing they start can write to the user's; the suite's last test checks the real one anyway.
suite_home=$(mktemp -d "${TMPDIR:-/tmp}/ostrine-suite-home.XXXXXX")
trap 'rm -rf "$suite_home"' EXIT
mkdir -m 0700 "$suite_home/config" "$suite_home/data" "$suite_home/cache" "$suite_home/run"
export HOME="$suite_home" XDG_CONFIG_HOME="$suite_home/config" XDG_DATA_HOME="$suite_home/data" \
  XDG_CACHE_HOME="$suite_home/cache" XDG_RUNTIME_DIR="$suite_home/run"

export QT_QPA_PLATFORM=offscreen
if [ "${SANITIZE:-}" = thread ]; then
  # Read by every process the tests start, children included. The libraries are not built with
  # the sanitizer: their own accesses are not checked, and the file names their internals.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1} ignore_noninstrumented_modules=1 suppressions=$(pwd -P)/scripts/tsan-suppressions.txt"
fi
cd "$build_dir"
ctest --output-on-failure -j"$jobs"
