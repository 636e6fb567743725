// The few places where device code differs between the CUDA toolkit and the
// host runtime. Kernels and their callers include this header and are then
// the same text on both backends:
//   launch<kernel>(grid, block, shared_bytes, stream, args...)
//   dynamic_shared<T>()   the launch's dynamically sized shared memory
//   ldg(p)                a load through the read-only data path
//   smid()                the number of the multiprocessor running the block
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#if defined(GPUHYDRO_BACKEND_CUDA)

#include <cuda_runtime.h>

#if defined(__CUDACC__)
template <auto Kernel, typename Signature = decltype(Kernel)>
struct Launcher;

// The kernel's own parameters, so that the arguments convert as in a launch
// written with <<<...>>> (a null pointer constant for a pointer, promotions).
template <auto Kernel, typename... Params>
struct Launcher<Kernel, void (*)(Params...)> {
  void operator()(dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream, Params... args) const {
    Kernel<<<grid, block, shared_bytes, stream>>>(args...);
  }
};

template <auto Kernel>
inline constexpr Launcher<Kernel> launch{};

template <typename T>
__device__ __forceinline__ T* dynamic_shared() {
  extern __shared__ float4 gpuhydro_dynamic_shared[];
  return reinterpret_cast<T*>(gpuhydro_dynamic_shared);
}

template <typename T>
__device__ __forceinline__ T ldg(const T* p) {
  return __ldg(p);
}

__device__ __forceinline__ unsigned int smid() {
  unsigned int id;
  asm volatile("mov.u32 %0, %%smid;" : "=r"(id));
  return id;
}
#endif

#else

#include "hostrt.h"

template <auto Kernel>
inline constexpr hostrt::Launcher<Kernel> launch{};

template <typename T>
inline T* dynamic_shared() {
  return static_cast<T*>(hostrt::dynamic_shared_memory());
}

template <typename T>
inline T ldg(const T* p) {
  return *p;
}

inline unsigned int smid() { return hostrt::smid(); }

#endif
