#include "hostrt/memory.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "hostrt/errors.h"
#include "hostrt/streams.h"
#include "pending.h"
#include "registry.h"
#include "strict.h"

namespace hostrt::detail {

namespace {

// Host memory is the runtime's own (cudaHostAlloc) or the caller's
// (cudaHostRegister); either is mapped or not.
enum class Kind { device, host, mapped_host, registered, mapped_registered };

// The table's key is the address handed to the caller; `bytes` is the size asked for, possibly 0,
// without rounding or stagger.
struct Allocation {
  size_t bytes;
  Kind kind;
  // Lies below the key when the allocation was staggered, so free() needs this pointer and not the
  // key. Null for registered ranges.
  void* block;  // what the system allocated (owned memory), to free
};

bool owned(Kind kind) { return kind != Kind::registered && kind != Kind::mapped_registered; }
// The kinds that is_device_range() accepts. Page-locked memory that was not mapped is refused
// there like any unknown pointer.
bool mapped(Kind kind) { return kind == Kind::device || kind == Kind::mapped_host || kind == Kind::mapped_registered; }

std::mutex lock;
// Never destroyed: what a program has not freed when it ends stays reachable,
// as device memory stays the device's until the process ends.
std::map<const char*, Allocation>& allocations() {
  static auto* table = new std::map<const char*, Allocation>;
  return *table;
}
size_t device_in_use = 0;

constexpr size_t alignment = 256;

// aligned_alloc wants a size that is a multiple of the alignment, so 1 byte becomes 256 and 257
// become 512.
void* allocate(size_t bytes) { return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment); }

// Large blocks come from the system at one offset within a page, so the
// arrays of the grid would all start at the same address modulo 4096: a
// kernel's loads from one array and stores to another then look alike to the
// core (4K aliasing) and wait for each other. Successive device allocations
// start `alignment` bytes further into their block, sixteen offsets in turn.
constexpr size_t STAGGERS = 4096 / alignment;
size_t next_stagger = 0;

// The allocation holding ptr, or allocations().end().
std::map<const char*, Allocation>::iterator find(const void* ptr) {
  const char* p = static_cast<const char*>(ptr);
  auto& table = allocations();
  // upper_bound gives the first allocation starting beyond p, so the one before it is the only one
  // that can hold p.
  auto it = table.upper_bound(p);
  if (it == table.begin()) return table.end();
  --it;
  // A zero-byte allocation counts as one byte long, so that its own start address is still found.
  const size_t used = it->second.bytes == 0 ? 1 : it->second.bytes;
  return p < it->first + used ? it : table.end();
}

cudaError_t add(void** ptr, size_t bytes, Kind kind) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  if (ptr == nullptr) return fail(cudaErrorInvalidValue);
  size_t stagger = 0;
  if (kind == Kind::device) {
    std::lock_guard<std::mutex> guard(lock);
    if (bytes > device_memory_bytes() - device_in_use) return fail(cudaErrorMemoryAllocation);
    stagger = next_stagger++ % STAGGERS * alignment;
  }
  void* block = allocate((bytes == 0 ? 1 : bytes) + stagger);
  if (block == nullptr) return fail(cudaErrorMemoryAllocation);
  void* p = static_cast<char*>(block) + stagger;
  // A device gives no zeroed memory: code that reads before it writes reads NaN.
  if (kind == Kind::device && strict_mode()) memset(p, 0xff, bytes);
  std::lock_guard<std::mutex> guard(lock);
  allocations()[static_cast<const char*>(p)] = Allocation{bytes, kind, block};
  if (kind == Kind::device) device_in_use += bytes;
  *ptr = p;
  return cudaSuccess;
}

cudaError_t remove(void* ptr, bool host) {
  // A free waits for the work issued before it.
  if (const cudaError_t fault = finish_pending()) return fault;
  if (ptr == nullptr) return cudaSuccess;
  std::lock_guard<std::mutex> guard(lock);
  auto it = allocations().find(static_cast<const char*>(ptr));
  if (it == allocations().end() || !owned(it->second.kind) || (it->second.kind != Kind::device) != host)
    return fail(cudaErrorInvalidValue);
  if (it->second.kind == Kind::device) device_in_use -= it->second.bytes;
  void* const block = it->second.block;
  allocations().erase(it);
  std::free(block);
  return cudaSuccess;
}

}  // namespace

bool is_runtime_memory(const void* ptr) {
  std::lock_guard<std::mutex> guard(lock);
  return find(ptr) != allocations().end();
}

bool is_device_range(const void* ptr, size_t bytes) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = find(ptr);
  if (it == allocations().end() || !mapped(it->second.kind)) return false;
  const size_t offset = static_cast<size_t>(static_cast<const char*>(ptr) - it->first);
  // Compares with the bytes left after ptr: 40 bytes into a 100-byte allocation, 60 pass and 61 do
  // not. A range running on into a neighbouring allocation fails.
  return bytes <= it->second.bytes - offset;
}

// Registered ranges are only forgotten, not freed. Pointers handed out earlier dangle afterwards,
// and the stagger sequence starts over at 0.
void release_memory() {
  std::lock_guard<std::mutex> guard(lock);
  for (auto& entry : allocations())
    if (owned(entry.second.kind)) std::free(entry.second.block);
  allocations().clear();
  device_in_use = 0;
  next_stagger = 0;
}

}  // namespace hostrt::detail

namespace hostrt {
size_t device_bytes_in_use() {
  std::lock_guard<std::mutex> guard(detail::lock);
  return detail::device_in_use;
}
}  // namespace hostrt

using hostrt::fail;
using hostrt::detail::is_device_range;
using hostrt::detail::Kind;

cudaError_t cudaMalloc(void** ptr, size_t bytes) { return hostrt::detail::add(ptr, bytes, Kind::device); }

cudaError_t cudaFree(void* ptr) { return hostrt::detail::remove(ptr, false); }

cudaError_t cudaMallocManaged(void** ptr, size_t bytes, unsigned int flags) {
  if (flags != cudaMemAttachGlobal && flags != cudaMemAttachHost) return hostrt::fail(cudaErrorInvalidValue);
  return cudaMalloc(ptr, bytes);
}

namespace {
// A range inside one allocation, on the device or the host.
cudaError_t check_managed_range(const void* ptr, size_t bytes, int device) {
  if (device != 0 && device != cudaCpuDeviceId) return hostrt::fail(cudaErrorInvalidDevice);
  if (ptr == nullptr || !hostrt::detail::is_device_range(ptr, bytes)) return hostrt::fail(cudaErrorInvalidValue);
  return cudaSuccess;
}
}  // namespace

cudaError_t cudaMemPrefetchAsync(const void* ptr, size_t bytes, int device, cudaStream_t stream) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  if (!hostrt::stream_is_valid(stream)) return hostrt::fail(cudaErrorInvalidResourceHandle);
  return check_managed_range(ptr, bytes, device);
}

cudaError_t cudaMemAdvise(const void* ptr, size_t bytes, cudaMemoryAdvise advice, int device) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  if (advice < cudaMemAdviseSetReadMostly || advice > cudaMemAdviseUnsetAccessedBy)
    return hostrt::fail(cudaErrorInvalidValue);
  return check_managed_range(ptr, bytes, device);
}

cudaError_t cudaMemGetInfo(size_t* free, size_t* total) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  if (free == nullptr || total == nullptr) return fail(cudaErrorInvalidValue);
  *total = hostrt::detail::device_memory_bytes();
  *free = *total - hostrt::device_bytes_in_use();
  return cudaSuccess;
}

// The portable and write-combined flags are accepted but have no effect; only the mapped flag
// changes the kind recorded.
cudaError_t cudaHostAlloc(void** ptr, size_t bytes, unsigned int flags) {
  if (flags & ~(cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined))
    return fail(cudaErrorInvalidValue);
  return hostrt::detail::add(ptr, bytes, (flags & cudaHostAllocMapped) ? Kind::mapped_host : Kind::host);
}

cudaError_t cudaMallocHost(void** ptr, size_t bytes) { return cudaHostAlloc(ptr, bytes, cudaHostAllocDefault); }

cudaError_t cudaHostGetDevicePointer(void** device_ptr, void* host_ptr, unsigned int flags) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  if (device_ptr == nullptr || flags != 0) return fail(cudaErrorInvalidValue);
  {
    std::lock_guard<std::mutex> guard(hostrt::detail::lock);
    auto it = hostrt::detail::find(host_ptr);
    if (it == hostrt::detail::allocations().end() ||
        (it->second.kind != Kind::mapped_host && it->second.kind != Kind::mapped_registered))
      return fail(cudaErrorInvalidValue);
  }
  // Host and device share one address space here: the alias is the pointer.
  *device_ptr = host_ptr;
  return cudaSuccess;
}

cudaError_t cudaFreeHost(void* ptr) { return hostrt::detail::remove(ptr, true); }

cudaError_t cudaHostRegister(void* ptr, size_t bytes, unsigned int flags) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  const unsigned int known =
      cudaHostRegisterPortable | cudaHostRegisterMapped | cudaHostRegisterIoMemory | cudaHostRegisterReadOnly;
  if (ptr == nullptr || bytes == 0 || (flags & ~known) != 0) return fail(cudaErrorInvalidValue);
  const char* begin = static_cast<const char*>(ptr);
  std::lock_guard<std::mutex> guard(hostrt::detail::lock);
  auto& table = hostrt::detail::allocations();
  // No part of the range may be page-locked already.
  auto next = table.lower_bound(begin);
  if (next != table.end() && next->first < begin + bytes) return fail(cudaErrorHostMemoryAlreadyRegistered);
  if (hostrt::detail::find(ptr) != table.end()) return fail(cudaErrorHostMemoryAlreadyRegistered);
  table[begin] = hostrt::detail::Allocation{
      bytes, (flags & cudaHostRegisterMapped) ? Kind::mapped_registered : Kind::registered, nullptr};
  return cudaSuccess;
}

cudaError_t cudaHostUnregister(void* ptr) {
  // Queued copies into the memory finish while it is still page-locked.
  if (const cudaError_t fault = hostrt::detail::finish_pending()) return fault;
  std::lock_guard<std::mutex> guard(hostrt::detail::lock);
  auto& table = hostrt::detail::allocations();
  auto it = table.find(static_cast<const char*>(ptr));
  if (ptr == nullptr || it == table.end() || hostrt::detail::owned(it->second.kind))
    return fail(cudaErrorHostMemoryNotRegistered);
  table.erase(it);
  return cudaSuccess;
}

namespace {
cudaError_t check_copy(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind) {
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
  return ok ? cudaSuccess : fail(cudaErrorInvalidValue);
}
}  // namespace

namespace hostrt::detail {
cudaError_t copy_in_order(void* dst, const void* src, size_t bytes, const void* symbol) {
  const auto pageable = [symbol](const void* p) { return p != symbol && !is_runtime_memory(p); };
  if (!deferring()) {
    std::memmove(dst, src, bytes);
  } else if (pageable(dst)) {
    // Into pageable memory a device copies before the call returns.
    if (const cudaError_t fault = finish_pending()) return fault;
    std::memmove(dst, src, bytes);
  } else if (pageable(src)) {
    // Out of pageable memory a device takes the bytes before the call
    // returns; the caller may reuse them at once.
    auto taken =
        std::make_shared<std::vector<char>>(static_cast<const char*>(src), static_cast<const char*>(src) + bytes);
    defer([dst, taken] { std::memmove(dst, taken->data(), taken->size()); });
  } else {
    defer([dst, src, bytes] { std::memmove(dst, src, bytes); });
  }
  return cudaSuccess;
}
}  // namespace hostrt::detail

cudaError_t cudaMemcpy(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind) {
  if (const cudaError_t fault = hostrt::detail::finish_pending()) return fault;
  if (bytes == 0) return cudaSuccess;
  if (const cudaError_t error = check_copy(dst, src, bytes, kind)) return error;
  std::memmove(dst, src, bytes);
  return cudaSuccess;
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind, cudaStream_t stream) {
  if (!hostrt::stream_is_valid(stream)) return fail(cudaErrorInvalidResourceHandle);
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  if (bytes == 0) return cudaSuccess;
  if (const cudaError_t error = check_copy(dst, src, bytes, kind)) return error;
  return hostrt::detail::copy_in_order(dst, src, bytes);
}

cudaError_t cudaMemset(void* ptr, int value, size_t bytes) {
  if (const cudaError_t fault = hostrt::detail::finish_pending()) return fault;
  if (bytes == 0) return cudaSuccess;
  if (!is_device_range(ptr, bytes)) return fail(cudaErrorInvalidValue);
  std::memset(ptr, value, bytes);
  return cudaSuccess;
}

cudaError_t cudaMemsetAsync(void* ptr, int value, size_t bytes, cudaStream_t stream) {
  if (!hostrt::stream_is_valid(stream)) return fail(cudaErrorInvalidResourceHandle);
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  if (bytes == 0) return cudaSuccess;
  if (!is_device_range(ptr, bytes)) return fail(cudaErrorInvalidValue);
  hostrt::detail::issue([ptr, value, bytes] { std::memset(ptr, value, bytes); });
  return cudaSuccess;
}
