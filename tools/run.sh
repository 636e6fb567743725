#!/usr/bin/env bash
# Sets up, builds the host backend's programs and the lineconv module (what
# the quick start's next commands use: gpuhydro_continue, gpuhydro_selftest,
# hydroview), runs gpuhydro in a run directory, then says what the run wrote.
#
#   tools/run.sh [RUN_DIR]      RUN_DIR defaults to run/ in the current directory
#
# The run directory gets data/ and data/animation/ (gpuhydro creates no
# directories) and keeps the run's output in gpuhydro.log. A run in a directory
# that already holds one moves that run's time series, forcing log, kept
# states and manifests aside to data/previous/N/ (said on standard error) and
# replaces its snapshots and slices. JOBS sets the build's parallelism,
# GPUHYDRO_BUILD_DIR the build tree (default build/host).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
run_dir="${1:-run}"
build="${GPUHYDRO_BUILD_DIR:-$root/build/host}"
jobs="${JOBS:-$(nproc)}"

"$root/tools/setup.sh"

echo "== building gpuhydro (host backend) in $build"
cmake -S "$root" -B "$build" -DGPUHYDRO_BACKEND=host >/dev/null
targets=(gpuhydro gpuhydro_continue gpuhydro_selftest)
if [ -d "$build/lineconv/CMakeFiles/lineconv.dir" ]; then
  targets+=(lineconv)
else
  echo "run.sh: no Python 3 with numpy and development headers: lineconv (hydroview lic) is not built" >&2
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null

mkdir -p "$run_dir/data/animation"
run_dir="$(cd "$run_dir" && pwd)"
echo "== running gpuhydro in $run_dir"
status=0
(cd "$run_dir" && "$build/src/gpuhydro" >gpuhydro.log 2>&1) || status=$?
grep '^gpuhydro: data/ holds an earlier run' "$run_dir/gpuhydro.log" >&2 || true
tail -n 8 "$run_dir/gpuhydro.log"
if [ "$status" -ne 0 ]; then
  echo "run.sh: gpuhydro ended with status $status; its output is in $run_dir/gpuhydro.log" >&2
  exit "$status"
fi

cat <<MSG
== gpuhydro wrote, in $run_dir:
  data/lnrho0.dat, data/uu_{x,y,z}0.dat    initial state (raw float32 192x134x134, x fastest)
  data/lnrho.dat, data/uu_{x,y,z}.dat      final state, same layout
  data/grid_info.ac                        grid sizes, spacing and final time: $(cat "$run_dir/data/grid_info.ac")
  data/config.ac                           the run's constants, NAME VALUE per line
  data/state.manifest, data/state0.manifest  each state's time, step, and files' sizes and CRC-32s
  data/ts.ac                               time series, one row per 10 steps ($(($(wc -l <"$run_dir/data/ts.ac") - 1)) so far)
  data/animation/*_z_N.ani, data/nn.ac     cuts N through the array plane z = 67, 134x134 float32 ($(ls "$run_dir/data/animation" | wc -l) files):
                                           lnrho_z_N lnrho, uu_z_N |u|^2, uu_x_z_N uu_y_z_N uu_z_z_N the components
  finalresult_uu_x_zplane0v6.txt           uu_x on the array plane z = 0 (a ghost layer) as text
  gpuhydro.log                             the run's output
Continue the run with: (cd $run_dir && $build/src/gpuhydro_continue STEPS)
MSG
