#!/usr/bin/env bash
# Writes cmake/startup_sections.txt: the functions zindle-vellix runs while it
# starts, which the build lays out together (docs/ARCHITECTURE.md, "Start-up
# layout"). Runs the built program under Valgrind's callgrind on a private X
# server (Xvfb and openbox with a session bus of their own) and throw-away
# data, configuration and XDG folders for SECONDS, long enough under callgrind
# for the main window's first paint, the interface's first invokes and the
# first update check; then lists every function of the program that ran
# (scripts/startup_order.py). Run it again when much of the start-up code has
# changed: a function missing from the list only lies elsewhere, and a listed
# name that no longer exists is ignored by the linker.
#
#   scripts/startup_order.sh [--build DIR] [--seconds N]
#
#   --build DIR     the build folder whose src/zindle-vellix is profiled
#                   (default build; the program is built there first)
#   --seconds N     how long the program runs under callgrind (default 90)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
seconds=90
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

source scripts/node_env.sh
cmake --build "$build" --target zindle-vellix >/dev/null
binary=$(cd "$build/src" && pwd)/zindle-vellix

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zv-startup-order-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
[ -s "$tmp/display" ] || { echo "startup_order: Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$tmp/display")"
dbus-daemon --session --nofork --print-address=1 >"$tmp/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$tmp/bus" ] && break
  sleep 0.1
done
bus=$(head -n1 "$tmp/bus")
DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=$bus openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 1

for d in data config instance xdg-data xdg-cache; do mkdir -p "$tmp/$d"; done
echo "startup_order: profiling $binary for $seconds s" >&2
env DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" ZINDLE_VELLIX_BACKEND=gtk \
  ZINDLE_VELLIX_DATA_DIR="$tmp/data" ZINDLE_VELLIX_CONFIG_DIR="$tmp/config" \
  ZINDLE_VELLIX_INSTANCE_DIR="$tmp/instance" XDG_DATA_HOME="$tmp/xdg-data" XDG_CACHE_HOME="$tmp/xdg-cache" \
  timeout -s TERM "$seconds" valgrind --tool=callgrind --callgrind-out-file="$tmp/profile" \
  --dump-instr=no --dump-line=no --compress-strings=no --compress-pos=no --demangle=no \
  "$binary" >"$tmp/run.log" 2>&1 || true
[ -s "$tmp/profile" ] || { cat "$tmp/run.log" >&2; echo "startup_order: no profile written" >&2; exit 1; }

python3 scripts/startup_order.py "$tmp/profile" "$binary" >"$tmp/sections"
mv "$tmp/sections" cmake/startup_sections.txt
echo "startup_order: $(wc -l <cmake/startup_sections.txt) sections in cmake/startup_sections.txt" >&2
