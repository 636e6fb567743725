#!/usr/bin/env bash
# Checks that no include runs up the layers of docs/developing.md: a file of
# src/ROOM/ (or coupling/) may include its own room and rooms of a lower
# layer (a larger number below), never a room of its own layer or above.
# A room that is not in the table fails too, so that a new folder is given
# its place. Prints each offending include as FILE:LINE: ROOM -> ROOM.
#
#   tools/check_layers.sh [ROOT]
# checks the tree at ROOT (the repository by default).
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

# Room and layer, top (the programs) to bottom (the backend seam).
layers='
driver 0
coupling 1
mpi 1
long_run 2
resume 2
run 3
diagnostics 4
integration 5
output 5
setup 5
boundaries 6
physics 7
fields 8
config 9
gpu 10
'

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(find src coupling -type f \
  \( -name '*.cu' -o -name '*.cuh' -o -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -print0 | sort -z)

# grep prints FILE:LINE:#include "ROOM/...", awk judges each line.
if [ ${#files[@]} -eq 0 ]; then
  echo "check_layers: no sources under $root/src or $root/coupling" >&2
  exit 1
fi
grep -Hn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"/]+/' "${files[@]}" /dev/null |
  awk -v table="$layers" '
    BEGIN {
      n = split(table, rows, "\n")
      for (k = 1; k <= n; ++k) if (split(rows[k], w, " ") == 2) level[w[1]] = w[2]
    }
    {
      split($0, part, ":")
      file = part[1]; line = part[2]
      split(file, dirs, "/")
      from = dirs[1] == "coupling" ? "coupling" : dirs[2]
      match($0, /"[^"\/]+\//)
      to = substr($0, RSTART + 1, RLENGTH - 2)
      if (!(from in level)) { unknown[from] = file; next }
      if (!(to in level) || to == from) next
      if (level[to] <= level[from]) {
        printf "%s:%s: %s (layer %d) -> %s (layer %d)\n", file, line, from, level[from], to, level[to]
        bad = 1
      }
    }
    END {
      for (r in unknown) { printf "%s: the room %s has no layer in tools/check_layers.sh\n", unknown[r], r; bad = 1 }
      exit bad
    }' || {
  echo "check_layers: an include runs up the layers (docs/developing.md, The layers)" >&2
  exit 1
}
