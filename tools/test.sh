#!/usr/bin/env bash
# The tests in two stages; the fast stage runs first and a fault there ends
# the run before the full tier starts.
#
# Fast stage: sets everything up (tools/setup.sh), checks the format of every
# C/C++ source (tools/check_format.sh), the layers of the includes
# (tools/check_layers.sh) and the Python of hydroview/, lineconv/ and tests/
# (flake8, .flake8), builds the host backend with warnings as errors, runs
# the checks' own tests (tests/tools), checks the host build's sources with
# clang-tidy (tools/check_tidy.sh) and runs its ctest entries that take under
# a minute each (QUICK_EXCLUDE below).
#
# Full tier: builds the cuda backend, a sanitizer build of the host backend
# and a host build, both with blocks of 64^3 cells and warnings as errors,
# and runs the rest: the host build's long entries, ctest in the sanitizer
# and the 64^3 build, pytest, the documentation's commands, the job script
# under a one-node Slurm of its own (tests/slurm, on the 64^3 build) and the
# cuda backend's install-and-link test (nothing here can run its kernels). Build
# trees: build/host, build/cuda, build/asan and build/host64. Ends with the
# runners' closing lines.
#
#   tools/test.sh --fast
# the fast stage alone (CI's first stage).
#   tools/test.sh --quick
# the fast stage without clang-tidy, for edit-compile loops. Both end with
# the host ctest's closing line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

stage=all
case "${1:-}" in
  "") ;;
  --fast) stage=fast ;;
  --quick) stage=quick ;;
  *)
    echo "usage: tools/test.sh [--fast | --quick]" >&2
    exit 2
    ;;
esac

# The ctest entries of the host build that took a minute or more each in a
# ctest -j 4 run on a busy 15-core machine, left to the full tier: the
# emulated sound and shear waves, the MPI runs, the build of another
# configuration and the program run both ways.
QUICK_EXCLUDE='^(emulated\.Axes/SoundWave\.|emulated\.Axes/ShearWave\.DecaysAsExp|mpi_run_test$|configured_build$|program_both_ways_test$)'

echo "== fast stage"
tools/setup.sh

echo "== format: tools/check_format.sh"
tools/check_format.sh

echo "== layers: tools/check_layers.sh"
tools/check_layers.sh

echo "== Python lint: flake8 hydroview lineconv tests"
flake8 hydroview lineconv tests

jobs="${JOBS:-$(nproc)}"
# ctest runs as many tests at once as there are cores, and each test's
# OpenMP workers are as many as the cores too: workers that spin while they
# wait take the cores that the other tests' workers wait for. Passive
# waiting halved the quick tier's time on 13 cores and cut its CPU time to a
# third; what the tests check does not depend on it.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"
host="$root/build/host"
cuda="$root/build/cuda"
# The host trees compile through ccache, its cache in build/ccache: a core
# variant's unit whose preprocessed text its macros leave unchanged (a grid
# size it never reads) is compiled once. That took a quarter off the CPU time
# of a host tree's build from an empty cache, and 7 % off the sanitizer tree's.
export CCACHE_DIR="${CCACHE_DIR:-$root/build/ccache}"
launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
# The host trees build warning-free (-Wall -Wextra, CMakeLists.txt); here a
# warning fails the build.
werror=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON

echo "== host backend: configure and build, warnings as errors"
cmake -S . -B "$host" -DGPUHYDRO_BACKEND=host -DCMAKE_BUILD_TYPE=Release "$launcher" "$werror" >/dev/null
cmake --build "$host" -j "$jobs"
# The Python that the build found (with numpy and pytest), for every pytest run.
python="$(grep -E '^Python3_EXECUTABLE:' "$host/CMakeCache.txt" | cut -d= -f2-)"

echo "== the checks' own tests: pytest tests/tools"
"$python" -m pytest -q -p no:cacheprovider tests/tools

# The runners' logs, so that their closing lines can be repeated at the end.
logs="$root/build/test-logs"
mkdir -p "$logs"
status=0

if [ "$stage" != quick ]; then
  echo "== clang-tidy on the host build: tools/check_tidy.sh"
  JOBS="$jobs" tools/check_tidy.sh "$host"
fi

echo "== host backend: ctest, the entries under a minute"
ctest --test-dir "$host" -j "$jobs" -E "$QUICK_EXCLUDE" --output-on-failure 2>&1 |
  tee "$logs/ctest-host-quick.log" || status=1
quick_line="ctest, host (under a minute):  $(grep -E 'tests passed|No tests were found' "$logs/ctest-host-quick.log" | tail -n 1)"
if [ "$stage" != all ] || [ "$status" -ne 0 ]; then
  echo "== closing lines"
  echo "$quick_line"
  [ "$status" -eq 0 ] || echo "test: the fast stage failed; the full tier did not run" >&2
  exit "$status"
fi

echo "== full tier"

echo "== cuda backend: configure, compile and link (nothing here can run it)"
if command -v nvcc >/dev/null 2>&1 || [ -x /usr/local/cuda/bin/nvcc ]; then
  cmake -S . -B "$cuda" -DGPUHYDRO_BACKEND=cuda -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$cuda" -j "$jobs"
else
  echo "test: no CUDA toolkit (nvcc) found; the cuda backend cannot be built" >&2
  exit 1
fi

# The sanitizer build's blocks are 64^3: under the sanitizers a test takes
# twice as long and more, and a block of 64^3 cells is an eighth of the
# work. The plain builds cover the 128^3 block and, below, the 64^3 block
# without the sanitizers.
echo "== host backend with AddressSanitizer and UndefinedBehaviorSanitizer, blocks of 64^3 cells: configure and build"
asan="$root/build/asan"
# Under the sanitizers g++ 12 warns that libstdc++'s std::regex state "may
# be used uninitialized" (its flow analysis loses track of the instrumented
# code); that one warning stays a warning there, the plain trees keep it an
# error.
cmake -S . -B "$asan" -DGPUHYDRO_BACKEND=host -DGPUHYDRO_SANITIZE=ON -DGPUHYDRO_BLOCK_SIZE=64 \
  -DCMAKE_BUILD_TYPE=Release "$launcher" "$werror" -DCMAKE_CXX_FLAGS=-Wno-error=maybe-uninitialized >/dev/null
cmake --build "$asan" -j "$jobs"

echo "== host backend: ctest, the entries of a minute and more"
ctest --test-dir "$host" -j "$jobs" -R "$QUICK_EXCLUDE" --output-on-failure 2>&1 | tee "$logs/ctest-host.log" ||
  status=1

echo "== cuda backend: ctest (install and link)"
ctest --test-dir "$cuda" --output-on-failure 2>&1 | tee "$logs/ctest-cuda.log" || status=1

echo "== host backend with the sanitizers: ctest (every test)"
ctest --test-dir "$asan" -j "$jobs" --output-on-failure 2>&1 | tee "$logs/ctest-asan.log" || status=1

echo "== host backend with blocks of 64^3 cells (GPUHYDRO_BLOCK_SIZE=64): build and ctest"
host64="$root/build/host64"
cmake -S . -B "$host64" -DGPUHYDRO_BACKEND=host -DGPUHYDRO_BLOCK_SIZE=64 -DCMAKE_BUILD_TYPE=Release "$launcher" \
  "$werror" >/dev/null
cmake --build "$host64" -j "$jobs"
ctest --test-dir "$host64" -j "$jobs" --output-on-failure 2>&1 | tee "$logs/ctest-host64.log" || status=1

tests=()
for dir in lineconv/tests hydroview/tests; do
  [ -d "$dir" ] && tests+=("$dir")
done
: >"$logs/pytest.log"
if [ ${#tests[@]} -gt 0 ]; then
  echo "== host backend: pytest"
  GPUHYDRO_BUILD_DIR="$host" "$python" -m pytest -q -p no:cacheprovider "${tests[@]}" 2>&1 |
    tee "$logs/pytest.log" || status=1
fi

echo "== the documentation's commands, run as written in a clone of their own"
"$python" -m pytest -q -p no:cacheprovider tests/docs 2>&1 | tee "$logs/docs.log" || status=1

echo "== the job script under a one-node Slurm of its own, blocks of 64^3 cells"
GPUHYDRO_BUILD_DIR="$host64" "$python" -m pytest -q -p no:cacheprovider tests/slurm 2>&1 | tee "$logs/slurm.log" || status=1

echo "== closing lines"
echo "$quick_line"
echo "ctest, host (a minute and more):  $(grep -E 'tests passed|No tests were found' "$logs/ctest-host.log" | tail -n 1)"
echo "ctest, asan:  $(grep -E 'tests passed|No tests were found' "$logs/ctest-asan.log" | tail -n 1)"
echo "ctest, 64^3:  $(grep -E 'tests passed|No tests were found' "$logs/ctest-host64.log" | tail -n 1)"
echo "ctest, cuda:  $(grep -E 'tests passed|No tests were found' "$logs/ctest-cuda.log" | tail -n 1)"
echo "pytest:       $(tail -n 1 "$logs/pytest.log")"
echo "docs:         $(tail -n 1 "$logs/docs.log")"
echo "slurm:        $(tail -n 1 "$logs/slurm.log")"
exit "$status"
