#!/usr/bin/env bash
# Installs what is missing, builds the Release client and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j"$(nproc)"
exec build-release/src/qt/ostrine-qt "$@"
