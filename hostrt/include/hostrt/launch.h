// Kernel launch: hostrt::launch<kernel>(grid, block, shared_bytes, stream,
// args...), or hostrt::launch<kernel>(launch_shape(grid, block, ...), args...),
// takes the arguments as a call of the kernel would (a null pointer constant
// for a pointer, integer and floating promotions and conversions), copies
// them once, as a device launch copies them, and each block runs the kernel
// for each of its threads.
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

// What a launch configuration <<<grid, block[, shared_bytes[, stream]]>>>
// names.
inline LaunchShape launch_shape(dim3 grid, dim3 block, size_t shared_bytes = 0, cudaStream_t stream = nullptr) {
  return LaunchShape{grid, block, shared_bytes, stream};
}

// A kernel declared with __launch_bounds__(max_threads, ...) takes this as
// its first parameter (gpuhydro-cxx adds it), so that its bound is part of
// its type; launches supply it.
template <unsigned int MaxThreads, unsigned int MinBlocksPerMultiprocessor = 0, unsigned int MaxBlocksPerCluster = 0>
struct launch_bounds {
  static constexpr unsigned int max_threads = MaxThreads;
};

// The runtime's record of one kernel (its static shared memory, opt-ins and
// launch bound), made on first use. A max_threads other than 0 is the
// kernel's launch bound.
struct KernelInfo;
KernelInfo& kernel_info(const void* kernel, unsigned int max_threads = 0);

template <typename Kernel>
struct bound_of {
  static constexpr unsigned int max_threads = 0;
};
template <unsigned int T, unsigned int B, unsigned int C, typename... Params>
struct bound_of<void (*)(launch_bounds<T, B, C>, Params...)> {
  static constexpr unsigned int max_threads = T;
};

// The record of a kernel named by its pointer, with the bound its type has.
template <typename Kernel>
KernelInfo& kernel_info_of(Kernel* kernel) {
  return kernel_info(reinterpret_cast<const void*>(kernel), bound_of<Kernel*>::max_threads);
}

// Runs the threads first .. last-1 (linear indices) of the current block;
// the block may lower `last` while the threads run.
using ThreadRange = void (*)(const void* args, unsigned int first, const unsigned int& last);
// Runs the one thread whose coordinates are already in threadIdx.
using ThreadBody = void (*)(const void* args);

// A copy of the arguments that outlives the launch call, for a launch the
// strict runtime queues, and its release.
using CopyArguments = void* (*)(const void* args);
using DropArguments = void (*)(void* copy);

struct KernelCall {
  ThreadRange threads;
  ThreadBody thread;
  const void* args;
  const char* (*name)();
  KernelInfo* info;
  CopyArguments copy_arguments;
  DropArguments drop_arguments;
};

// Error injection: the nth launch from now (1: the next) is refused as a
// launch error (cudaErrorLaunchOutOfResources), left for the next peek or
// get, or faults as a sticky error (cudaErrorIllegalAddress, see
// make_sticky), its kernel not run. HOSTRT_FAIL_LAUNCH=N (or N:sticky) in
// the environment does the same for the Nth launch of the process.
enum class Fault { launch_error, sticky };
void fail_launch(long long n, Fault fault = Fault::launch_error);

// Checks the shape, leaves a refused launch's error for the next peek or get,
// and otherwise runs every block of the grid before returning (the strict
// runtime queues it instead, to run at the next synchronising call).
void launch_kernel(const LaunchShape& shape, const KernelCall& call);

template <auto Kernel, typename Tuple>
void run_threads(const void* args, unsigned int first, const unsigned int& last) {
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

template <typename Tuple>
void* copy_arguments(const void* args) {
  return new Tuple(*static_cast<const Tuple*>(args));
}
template <typename Tuple>
void drop_arguments(void* copy) {
  delete static_cast<Tuple*>(copy);
}

// The kernel's name as the compiler writes it, for messages.
template <auto Kernel>
const char* kernel_name() {
  return __PRETTY_FUNCTION__;
}

template <auto Kernel, typename Tuple>
void launch_arguments(const LaunchShape& shape, const Tuple& arguments) {
  static KernelInfo& info = kernel_info_of(Kernel);
  launch_kernel(shape, KernelCall{&run_threads<Kernel, Tuple>, &run_thread<Kernel, Tuple>, &arguments,
                                  &kernel_name<Kernel>, &info, &copy_arguments<Tuple>, &drop_arguments<Tuple>});
}

template <auto Kernel, typename Signature = decltype(Kernel)>
struct Launcher;

template <auto Kernel, typename... Params>
struct Launcher<Kernel, void (*)(Params...)> {
  // The parameters are the kernel's own, so the arguments convert at the
  // call as they would in a call of the kernel.
  void operator()(const LaunchShape& shape, Params... args) const {
    launch_arguments<Kernel>(shape, std::tuple<std::decay_t<Params>...>(args...));
  }
  void operator()(dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream, Params... args) const {
    (*this)(LaunchShape{grid, block, shared_bytes, stream}, args...);
  }
};

// A bounded kernel: the caller's arguments are those after the bound.
template <auto Kernel, unsigned int T, unsigned int B, unsigned int C, typename... Params>
struct Launcher<Kernel, void (*)(launch_bounds<T, B, C>, Params...)> {
  void operator()(const LaunchShape& shape, Params... args) const {
    using Bound = launch_bounds<T, B, C>;
    launch_arguments<Kernel>(shape, std::tuple<Bound, std::decay_t<Params>...>(Bound{}, args...));
  }
};

template <auto Kernel>
inline constexpr Launcher<Kernel> launch{};

}  // namespace hostrt

// Kernel attributes. The static shared memory of a kernel is the size of the
// __shared__ arrays declared in its body, read from the symbol table of the
// program (0 when that has been stripped); arrays of the device functions it
// calls are not counted.
struct cudaFuncAttributes {
  size_t sharedSizeBytes;
  size_t constSizeBytes;
  size_t localSizeBytes;
  int maxThreadsPerBlock;
  int numRegs;
  int ptxVersion;
  int binaryVersion;
  int cacheModeCA;
  int maxDynamicSharedSizeBytes;
  int preferredShmemCarveout;
};

cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, const void* kernel);
// cudaFuncAttributeMaxDynamicSharedMemorySize lets the kernel's launches ask
// for that much dynamic shared memory, up to the device's opt-in limit less
// the kernel's static shared memory.
cudaError_t cudaFuncSetAttribute(const void* kernel, cudaFuncAttribute attribute, int value);

template <typename T>
inline cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, T* kernel) {
  if (kernel != nullptr) hostrt::kernel_info_of(kernel);
  return cudaFuncGetAttributes(attributes, reinterpret_cast<const void*>(kernel));
}
template <typename T>
inline cudaError_t cudaFuncSetAttribute(T* kernel, cudaFuncAttribute attribute, int value) {
  return cudaFuncSetAttribute(reinterpret_cast<const void*>(kernel), attribute, value);
}

// Occupancy of the emulated device, from the block's threads and shared
// memory (static and dynamic) against a multiprocessor's 1024 threads, 16
// blocks and 64 KiB; registers are not modelled. A block larger than the
// kernel may have gets 0 blocks.
cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* blocks, const void* kernel, int block_size,
                                                          size_t dynamic_shared_bytes);
// The block size (a multiple of 32 up to the kernel's limit and block_size_limit
// if not 0) with the most threads resident, the largest of equals, and the
// grid that fills every multiprocessor with it.
cudaError_t cudaOccupancyMaxPotentialBlockSize(int* min_grid_size, int* block_size, const void* kernel,
                                               size_t dynamic_shared_bytes = 0, int block_size_limit = 0);

template <typename T>
inline cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* blocks, T* kernel, int block_size,
                                                                 size_t dynamic_shared_bytes) {
  if (kernel != nullptr) hostrt::kernel_info_of(kernel);
  return cudaOccupancyMaxActiveBlocksPerMultiprocessor(blocks, reinterpret_cast<const void*>(kernel), block_size,
                                                       dynamic_shared_bytes);
}
template <typename T>
inline cudaError_t cudaOccupancyMaxPotentialBlockSize(int* min_grid_size, int* block_size, T* kernel,
                                                      size_t dynamic_shared_bytes = 0, int block_size_limit = 0) {
  if (kernel != nullptr) hostrt::kernel_info_of(kernel);
  return cudaOccupancyMaxPotentialBlockSize(min_grid_size, block_size, reinterpret_cast<const void*>(kernel),
                                            dynamic_shared_bytes, block_size_limit);
}
