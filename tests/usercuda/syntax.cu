// The CUDA syntax gpuhydro-cxx rewrites, in the forms code uses it: a launch
// over several lines inside a macro, launches inside templates and of
// templated and namespace-qualified kernels, extern __shared__ at namespace
// and block scope, __launch_bounds__ on a declaration and its definition and
// on a kernel without parameters, __noinline__, an aligned extern __shared__
// byte array, also after a C++ library header whose text holds a CUDA word
// (<memory>: an __attribute__((__noinline__))); and the global min and max
// and the vector types. Each result is checked on the CPU.
#include <memory>
#include <vector>

#include "check.cuh"

#define LAUNCH_FILL(n, out, value, ...) __VA_ARGS__<<<((n) + 63) / 64, 64, 64 * sizeof(int)>>>(out, n, value)

extern __shared__ int file_scope_shared[];

namespace ops {
template <typename T, int Stride>
__global__ void fill(T* out, int n, T value) {
  extern __shared__ T staged[];
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  staged[threadIdx.x] = value * T(Stride);
  __syncthreads();
  if (i < n) out[i] = staged[(threadIdx.x + 1) % blockDim.x] + T(i);
}
}  // namespace ops

__global__ void __launch_bounds__(64, 2) through_file_scope(int* out, int n);

__device__ __noinline__ int twice(int v) { return 2 * v; }

__global__ void __launch_bounds__(64, 2) through_file_scope(int* out, int n) {
  file_scope_shared[threadIdx.x] = twice(threadIdx.x) + blockIdx.x;  // each block its own values
  __syncthreads();
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) out[i] = file_scope_shared[blockDim.x - 1 - threadIdx.x];
}

// Raw bytes, aligned, seen as another type.
__global__ void through_raw_bytes(float4* out) {
  extern __shared__ __align__(16) unsigned char raw[];
  float4* staged = reinterpret_cast<float4*>(raw);
  staged[threadIdx.x] = make_float4(threadIdx.x, 1, 2, 3);
  __syncthreads();
  out[threadIdx.x] = staged[blockDim.x - 1 - threadIdx.x];
}

__device__ int counter;
__global__ void __launch_bounds__(32) count(void) { atomicAdd(&counter, 1); }

__global__ void min_max(int* out, unsigned int u, float f, double d) {
  out[0] = min(-3, 5) + 10 * max(-3, 5);
  out[1] = max(u, 7u) == u && min(-1, 1u) == 1u;  // an int and an unsigned compare as unsigned
  out[2] = min(f, 2.5f) == 2.5f && max(d, 1.5) == d && min(2, 1.5) == 1.5 && max(nanf(""), f) == f;
}

template <typename T, int Stride>
bool fill_check(int n, T value) {
  T* d;
  CHECK(cudaMalloc(&d, n * sizeof(T)));
  LAUNCH_FILL(n, d, value, ops::fill<T, Stride>);
  CHECK(cudaGetLastError());
  std::vector<T> h(n);
  CHECK(cudaMemcpy(h.data(), d, n * sizeof(T), cudaMemcpyDeviceToHost));
  CHECK(cudaFree(d));
  bool ok = true;
  for (int i = 0; i < n; ++i) ok = ok && h[i] == value * T(Stride) + T(i);
  return ok;
}

int main() {
  bool ok = fill_check<int, 3>(1000, 7) && fill_check<float, 2>(333, 0.25f);
  const int n = 64 * 400;  // enough blocks for workers to overlap
  int* d;
  CHECK(cudaMalloc(&d, n * sizeof(int)));
  through_file_scope<<<(n + 63) / 64, 64, 64 * sizeof(int)>>>(d, n);
  CHECK(cudaGetLastError());
  std::vector<int> h(n);
  CHECK(cudaMemcpy(h.data(), d, n * sizeof(int), cudaMemcpyDeviceToHost));
  for (int i = 0; i < n; ++i) ok = ok && h[i] == 2 * (63 - i % 64) + i / 64;
  float4* f4;
  CHECK(cudaMalloc(&f4, 16 * sizeof(float4)));
  through_raw_bytes<<<1, 16, 16 * sizeof(float4)>>>(f4);
  std::vector<float4> h4(16);
  CHECK(cudaMemcpy(h4.data(), f4, 16 * sizeof(float4), cudaMemcpyDeviceToHost));
  CHECK(cudaFree(f4));
  for (int i = 0; i < 16; ++i) ok = ok && h4[i].x == float(15 - i) && h4[i].w == 3.0f;
  count<<<3, 32>>>();
  count<<<1, 33>>>();  // beyond the bound
  ok = ok && cudaGetLastError() == cudaErrorLaunchOutOfResources;
  int counted = 0;
  CHECK(cudaMemcpyFromSymbol(&counted, counter, sizeof(int)));
  ok = ok && counted == 96;
  min_max<<<1, 1>>>(d, 9u, 3.0f, 4.0);
  CHECK(cudaMemcpy(h.data(), d, 3 * sizeof(int), cudaMemcpyDeviceToHost));
  ok = ok && h[0] == 47 && h[1] == 1 && h[2] == 1;
  CHECK(cudaFree(d));

  // Vector types: a device's sizes and alignments, and their make_ functions.
  const char4 c = make_char4(1, -2, 3, -4);
  const ushort2 us = make_ushort2(1, 65535);
  const longlong3 ll = make_longlong3(1, 2, 3);
  const double4 d4 = make_double4(1, 2, 3, 4);
  const ulong1 ul = make_ulong1(5);
  ok = ok && sizeof(char4) == 4 && alignof(char4) == 4 && sizeof(short3) == 6 && alignof(short2) == 4;
  ok = ok && sizeof(float3) == 12 && alignof(float4) == 16 && alignof(double2) == 16 && sizeof(longlong4) == 32;
  ok = ok && alignof(uchar2) == 2 && alignof(int2) == 8 && sizeof(uint1) == 4 && alignof(ushort4) == 8;
  ok = ok && c.w == -4 && us.y == 65535 && ll.z == 3 && d4.w == 4.0 && ul.x == 5;
  return report(ok, "a rewritten construct");
}
