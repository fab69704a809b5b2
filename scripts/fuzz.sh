#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each on its seed corpus for
# ZV_FUZZ_SECONDS seconds (default 4). Any crash, leak or undefined behaviour
# fails the run; the crashing input is left in the build folder.
#   scripts/fuzz.sh                       # the short run scripts/test.sh does
#   ZV_FUZZ_SECONDS=600 scripts/fuzz.sh   # a longer run
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ZV_FUZZ_BUILD_DIR:-build-fuzz}
clangxx=${ZV_FUZZ_CXX:-clang++-16}
# libstdc++ 12 hides std::expected from compilers that report concepts older than
# C++20's final form; clang 16 implements what it needs.
flags="-D__cpp_concepts=202002L -Wno-macro-redefined -fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCMAKE_CXX_FLAGS="$flags" -DZV_BUILD_TESTS=OFF -DZV_BUILD_GTK=OFF -DZV_BUILD_FUZZERS=ON \
  -DZV_UI_DIST="$PWD/fuzz" -DZV_FUZZ_SECONDS="${ZV_FUZZ_SECONDS:-4}" "${launcher[@]}" >/dev/null
targets=$(sed -n '/^foreach(reader/,/)$/p' fuzz/CMakeLists.txt | sed 's/foreach(reader//; s/)//')
cmake --build "$build" --target $(for t in $targets command_args tile_files; do echo "fuzz_$t"; done)
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build" -R '^fuzz\.' -j "${ZV_FUZZ_JOBS:-4}" --output-on-failure
