#!/usr/bin/env bash
# Builds the host and runs its test suites under the sanitizers, each in a build
# folder of its own (RelWithDebInfo, interface embedded from the main build's
# dist when there is one):
#   scripts/sanitize.sh address   # AddressSanitizer + UndefinedBehaviorSanitizer, every host test
#   scripts/sanitize.sh thread    # ThreadSanitizer, the threaded tests (ZV_TSAN_TESTS, a ctest -R pattern)
#   scripts/sanitize.sh           # both
# ZV_SANITIZE_TARGETS names the build targets (default: all) and ZV_ASAN_TESTS a
# ctest -R pattern for the address run (default: every test), for a quicker subset:
#   ZV_SANITIZE_TARGETS="core_tests services_tests" ZV_ASAN_TESTS=. scripts/sanitize.sh address
# Any report fails the run. Takes longer than CI allows; run it before landing
# changes to threads, locks or parsers.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ZV_SANITIZE_JOBS:-8}
tsan_tests=${ZV_TSAN_TESTS:-'^(AtomicWriter|ConcurrencyTest|FileLock|Runtime|HeadlessLoop|HeadlessFixture|SetupThreads|BridgeTest|CrashSafety|RunControl|AutoSync|CloudFeed|SyncUnderFaults|DesktopState|TileFiles|Capsule)'}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
ui_dist=()
[ -f build/src/ui_assets/dist/index.html ] && ui_dist=(-DZV_UI_DIST="$PWD/build/src/ui_assets/dist")

# Warnings stay warnings here: GCC reports false uninitialised values under the sanitizers.
# The start-up layout (gold) is for the shipped program; these builds link with GNU ld.
run() {  # kind flags build-dir ctest-args...
  local kind=$1 flags=$2 dir=$3
  shift 3
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_WERROR=OFF -DZV_STARTUP_LAYOUT=OFF "${launcher[@]}" \
    "${ui_dist[@]}" \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null || return 1
  # shellcheck disable=SC2086
  cmake --build "$dir" --target ${ZV_SANITIZE_TARGETS:-all} -- -j "$jobs" || return 1
  echo "sanitize: $kind"
  ctest --test-dir "$dir" -j "$jobs" --timeout 900 --output-on-failure "$@"
}

status=0
case "${1:-all}" in
  address | all)
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
    LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run "address+undefined" "-fsanitize=address,undefined -fno-sanitize-recover=undefined" build-asan \
        -R "${ZV_ASAN_TESTS:-.}" || status=1
    ;;&
  thread | all)
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      # GCC warns that it cannot instrument the fences some library headers use.
      run thread "-fsanitize=thread -Wno-tsan" build-tsan -R "$tsan_tests" || status=1
    ;;
esac
exit $status
