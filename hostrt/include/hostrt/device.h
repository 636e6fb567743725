// Built-ins that device code sees: thread and block coordinates, barriers,
// atomics, the multiprocessor number, dynamic shared memory and printf.
#pragma once

#include <cstdio>

#include "types.h"

// Trivial types, so that reading them needs no thread-local init check.
extern thread_local uint3 threadIdx;
extern thread_local uint3 blockIdx;
extern thread_local uint3 blockDim;
extern thread_local uint3 gridDim;
constexpr int warpSize = 32;

// Barrier over all threads of the block.
void __syncthreads();
// Barrier over the 32 lanes of the calling thread's warp.
void __syncwarp(unsigned int mask = 0xffffffffu);

inline void __threadfence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

inline int atomicAdd(int* address, int value) { return __atomic_fetch_add(address, value, __ATOMIC_RELAXED); }
inline unsigned int atomicAdd(unsigned int* address, unsigned int value) {
  return __atomic_fetch_add(address, value, __ATOMIC_RELAXED);
}
inline float atomicAdd(float* address, float value) {
  float old;
  __atomic_load(address, &old, __ATOMIC_RELAXED);
  float sum;
  do {
    sum = old + value;
  } while (!__atomic_compare_exchange(address, &old, &sum, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
  return old;
}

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
}  // namespace hostrt

// Device printf: inside a launch the text is kept and written, in block
// order, when the launch ends, so the output is the same in every run.
int hostrt_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
#define printf hostrt_printf
