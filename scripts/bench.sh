#!/usr/bin/env bash
# Runs the benchmarks and prints every performance row the project tracks as
# one table: row, value, limit, ratio (value / limit) and what the limit is
# measured against. A limit taken from a reference measured in the same run
# (an empty web view, a durable write, ...) is marked like-for-like or not;
# "fixed" limits are plain targets. Ratios are reported, never judged: the
# command fails only when a benchmark could not run.
#
#   scripts/bench.sh [--runs N] [--notes N] [--sync-notes "N LARGE"]
#                    [--only store,ui,gtk,sync] [--rows REGEX] [--build DIR]
#
#   --runs N         runs per row of the GTK cold start, the GTK keys and the
#                    interface (default 5)
#   --notes N        notes in the store and interface benches (default 10000)
#   --sync-notes     notes of the sync corpora (default "1000 10000"; the small
#                    one also gets N/10 pictures, and is the cloud store's corpus)
#   --only LIST      which benches to run (default all four)
#   --rows REGEX     print only the rows whose name matches (Python regex)
#   --build DIR      the benchmark build folder (default build-bench)
#
# The figures depend on the machine's load: compare rows of one run only.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
notes=10000
sync_notes="1000 10000"
only="store,ui,gtk,sync"
rows=""
build=build-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --sync-notes) sync_notes=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

source scripts/node_env.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_BENCHMARKS=ON \
  -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
build=$(cd "$build" && pwd)

out=$(mktemp -d "${TMPDIR:-/tmp}/zv-bench-XXXXXX")
trap 'rm -rf "$out"' EXIT
status=0
wants() { [[ ",$only," == *",$1,"* ]]; }

# Each bench's own output goes to stderr as it comes, and to a file for the table.
run() {
  local name=$1
  shift
  echo "== $name: $*" >&2
  if ! "$@" 2>&1 | tee "$out/$name.txt" >&2; then
    echo "== $name did not finish" >&2
    status=1
  fi
}

wants gtk && run gtk "$build/bench/bench_gtk_cold_start" "$runs"
wants gtk && run gtkkeys "$build/bench/bench_gtk_keys" "$runs"
wants store && run store "$build/bench/notes_bench" "$notes"
wants ui && run ui env -C ui ZV_HOST_BINARY="$build/src/zindle-vellix" ZV_BENCH_RUNS="$runs" \
  ZV_BENCH_NOTES="$notes" npx playwright test -c e2e/bench/playwright.config.ts
# shellcheck disable=SC2086
wants sync && run sync "$build/bench/bench_sync" $sync_notes
wants sync && run cloud "$build/bench/bench_cloud_sync" "${sync_notes%% *}"

python3 scripts/bench_table.py "$out" "$rows"
exit $status
