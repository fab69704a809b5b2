#!/usr/bin/env bash
# Formats the host's C++ sources with .clang-format (2 spaces, 120 columns).
#   scripts/format.sh          rewrite every source in place (tracked, or new and not ignored)
#   scripts/format.sh --check  change nothing; list the files that differ and fail
set -euo pipefail
cd "$(dirname "$0")/.."

# The layering checker's fixture tree is read line by line by its test: left as written.
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'tools/*.cpp' 'bench/*.cpp' | grep -v '^tests/layering/')
if [ "${1:-}" = "--check" ]; then
  report=$(mktemp)
  trap 'rm -f "$report"' EXIT
  if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 clang-format --dry-run -Werror 2>"$report"; then
    grep -oE '^[^: ]+:[0-9]+:[0-9]+: (warning|error)' "$report" | cut -d: -f1 | sort -u |
      sed 's/$/: not formatted (run scripts\/format.sh)/' >&2
    exit 1
  fi
else
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 clang-format -i
fi
