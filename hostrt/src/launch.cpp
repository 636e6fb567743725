#include "hostrt/launch.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "block.h"
#include "hostrt/errors.h"
#include "hostrt/streams.h"
#include "kernels.h"
#include "limits.h"
#include "pending.h"
#include "strict.h"

namespace hostrt {

namespace {

// Device printf output of one launch, keyed by block.
struct Line {
  unsigned long long block;
  std::string text;
};
struct Printed {
  std::mutex lock;
  std::vector<Line> lines;
};

// Per worker: the block being run, the output of its launch (null outside a
// launch), and its dynamic shared memory.
thread_local unsigned long long current_block;
thread_local Printed* current_output;
alignas(64) thread_local unsigned char dynamic_shared[detail::shared_bytes_per_block_optin];

cudaError_t check(const LaunchShape& s, const KernelInfo& info) {
  using namespace detail;
  const dim3 g = s.grid, b = s.block;
  if (g.x == 0 || g.y == 0 || g.z == 0 || b.x == 0 || b.y == 0 || b.z == 0) return cudaErrorInvalidConfiguration;
  if (b.x > max_block_dim[0] || b.y > max_block_dim[1] || b.z > max_block_dim[2] ||
      static_cast<unsigned long long>(b.x) * b.y * b.z > max_threads_per_block)
    return cudaErrorInvalidConfiguration;
  // A bounded kernel is built for at most that many threads; a device has
  // too few registers for a larger block of it.
  if (static_cast<unsigned long long>(b.x) * b.y * b.z > info.max_threads.load(std::memory_order_relaxed))
    return cudaErrorLaunchOutOfResources;
  if (g.x > max_grid_dim[0] || g.y > max_grid_dim[1] || g.z > max_grid_dim[2]) return cudaErrorInvalidConfiguration;
  // Static and dynamic shared memory together, within what the kernel may
  // have (48 KiB unless it opted in to more).
  if (s.shared_bytes > info.max_dynamic_shared.load(std::memory_order_relaxed)) return cudaErrorInvalidValue;
  // A device build refuses such a kernel outright (ptxas: too much shared data).
  if (strict_mode() && info.static_shared > shared_bytes_per_block) return cudaErrorInvalidValue;
  if (!stream_is_valid(s.stream)) return cudaErrorInvalidResourceHandle;
  return cudaSuccess;
}

// Error injection for the tests of the callers' checks: HOSTRT_FAIL_LAUNCH=N
// (or fail_launch) refuses the Nth launch of the process (counted from 1) as
// a launch error, the kind a device reports only to a later peek or get,
// never to a sync; N:sticky makes it a fault that fails every later call.
// HOSTRT_COUNT_LAUNCHES=1 prints the number of launches at exit, so that a
// test can aim at the last one.
std::atomic<long long> launches{0};
const char* const fail_setting = getenv("HOSTRT_FAIL_LAUNCH");
std::atomic<long long> launch_to_fail{fail_setting ? atoll(fail_setting) : 0LL};
std::atomic<Fault> fault_to_inject{fail_setting && strstr(fail_setting, ":sticky") ? Fault::sticky
                                                                                   : Fault::launch_error};

struct LaunchCountReport {
  ~LaunchCountReport() {
    const char* value = getenv("HOSTRT_COUNT_LAUNCHES");
    if (value && strcmp(value, "1") == 0) fprintf(stderr, "hostrt: %lld launches\n", launches.load());
  }
} launch_count_report;

// Writes a launch's device output in block order (lines of one block stay in
// the order their threads printed them). Strict: only the newest records that
// fit the device's FIFO, as a device's circular buffer keeps them.
void flush(std::vector<Line>& lines) {
  if (lines.empty()) return;
  if (detail::strict_mode()) {
    size_t bytes = 0, first = lines.size();
    while (first > 0 && bytes + lines[first - 1].text.size() <= detail::printf_fifo_bytes)
      bytes += lines[--first].text.size();
    if (first > 0) {
      fprintf(stderr, "hostrt (strict): %zu device printf records dropped, beyond the %zu bytes of the FIFO\n", first,
              detail::printf_fifo_bytes);
      lines.erase(lines.begin(), lines.begin() + static_cast<long>(first));
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.block < b.block; });
  for (const Line& line : lines) fputs(line.text.c_str(), stdout);
}

// Runs every block of the grid, then writes the launch's device output.
void run_grid(const LaunchShape& shape, const KernelCall& call) {
  const dim3 g = shape.grid, b = shape.block;
  const long long blocks = static_cast<long long>(g.x) * g.y * g.z;
  const unsigned int thread_count = b.x * b.y * b.z;
  const int workers = static_cast<int>(std::min<long long>(omp_get_max_threads(), blocks));
  // Small chunks balance blocks of uneven cost; a few per worker keep the
  // scheduling overhead negligible.
  const long long chunk = std::max<long long>(1, blocks / (static_cast<long long>(workers) * 8));
  Printed printed;
#pragma omp parallel num_threads(workers)
  {
    detail::prepare_worker();
    gridDim = g;
    blockDim = b;
    current_output = &printed;
#pragma omp for schedule(dynamic, chunk)
    for (long long id = 0; id < blocks; ++id) {
      current_block = static_cast<unsigned long long>(id);
      blockIdx = uint3{static_cast<unsigned int>(id % g.x), static_cast<unsigned int>(id / g.x % g.y),
                       static_cast<unsigned int>(id / (static_cast<long long>(g.x) * g.y))};
      detail::run_block(call, thread_count);
    }
    current_output = nullptr;
  }
  flush(printed.lines);
}

}  // namespace

void fail_launch(long long n, Fault fault) {
  fault_to_inject = fault;
  launch_to_fail = launches.load() + n;
}

unsigned int smid() { return multiprocessor_of_block(current_block); }

void* dynamic_shared_memory() { return dynamic_shared; }

void launch_kernel(const LaunchShape& shape, const KernelCall& call) {
  const long long number = ++launches;
  if (sticky_fault() != cudaSuccess) return;
  if (number == launch_to_fail.load() && fault_to_inject.load() == Fault::sticky) {
    // The kernel faults while it runs: a queued one at the next sync.
    detail::issue([] { make_sticky(cudaErrorIllegalAddress); });
    return;
  }
  const cudaError_t error = number == launch_to_fail.load() ? cudaErrorLaunchOutOfResources : check(shape, *call.info);
  if (error != cudaSuccess) {
    fail(error);
    return;
  }
  if (detail::deferring()) {
    KernelCall kept = call;
    const std::shared_ptr<void> arguments(call.copy_arguments(call.args), call.drop_arguments);
    kept.args = arguments.get();
    detail::defer([shape, kept, arguments] { run_grid(shape, kept); });
    return;
  }
  run_grid(shape, call);
}

int device_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written;
  if (current_output == nullptr) {
    written = vprintf(format, args);
  } else {
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    written = vsnprintf(text.data(), text.size() + 1, format, args);
    std::lock_guard<std::mutex> guard(current_output->lock);
    current_output->lines.push_back(Line{current_block, std::move(text)});
  }
  va_end(args);
  return written;
}

}  // namespace hostrt
