#!/usr/bin/env bash
# Builds everything and runs every test: the format check of the host's
# sources (scripts/format.sh), the interface's lint, unit and
# end-to-end tests, a short run of each fuzz target (scripts/fuzz.sh), then the
# host's test suites through CTest (whose summary closes the run).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
source scripts/node_env.sh

build=${ZV_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_WERROR=ON >/dev/null
cmake --build "$build"

status=0
scripts/format.sh --check || status=1
(cd ui && npm run --silent lint) || status=1
(cd ui && npm test) || status=1
(cd ui && ZV_HOST_BINARY="$PWD/../$build/src/zindle-vellix" npm run e2e) || status=1
scripts/fuzz.sh || status=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 || status=1
exit $status
