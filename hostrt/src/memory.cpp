#include "hostrt/memory.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "hostrt/errors.h"
#include "registry.h"

namespace hostrt::detail {

namespace {

enum class Kind { device, host, mapped_host };

struct Allocation {
  size_t bytes;
  Kind kind;
};

std::mutex lock;
std::map<const char*, Allocation> allocations;

constexpr size_t alignment = 256;

void* allocate(size_t bytes) {
  return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}

// The allocation holding ptr, or allocations.end().
std::map<const char*, Allocation>::iterator find(const void* ptr) {
  const char* p = static_cast<const char*>(ptr);
  auto it = allocations.upper_bound(p);
  if (it == allocations.begin()) return allocations.end();
  --it;
  const size_t used = it->second.bytes == 0 ? 1 : it->second.bytes;
  return p < it->first + used ? it : allocations.end();
}

cudaError_t add(void** ptr, size_t bytes, Kind kind) {
  if (ptr == nullptr) return fail(cudaErrorInvalidValue);
  void* p = allocate(bytes == 0 ? 1 : bytes);
  if (p == nullptr) return fail(cudaErrorMemoryAllocation);
  std::lock_guard<std::mutex> guard(lock);
  allocations[static_cast<const char*>(p)] = Allocation{bytes, kind};
  *ptr = p;
  return cudaSuccess;
}

cudaError_t remove(void* ptr, bool host) {
  if (ptr == nullptr) return cudaSuccess;
  std::lock_guard<std::mutex> guard(lock);
  auto it = allocations.find(static_cast<const char*>(ptr));
  if (it == allocations.end() || (it->second.kind != Kind::device) != host) return fail(cudaErrorInvalidValue);
  allocations.erase(it);
  std::free(ptr);
  return cudaSuccess;
}

}  // namespace

bool is_device_range(const void* ptr, size_t bytes) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = find(ptr);
  if (it == allocations.end() || it->second.kind == Kind::host) return false;
  const size_t offset = static_cast<size_t>(static_cast<const char*>(ptr) - it->first);
  return bytes <= it->second.bytes - offset;
}

void release_memory() {
  std::lock_guard<std::mutex> guard(lock);
  for (auto& entry : allocations) std::free(const_cast<char*>(entry.first));
  allocations.clear();
}

}  // namespace hostrt::detail

namespace hostrt {
size_t device_bytes_in_use() {
  std::lock_guard<std::mutex> guard(detail::lock);
  size_t total = 0;
  for (auto& entry : detail::allocations)
    if (entry.second.kind == detail::Kind::device) total += entry.second.bytes;
  return total;
}
}  // namespace hostrt

using hostrt::fail;
using hostrt::detail::is_device_range;

cudaError_t cudaMalloc(void** ptr, size_t bytes) { return hostrt::detail::add(ptr, bytes, hostrt::detail::Kind::device); }

cudaError_t cudaFree(void* ptr) { return hostrt::detail::remove(ptr, false); }

cudaError_t cudaHostAlloc(void** ptr, size_t bytes, unsigned int flags) {
  if (flags & ~(cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined))
    return fail(cudaErrorInvalidValue);
  const auto kind = (flags & cudaHostAllocMapped) ? hostrt::detail::Kind::mapped_host : hostrt::detail::Kind::host;
  return hostrt::detail::add(ptr, bytes, kind);
}

cudaError_t cudaMallocHost(void** ptr, size_t bytes) { return cudaHostAlloc(ptr, bytes, cudaHostAllocDefault); }

cudaError_t cudaHostGetDevicePointer(void** device_ptr, void* host_ptr, unsigned int flags) {
  if (device_ptr == nullptr || flags != 0) return fail(cudaErrorInvalidValue);
  {
    std::lock_guard<std::mutex> guard(hostrt::detail::lock);
    auto it = hostrt::detail::find(host_ptr);
    if (it == hostrt::detail::allocations.end() || it->second.kind != hostrt::detail::Kind::mapped_host)
      return fail(cudaErrorInvalidValue);
  }
  // Host and device share one address space here: the alias is the pointer.
  *device_ptr = host_ptr;
  return cudaSuccess;
}

cudaError_t cudaFreeHost(void* ptr) { return hostrt::detail::remove(ptr, true); }

cudaError_t cudaMemcpy(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind) {
  if (bytes == 0) return cudaSuccess;
  if (dst == nullptr || src == nullptr) return fail(cudaErrorInvalidValue);
  bool ok = true;
  switch (kind) {
    case cudaMemcpyHostToHost:
    case cudaMemcpyDefault:
      break;
    case cudaMemcpyHostToDevice:
      ok = is_device_range(dst, bytes);
      break;
    case cudaMemcpyDeviceToHost:
      ok = is_device_range(src, bytes);
      break;
    case cudaMemcpyDeviceToDevice:
      ok = is_device_range(dst, bytes) && is_device_range(src, bytes);
      break;
    default:
      return fail(cudaErrorInvalidMemcpyDirection);
  }
  if (!ok) return fail(cudaErrorInvalidValue);
  std::memmove(dst, src, bytes);
  return cudaSuccess;
}

cudaError_t cudaMemset(void* ptr, int value, size_t bytes) {
  if (bytes == 0) return cudaSuccess;
  if (!is_device_range(ptr, bytes)) return fail(cudaErrorInvalidValue);
  std::memset(ptr, value, bytes);
  return cudaSuccess;
}
