// Launch helpers shared by the scatter and the gather: the int range of the
// cell indices, the device's limits on a launch shape, and one exchange kernel
// run on its own stream with its banner.
#pragma once

#include <climits>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "gpu/gpu.h"
#include "gpu/kept_stream.h"

// A named buffer argument of an exchange.
struct buffer_argument {
  const char* name;
  const float* pointer;
};

// The arguments of an exchange, checked before any memory is touched:
// non-null buffers, positive extents, a depth h >= 0 with 2h below each
// extent, and a grid whose cell indices and staged positions fit an int.
// cudaSuccess, or cudaErrorInvalidValue with a message on standard error.
inline cudaError_t check_exchange(const char* routine, std::initializer_list<buffer_argument> buffers, int nx, int ny,
                                  int nz, int h) {
  std::string problem;
  for (const buffer_argument& b : buffers)
    if (b.pointer == nullptr && problem.empty()) problem = std::string(b.name) + " is a null pointer";
  const std::string grid = std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz);
  if (!problem.empty()) {
  } else if (nx <= 0 || ny <= 0 || nz <= 0) {
    problem = "the extents " + grid + " are not all positive";
  } else if (h < 0) {
    problem = "the halo depth " + std::to_string(h) + " is negative";
  } else if (2LL * h >= nx || 2LL * h >= ny || 2LL * h >= nz) {
    problem = "a halo " + std::to_string(h) + " deep does not fit twice into the grid of " + grid + " cells";
  } else if ((long long)nx * ny * nz > INT_MAX) {
    problem = "a grid of " + grid + " cells has more than " + std::to_string(INT_MAX) + " cells";
  } else {
    return cudaSuccess;
  }
  fprintf(stderr, "%s: %s; nothing is moved\n", routine, problem.c_str());
  return cudaErrorInvalidValue;
}

// The device's limits on a launch's shape, read once.
struct launch_limits {
  unsigned int threads, block[3], grid[3];
};
inline const launch_limits& device_limits() {
  static const launch_limits limits = [] {
    cudaDeviceProp p;
    cudaGetDeviceProperties(&p, 0);
    return launch_limits{
        (unsigned int)p.maxThreadsPerBlock,
        {(unsigned int)p.maxThreadsDim[0], (unsigned int)p.maxThreadsDim[1], (unsigned int)p.maxThreadsDim[2]},
        {(unsigned int)p.maxGridSize[0], (unsigned int)p.maxGridSize[1], (unsigned int)p.maxGridSize[2]}};
  }();
  return limits;
}

// The launch shapes of the exchanges, cut to the device's limits where an
// extent or depth exceeds them; the kernels stride over what a cut leaves.
inline unsigned int at_most(long long extent, unsigned int limit) {
  return extent < (long long)limit ? (unsigned int)extent : limit;
}
inline dim3 block_within(long long x, long long y) {
  const launch_limits& l = device_limits();
  const unsigned int bx = at_most(x, l.block[0]);
  const unsigned int by = at_most(y, at_most(l.threads / (bx > 0 ? bx : 1), l.block[1]));
  return dim3(bx, by, 1);
}
inline dim3 grid_within(long long x, long long y, long long z) {
  const launch_limits& l = device_limits();
  return dim3(at_most(x, l.grid[0]), at_most(y, l.grid[1]), at_most(z, l.grid[2]));
}

// Blocks of `block_extent` threads covering `extent` cells, the ceiling taken
// in double precision.
inline long long blocks_covering(int extent, unsigned int block_extent) {
  return (long long)ceil((double)extent / (double)block_extent);
}

// One kernel of a halo exchange: on its stream (created on first use and
// again after a device reset), then a wait for the whole device. The kernels
// take their own grid as the last argument. Returns the launch's error (taken,
// so that it is the caller's to report), else the wait's.
template <auto Kernel>
cudaError_t run_halo_kernel(const char* what, cudaStream_t* stream, dim3 blocksPerGrid, dim3 threadsPerBlock,
                            float* d_halo, float* d_grid, int nx, int ny, int nz, int halo_depth) {
  keep_stream(stream);
  puts(("\n----------------------\ngoing inside the kernel to copy " + std::string(what) +
        "\n-----------------------------")
           .c_str());
  launch<Kernel>(blocksPerGrid, threadsPerBlock, 0, *stream, d_halo, d_grid, nx, ny, nz, halo_depth, blocksPerGrid);
  const cudaError_t launched = cudaGetLastError();
  if (launched != cudaSuccess) return launched;
  return cudaDeviceSynchronize();  // the device-wide wait (cudaThreadSynchronize in old toolkits)
}
