// Kernel launch: the kernel's arguments are copied once, as a device launch
// copies them, and each block runs the kernel for each of its threads.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "device.h"
#include "types.h"

namespace hostrt {

struct LaunchShape {
  dim3 grid;
  dim3 block;
  size_t shared_bytes;
  cudaStream_t stream;
};

// Runs the threads first .. last-1 (linear indices) of the current block.
using ThreadRange = void (*)(const void* args, unsigned int first, unsigned int last);
// Runs the one thread whose coordinates are already in threadIdx.
using ThreadBody = void (*)(const void* args);

struct KernelCall {
  ThreadRange threads;
  ThreadBody thread;
  const void* args;
};

// Checks the shape, leaves a refused launch's error for the next peek or get,
// and otherwise runs every block of the grid before returning.
void launch_kernel(const LaunchShape& shape, const KernelCall& call);

template <typename Kernel>
struct kernel_arguments;
template <typename... Params>
struct kernel_arguments<void (*)(Params...)> {
  using tuple = std::tuple<std::decay_t<Params>...>;
};

template <auto Kernel, typename Tuple>
void run_threads(const void* args, unsigned int first, unsigned int last) {
  // A local copy: stores made by the kernel cannot alias it, so the
  // arguments stay in registers across the threads.
  const Tuple arguments = *static_cast<const Tuple*>(args);
  const uint3 block = blockDim;
  if (block.y == 1 && block.z == 1) {
    // One-dimensional blocks, the common case: only x changes.
    threadIdx = uint3{first, 0, 0};
    for (unsigned int t = first; t < last; ++t) {
      threadIdx.x = t;
      std::apply(Kernel, arguments);
    }
    return;
  }
  unsigned int x = first % block.x;
  unsigned int y = first / block.x % block.y;
  unsigned int z = first / (block.x * block.y);
  for (unsigned int t = first; t < last; ++t) {
    threadIdx = uint3{x, y, z};
    std::apply(Kernel, arguments);
    if (++x == block.x) {
      x = 0;
      if (++y == block.y) {
        y = 0;
        ++z;
      }
    }
  }
}

template <auto Kernel, typename Tuple>
void run_thread(const void* args) {
  std::apply(Kernel, *static_cast<const Tuple*>(args));
}

template <auto Kernel, typename... Args>
void launch(dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream, Args&&... args) {
  using Tuple = typename kernel_arguments<decltype(Kernel)>::tuple;
  const Tuple arguments(std::forward<Args>(args)...);
  launch_kernel(LaunchShape{grid, block, shared_bytes, stream},
                KernelCall{&run_threads<Kernel, Tuple>, &run_thread<Kernel, Tuple>, &arguments});
}

}  // namespace hostrt
