// Built-ins that device code sees: thread and block coordinates, block and
// warp barriers, the multiprocessor number, dynamic shared memory and printf.
// Warp functions, atomics and the arithmetic intrinsics have headers of their
// own, included at the end.
#pragma once

#include <cstdio>

#include "types.h"

// Trivial types, so that reading them needs no thread-local init check.
extern thread_local uint3 threadIdx;
extern thread_local uint3 blockIdx;
extern thread_local uint3 blockDim;
extern thread_local uint3 gridDim;
constexpr int warpSize = 32;

// Barrier over the threads of the block that have not finished.
void __syncthreads();
// The same barrier; each returns, to every thread, the number of threads
// whose predicate was non-zero, or whether all or any of them had one.
int __syncthreads_count(int predicate);
int __syncthreads_and(int predicate);
int __syncthreads_or(int predicate);
// Barrier over the lanes of the caller's warp named in mask (the caller among
// them) that have not finished.
void __syncwarp(unsigned int mask = 0xffffffffu);

namespace hostrt {
// Multiprocessors the emulated device reports; block b runs on b mod this.
constexpr unsigned int multiprocessor_count = 40;
// The multiprocessor that runs block b (linear index) of a launch.
constexpr unsigned int multiprocessor_of_block(unsigned long long b) {
  return static_cast<unsigned int>(b % multiprocessor_count);
}
// Number of the multiprocessor the calling block runs on.
unsigned int smid();
// The launch's dynamic shared memory, private to the calling block.
void* dynamic_shared_memory();
// The same, as a pointer of whatever type it initialises: gpuhydro-cxx
// turns `extern __shared__ T name[];` into
// `static thread_local T* const name = extern_shared();`.
struct DynamicShared {
  template <typename T>
  operator T*() const {
    return static_cast<T*>(dynamic_shared_memory());
  }
};
inline DynamicShared extern_shared() { return {}; }
// Device printf: inside a launch the text is kept and written, in block
// order, when the launch ends, so the output is the same in every run.
int device_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace hostrt

// printf with arguments after the format, in device and host code alike,
// goes through the device printf: outside a launch that prints at once, as
// the C library's does. This overload is a better match than the C library's
// only when there are such arguments; std::printf stays the C library's, and
// so does a printf of a format alone (it prints at once, also in a kernel).
#pragma GCC diagnostic push
// The format is the caller's; a host code built with -Wformat=2 should not
// hear about this forwarding of it.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Args>
inline int printf(const char* format, Args... args) {
  return hostrt::device_printf(format, args...);
}
#pragma GCC diagnostic pop

#include "atomics.h"
#include "intrinsics.h"
#include "warp.h"
