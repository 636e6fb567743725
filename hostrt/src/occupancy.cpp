/*
 * Works out how many blocks of a kernel one emulated multiprocessor holds at once, and which block
 * size keeps the most threads resident. Both entry points check their arguments before looking the
 * kernel up, then rely on one helper that answers 0 for a block that cannot run. The search calls
 * that helper for each candidate size.
 */
#include <algorithm>

#include "hostrt/errors.h"
#include "hostrt/launch.h"
#include "kernels.h"
#include "limits.h"

namespace {

constexpr unsigned int warp = warpSize;

// Resident blocks of `info`'s kernel per multiprocessor at this block size.
int resident_blocks(const hostrt::KernelInfo& info, unsigned int block_size, size_t dynamic_shared_bytes) {
  using namespace hostrt::detail;
  if (block_size == 0 || block_size > info.max_threads.load()) return 0;
  if (dynamic_shared_bytes > info.max_dynamic_shared.load()) return 0;
  // Rounds up, since a partly filled warp takes a whole slot: with 32 threads to a warp, 33
  // threads need 2 warps.
  const unsigned int warps = (block_size + warp - 1) / warp;
  unsigned int blocks = std::min(max_blocks_per_multiprocessor, max_threads_per_multiprocessor / warp / warps);
  const size_t shared = info.static_shared + dynamic_shared_bytes;
  // A block needing more shared memory than the multiprocessor has gives 0 here; the test keeps a
  // kernel using none from dividing by zero.
  if (shared > 0) blocks = std::min<size_t>(blocks, shared_bytes_per_multiprocessor / shared);
  return static_cast<int>(blocks);
}

}  // namespace

using hostrt::fail;

cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* blocks, const void* kernel, int block_size,
                                                          size_t dynamic_shared_bytes) {
  if (blocks == nullptr || block_size <= 0) return fail(cudaErrorInvalidValue);
  if (kernel == nullptr) return fail(cudaErrorInvalidDeviceFunction);
  *blocks = resident_blocks(hostrt::kernel_info(kernel), static_cast<unsigned int>(block_size), dynamic_shared_bytes);
  return cudaSuccess;
}

cudaError_t cudaOccupancyMaxPotentialBlockSize(int* min_grid_size, int* block_size, const void* kernel,
                                               size_t dynamic_shared_bytes, int block_size_limit) {
  if (min_grid_size == nullptr || block_size == nullptr || block_size_limit < 0) return fail(cudaErrorInvalidValue);
  if (kernel == nullptr) return fail(cudaErrorInvalidDeviceFunction);
  const hostrt::KernelInfo& info = hostrt::kernel_info(kernel);
  unsigned int limit = info.max_threads.load();
  if (block_size_limit > 0) limit = std::min(limit, static_cast<unsigned int>(block_size_limit));
  int best_size = 0, best_blocks = 0;
  // Whole warps only, largest first: a limit of 100 and a warp of 32 try 96, 64 and 32. Multiples
  // of the warp step down to exactly 0, so the unsigned size never wraps. A limit below one warp
  // tries nothing and both results are 0.
  for (unsigned int size = limit / warp * warp; size >= warp; size -= warp) {
    const int blocks = resident_blocks(info, size, dynamic_shared_bytes);
    // Strictly greater, so on a tie the larger block size, tried earlier, stays.
    if (static_cast<long long>(blocks) * size > static_cast<long long>(best_blocks) * best_size) {
      best_size = static_cast<int>(size);
      best_blocks = blocks;
    }
  }
  *block_size = best_size;
  *min_grid_size = best_blocks * static_cast<int>(hostrt::multiprocessor_count);
  return cudaSuccess;
}
