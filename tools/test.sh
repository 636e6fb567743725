#!/usr/bin/env bash
# Sets everything up, builds both backends and runs every test of the host
# backend (ctest, then pytest), and the ctest of the host backend once more
# with blocks of 64^3 cells. Build trees: build/host, build/cuda, build/asan
# and build/host64.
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

echo "== host backend with AddressSanitizer and UndefinedBehaviorSanitizer: runtime tests"
asan="$root/build/asan"
cmake -S . -B "$asan" -DGPUHYDRO_BACKEND=host -DGPUHYDRO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$asan" -j "$jobs" --target runtime_test
"$asan/tests/runtime/runtime_test" --gtest_brief=1

echo "== host backend: ctest"
ctest --test-dir "$host" -j "$jobs" --output-on-failure

echo "== host backend with blocks of 64^3 cells (GPUHYDRO_BLOCK_SIZE=64): build and ctest"
host64="$root/build/host64"
cmake -S . -B "$host64" -DGPUHYDRO_BACKEND=host -DGPUHYDRO_BLOCK_SIZE=64 -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$host64" -j "$jobs"
ctest --test-dir "$host64" -j "$jobs" --output-on-failure

python="$(grep -E '^Python3_EXECUTABLE:' "$host/CMakeCache.txt" | cut -d= -f2-)"
tests=()
for dir in lineconv/tests hydroview/tests; do
  [ -d "$dir" ] && tests+=("$dir")
done
if [ ${#tests[@]} -gt 0 ]; then
  echo "== host backend: pytest"
  GPUHYDRO_BUILD_DIR="$host" "$python" -m pytest -q -p no:cacheprovider "${tests[@]}"
fi
