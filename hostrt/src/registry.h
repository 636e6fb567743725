// What the runtime has handed out: allocations, streams and events, so that
// calls can check their arguments and a device reset can release everything.
#pragma once

#include <cstddef>

#include "hostrt/types.h"

namespace hostrt::detail {

// True if [ptr, ptr + bytes) lies inside one device or mapped host allocation.
bool is_device_range(const void* ptr, size_t bytes);

// True if ptr lies inside memory the runtime knows (device, page-locked or
// registered host memory), not pageable host memory.
bool is_runtime_memory(const void* ptr);

// An asynchronous copy of checked ranges: at once, or, strict, queued as a
// device orders it (into pageable memory before the call returns, out of
// pageable memory from the bytes it held at the call); a fault the queue
// meets on the way is returned. `symbol`, if given, is
// the place in a __constant__ symbol, device memory too.
cudaError_t copy_in_order(void* dst, const void* src, size_t bytes, const void* symbol = nullptr);

// The emulated device's memory: the host's physical memory.
size_t device_memory_bytes();

// Releases every allocation (device and page-locked host memory).
void release_memory();
// Destroys every stream and event.
void release_streams();

}  // namespace hostrt::detail
