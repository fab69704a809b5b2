#!/usr/bin/env bash
# Sets up, builds and starts Zindle Vellix on this desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
source scripts/node_env.sh
build=${ZV_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zindle-vellix
exec "$build/src/zindle-vellix" "$@"
