#!/usr/bin/env bash
# Sets everything up, builds both backends, a sanitizer build of the host
# backend and a host build with blocks of 64^3 cells, and runs every test:
# ctest in the host, the sanitizer and the 64^3 build, pytest, and the cuda
# backend's install-and-link test (nothing here can run its kernels). Build
# trees: build/host, build/cuda, build/asan and build/host64. Ends with the
# runners' closing lines.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

tools/setup.sh

jobs="${JOBS:-$(nproc)}"
host="$root/build/host"
cuda="$root/build/cuda"

echo "== host backend: configure and build"
cmake -S . -B "$host" -DGPUHYDRO_BACKEND=host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$host" -j "$jobs"

echo "== cuda backend: configure, compile and link (nothing here can run it)"
if command -v nvcc >/dev/null 2>&1 || [ -x /usr/local/cuda/bin/nvcc ]; then
  cmake -S . -B "$cuda" -DGPUHYDRO_BACKEND=cuda -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$cuda" -j "$jobs"
else
  echo "test: no CUDA toolkit (nvcc) found; the cuda backend cannot be built" >&2
  exit 1
fi

echo "== host backend with AddressSanitizer and UndefinedBehaviorSanitizer: configure and build"
asan="$root/build/asan"
cmake -S . -B "$asan" -DGPUHYDRO_BACKEND=host -DGPUHYDRO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$asan" -j "$jobs"

# The runners' logs, so that their closing lines can be repeated at the end.
logs="$root/build/test-logs"
mkdir -p "$logs"
status=0

echo "== host backend: ctest"
ctest --test-dir "$host" -j "$jobs" --output-on-failure 2>&1 | tee "$logs/ctest-host.log" || status=1

echo "== cuda backend: ctest (install and link)"
ctest --test-dir "$cuda" --output-on-failure 2>&1 | tee "$logs/ctest-cuda.log" || status=1

echo "== host backend with the sanitizers: ctest (every test)"
ctest --test-dir "$asan" -j "$jobs" --output-on-failure 2>&1 | tee "$logs/ctest-asan.log" || status=1

echo "== host backend with blocks of 64^3 cells (GPUHYDRO_BLOCK_SIZE=64): build and ctest"
host64="$root/build/host64"
cmake -S . -B "$host64" -DGPUHYDRO_BACKEND=host -DGPUHYDRO_BLOCK_SIZE=64 -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$host64" -j "$jobs"
ctest --test-dir "$host64" -j "$jobs" --output-on-failure 2>&1 | tee "$logs/ctest-host64.log" || status=1

python="$(grep -E '^Python3_EXECUTABLE:' "$host/CMakeCache.txt" | cut -d= -f2-)"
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

echo "== closing lines"
echo "ctest, host:  $(grep -E 'tests passed|No tests were found' "$logs/ctest-host.log" | tail -n 1)"
echo "ctest, asan:  $(grep -E 'tests passed|No tests were found' "$logs/ctest-asan.log" | tail -n 1)"
echo "ctest, 64^3:  $(grep -E 'tests passed|No tests were found' "$logs/ctest-host64.log" | tail -n 1)"
echo "ctest, cuda:  $(grep -E 'tests passed|No tests were found' "$logs/ctest-cuda.log" | tail -n 1)"
echo "pytest:       $(tail -n 1 "$logs/pytest.log")"
echo "docs:         $(tail -n 1 "$logs/docs.log")"
exit "$status"
