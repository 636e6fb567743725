#include "hostrt/launch.h"

#include <omp.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "block.h"
#include "hostrt/errors.h"
#include "hostrt/streams.h"

namespace hostrt {

namespace {

constexpr size_t max_shared_bytes = 48 * 1024;

// Per worker: the block being run, and its dynamic shared memory.
thread_local unsigned long long current_block;
thread_local bool in_launch;
alignas(64) thread_local unsigned char dynamic_shared[max_shared_bytes];

// Device printf output of the running launch, keyed by block.
struct Line {
  unsigned long long block;
  std::string text;
};
std::mutex print_lock;
std::vector<Line> printed;

cudaError_t check(const LaunchShape& s) {
  const dim3 g = s.grid, b = s.block;
  if (g.x == 0 || g.y == 0 || g.z == 0 || b.x == 0 || b.y == 0 || b.z == 0) return cudaErrorInvalidConfiguration;
  if (b.x > 1024 || b.y > 1024 || b.z > 64 ||
      static_cast<unsigned long long>(b.x) * b.y * b.z > 1024)
    return cudaErrorInvalidConfiguration;
  if (g.x > 2147483647u || g.y > 65535 || g.z > 65535) return cudaErrorInvalidConfiguration;
  if (s.shared_bytes > max_shared_bytes) return cudaErrorInvalidValue;
  if (!stream_is_valid(s.stream)) return cudaErrorInvalidResourceHandle;
  return cudaSuccess;
}

// Writes the launch's device output in block order (lines of one block stay
// in the order their threads printed them).
void flush_printed() {
  if (printed.empty()) return;
  std::stable_sort(printed.begin(), printed.end(),
                   [](const Line& a, const Line& b) { return a.block < b.block; });
  for (const Line& line : printed) fputs(line.text.c_str(), stdout);
  printed.clear();
}

}  // namespace

unsigned int smid() { return multiprocessor_of_block(current_block); }

void* dynamic_shared_memory() { return dynamic_shared; }

void launch_kernel(const LaunchShape& shape, const KernelCall& call) {
  const cudaError_t error = check(shape);
  if (error != cudaSuccess) {
    fail(error);
    return;
  }
  const dim3 g = shape.grid, b = shape.block;
  const long long blocks = static_cast<long long>(g.x) * g.y * g.z;
  const unsigned int thread_count = b.x * b.y * b.z;
  const int workers = static_cast<int>(std::min<long long>(omp_get_max_threads(), blocks));
  // Small chunks balance blocks of uneven cost; a few per worker keep the
  // scheduling overhead negligible.
  const long long chunk = std::max<long long>(1, blocks / (static_cast<long long>(workers) * 8));
#pragma omp parallel num_threads(workers)
  {
    gridDim = g;
    blockDim = b;
    in_launch = true;
#pragma omp for schedule(dynamic, chunk)
    for (long long id = 0; id < blocks; ++id) {
      current_block = static_cast<unsigned long long>(id);
      blockIdx = uint3{static_cast<unsigned int>(id % g.x), static_cast<unsigned int>(id / g.x % g.y),
                       static_cast<unsigned int>(id / (static_cast<long long>(g.x) * g.y))};
      detail::run_block(call, thread_count);
    }
    in_launch = false;
  }
  flush_printed();
}

}  // namespace hostrt

int hostrt_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written;
  if (!hostrt::in_launch) {
    written = vprintf(format, args);
  } else {
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    written = vsnprintf(text.data(), text.size() + 1, format, args);
    std::lock_guard<std::mutex> guard(hostrt::print_lock);
    hostrt::printed.push_back(hostrt::Line{hostrt::current_block, std::move(text)});
  }
  va_end(args);
  return written;
}
