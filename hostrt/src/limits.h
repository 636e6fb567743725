// The emulated device's limits: one owner for the launch checks, the device
// properties and the size of the shared memory each worker keeps.
#pragma once

#include <cstddef>

namespace hostrt::detail {

// A device with compute capability 7.5.
constexpr int compute_major = 7;
constexpr int compute_minor = 5;
constexpr unsigned int max_threads_per_block = 1024;
constexpr unsigned int max_block_dim[3] = {1024, 1024, 64};
constexpr unsigned int max_grid_dim[3] = {2147483647u, 65535, 65535};
// Static plus dynamic shared memory of a block, and what a kernel may ask for
// through cudaFuncSetAttribute.
constexpr size_t shared_bytes_per_block = 48 * 1024;
constexpr size_t shared_bytes_per_block_optin = 64 * 1024;
constexpr size_t constant_bytes = 64 * 1024;
// What one multiprocessor holds at once, for the occupancy queries.
constexpr unsigned int max_threads_per_multiprocessor = 1024;
constexpr unsigned int max_blocks_per_multiprocessor = 16;
constexpr size_t shared_bytes_per_multiprocessor = 64 * 1024;

}  // namespace hostrt::detail
