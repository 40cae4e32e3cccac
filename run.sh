#!/usr/bin/env bash
# Installs what is missing, builds the Release client (its own target only) and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
# Only the client and what it needs: the tests and benchmarks are test.sh's.
cmake --build build-release -j"$(nproc)" --target ostrine-qt
exec build-release/src/qt/ostrine-qt "$@"
