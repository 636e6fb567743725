#!/usr/bin/env bash
# Checks that every tracked C/C++ source (.cu .cuh .h .cpp .c) is formatted as
# the repository's .clang-format says, with the pinned clang-format (Debian's
# clang-format-14: another version formats some lines differently). Prints
# the files that differ and fails; `clang-format-14 -i FILE...` mends them.
# The CMake templates (*.in) are not C++ until configured and are left alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

format=clang-format-14
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check_format: $format not found (tools/setup.sh installs it)" >&2
  exit 1
fi

# One clang-format over all of them; it names each file that differs from
# its formatted self in "FILE:LINE:COL: error: ..." lines.
files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- '*.cu' '*.cuh' '*.h' '*.cpp' '*.c')
status=0
report="$("$format" --dry-run --Werror "${files[@]}" 2>&1)" || status=$?
offending="$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9][0-9]*:[0-9][0-9]*: error: .*/\1/p' | sort -u)"
if [ "$status" -ne 0 ] && [ -z "$offending" ]; then
  echo "$report" >&2
  echo "check_format: $format failed" >&2
  exit 1
fi

if [ -n "$offending" ]; then
  echo "check_format: these files differ from $format's output (.clang-format):" >&2
  echo "$offending" | sed 's/^/  /' >&2
  echo "check_format: mend them with: $format -i FILE..." >&2
  exit 1
fi
echo "check_format: ${#files[@]} files formatted as .clang-format says"
