// What the runtime has handed out: allocations, streams and events, so that
// calls can check their arguments and a device reset can release everything.
#pragma once

#include <cstddef>

#include "hostrt/types.h"

namespace hostrt::detail {

// True if [ptr, ptr + bytes) lies inside one device or mapped host allocation.
bool is_device_range(const void* ptr, size_t bytes);

// The emulated device's memory: the host's physical memory.
size_t device_memory_bytes();

// Releases every allocation (device and page-locked host memory).
void release_memory();
// Destroys every stream and event.
void release_streams();

}  // namespace hostrt::detail
