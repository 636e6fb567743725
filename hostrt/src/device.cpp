/*
 * Answers the runtime's device queries for a single emulated device, number 0, whose properties
 * come from shared limit constants and the host's memory size. Attribute queries read from the
 * same property record, so the two cannot disagree. Bad arguments go through fail, which records
 * the error for the calling thread as well as returning it. The device flags are the one piece of
 * mutable state here, shared by all host threads. Synchronizing and resetting both begin by
 * finishing pending work.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "hostrt/device.h"
#include "hostrt/errors.h"
#include "hostrt/memory.h"
#include "hostrt/streams.h"
#include "limits.h"
#include "pending.h"
#include "registry.h"

namespace hostrt::detail {

// The machine's memory, or HOSTRT_DEVICE_MEMORY bytes: a smaller card, for
// the tests of what a program does when its arrays do not fit.
size_t device_memory_bytes() {
  // Computed on the first call and kept for the life of the process, so changing the environment
  // variable afterwards has no effect. Initialization of a local static is thread-safe.
  static const size_t bytes = [] {
    const char* card = getenv("HOSTRT_DEVICE_MEMORY");
    if (card != nullptr) return static_cast<size_t>(strtoull(card, nullptr, 10));
    return static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  }();
  return bytes;
}

namespace {
// Atomic because any host thread may set or read the flags.
std::atomic<unsigned int> device_flags{0};
}  // namespace

}  // namespace hostrt::detail

using hostrt::fail;

cudaError_t cudaRuntimeGetVersion(int* version) {
  if (version == nullptr) return fail(cudaErrorInvalidValue);
  *version = CUDART_VERSION;
  return cudaSuccess;
}

cudaError_t cudaDriverGetVersion(int* version) { return cudaRuntimeGetVersion(version); }

cudaError_t cudaGetDevice(int* device) {
  if (device == nullptr) return fail(cudaErrorInvalidValue);
  *device = 0;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) { return device == 0 ? cudaSuccess : fail(cudaErrorInvalidDevice); }

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return fail(cudaErrorInvalidValue);
  *count = 1;
  return cudaSuccess;
}

cudaError_t cudaSetDeviceFlags(unsigned int flags) {
  const unsigned int known = cudaDeviceScheduleMask | cudaDeviceMapHost | cudaDeviceLmemResizeToMax;
  const unsigned int schedule = flags & cudaDeviceScheduleMask;
  // Rejects unknown bits and more than one scheduling policy. Clearing the lowest set bit leaves
  // zero only if at most one was set: 4 & 3 is 0 and passes, 6 & 5 is 4 and fails.
  if ((flags & ~known) != 0 || (schedule & (schedule - 1)) != 0) return fail(cudaErrorInvalidValue);
  hostrt::detail::device_flags = flags;
  return cudaSuccess;
}

// Reports host mapping as on even if it was never set, since the device always supports it.
cudaError_t cudaGetDeviceFlags(unsigned int* flags) {
  if (flags == nullptr) return fail(cudaErrorInvalidValue);
  *flags = hostrt::detail::device_flags | cudaDeviceMapHost;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* properties, int device) {
  using namespace hostrt::detail;
  if (properties == nullptr) return fail(cudaErrorInvalidValue);
  if (device != 0) return fail(cudaErrorInvalidDevice);
  // Zeroed first, so fields not filled below read as 0 and the name keeps its terminator, as
  // strncpy may write all but the last byte. The caller's struct is written only once the record
  // is complete.
  cudaDeviceProp p{};
  std::strncpy(p.name, "hostrt emulated device", sizeof(p.name) - 1);
  p.totalGlobalMem = device_memory_bytes();
  p.sharedMemPerBlock = shared_bytes_per_block;
  p.sharedMemPerBlockOptin = shared_bytes_per_block_optin;
  p.sharedMemPerMultiprocessor = shared_bytes_per_multiprocessor;
  p.regsPerBlock = p.regsPerMultiprocessor = 65536;
  p.warpSize = warpSize;
  p.memPitch = 2147483647;
  p.maxThreadsPerBlock = static_cast<int>(max_threads_per_block);
  p.maxThreadsPerMultiProcessor = static_cast<int>(max_threads_per_multiprocessor);
  for (int d = 0; d < 3; ++d) {
    p.maxThreadsDim[d] = static_cast<int>(max_block_dim[d]);
    p.maxGridSize[d] = static_cast<int>(max_grid_dim[d]);
  }
  p.totalConstMem = constant_bytes;
  p.major = compute_major;
  p.minor = compute_minor;
  p.textureAlignment = 512;
  p.multiProcessorCount = static_cast<int>(hostrt::multiprocessor_count);
  p.integrated = 1;  // its memory is the host's
  p.canMapHostMemory = 1;
  p.unifiedAddressing = 1;
  p.concurrentKernels = 1;
  *properties = p;
  return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attribute, int device) {
  if (value == nullptr) return fail(cudaErrorInvalidValue);
  cudaDeviceProp p;
  // The pointer passed is never null, so a bad device number is the only possible failure. The
  // inner call has already recorded it, hence no second fail.
  if (cudaGetDeviceProperties(&p, device) != cudaSuccess) return cudaErrorInvalidDevice;
  switch (attribute) {
    case cudaDevAttrMaxThreadsPerBlock:
      *value = p.maxThreadsPerBlock;
      return cudaSuccess;
    case cudaDevAttrMaxSharedMemoryPerBlock:
      *value = static_cast<int>(p.sharedMemPerBlock);
      return cudaSuccess;
    case cudaDevAttrWarpSize:
      *value = p.warpSize;
      return cudaSuccess;
    case cudaDevAttrMultiProcessorCount:
      *value = p.multiProcessorCount;
      return cudaSuccess;
    case cudaDevAttrComputeCapabilityMajor:
      *value = p.major;
      return cudaSuccess;
    case cudaDevAttrComputeCapabilityMinor:
      *value = p.minor;
      return cudaSuccess;
    case cudaDevAttrMaxSharedMemoryPerBlockOptin:
      *value = static_cast<int>(p.sharedMemPerBlockOptin);
      return cudaSuccess;
  }
  // Reached by attribute values that no case handles; *value is then left unchanged.
  return fail(cudaErrorInvalidValue);
}

// If pending work reports a fault, the reset stops there and leaves memory, streams and flags as
// they were.
cudaError_t cudaDeviceReset() {
  // Queued work finishes first: it may write host memory the reset leaves.
  if (const cudaError_t fault = hostrt::detail::finish_pending()) return fault;
  hostrt::detail::release_memory();
  hostrt::detail::release_streams();
  hostrt::detail::device_flags = 0;
  // Called for its side effect of clearing the last error, which is kept per thread: other host
  // threads keep theirs.
  cudaGetLastError();
  return cudaSuccess;
}

// Launches complete before they return (or, strict, when this runs the queue).
cudaError_t cudaDeviceSynchronize() { return hostrt::detail::finish_pending(); }
cudaError_t cudaThreadSynchronize() { return cudaDeviceSynchronize(); }

// Counts nanoseconds of a monotonic clock, not processor cycles. Its starting point is arbitrary,
// so only differences between two readings mean anything.
long long clock64() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
