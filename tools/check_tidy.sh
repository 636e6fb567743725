#!/usr/bin/env bash
# Runs the pinned clang-tidy (Debian's clang-tidy-14) with the repository's
# .clang-tidy over every source of a configured host build tree (default
# build/host) and fails on any finding. The host backend compiles the .cu
# files as C++ (g++ -xc++), so clang reads them as C++ from the same
# compile_commands.json. Usage: tools/check_tidy.sh [BUILD_TREE]; JOBS
# clang-tidy processes at a time (default 4).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/host}" && pwd)"
jobs="${JOBS:-4}"

tidy=clang-tidy-14
if ! command -v "$tidy" >/dev/null 2>&1; then
  echo "check_tidy: $tidy not found (tools/setup.sh installs it)" >&2
  exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check_tidy: no $build/compile_commands.json (configure the host build first)" >&2
  exit 1
fi

# The build's commands without the g++-only flag clang rejects
# (-fno-extern-tls-init), and once per source and set of macro names: a
# source built for several targets has one command per target; those that
# differ only in the values of the same macros (grid sizes, time-step
# factors, the installed copy) read the same code, while those that define
# other macros (LFORCING, LSHEAR, GPUHYDRO_BOX_AT_RUN_TIME, ...) read other
# branches and are all kept.
db="$build/tidy"
mkdir -p "$db"
files="$(python3 - "$build/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, sys
kept = {}
for entry in json.load(open(sys.argv[1])):
    macros = tuple(sorted(w[2:].split("=")[0] for w in entry["command"].split() if w.startswith("-D")))
    entry["command"] = entry["command"].replace(" -fno-extern-tls-init", "")
    kept.setdefault((entry["file"], macros), entry)
json.dump(list(kept.values()), open(sys.argv[2], "w"), indent=1)
print(len(kept))
print("\n".join(sorted({entry["file"] for entry in kept.values()})))
PY
)"
# Split with expansions, not head: under pipefail a printf cut off by head's
# exit (SIGPIPE) would end the script without a word.
commands="${files%%$'\n'*}"
files="${files#*$'\n'}"
count="$(printf '%s\n' "$files" | wc -l)"

# One clang-tidy per source (it runs each of the source's commands), JOBS at
# a time; each source's findings are printed together, after it finishes.
# Clang does not know some of g++'s target attributes (the native rows'
# prefer-vector-width): it warns that it ignores them, which says nothing
# of the source, so that one compiler warning is off here (g++ still checks
# the attributes, with warnings as errors, in tools/test.sh).
status=0
printf '%s\n' "$files" | xargs -d '\n' -P "$jobs" -n 1 sh -c '
  out="$("$0" -p "$1" --quiet --warnings-as-errors="*" --extra-arg=-Wno-ignored-attributes "$2" 2>&1)" ||
    { printf "%s\n" "$out" | grep -v "^[0-9]* warnings* generated\.$"; exit 1; }
' "$tidy" "$db" || status=1

if [ "$status" -ne 0 ]; then
  echo "check_tidy: findings above ($count sources, $commands commands, .clang-tidy)" >&2
  exit 1
fi
echo "check_tidy: $count sources ($commands commands) clean under .clang-tidy"
