// The device as a program queries it: count, properties, attributes,
// versions (cuda.h's CUDA_VERSION among them) and occupancy, each against
// what the properties themselves say.
#include <cuda.h>
#include <device_launch_parameters.h>

#include "check.cuh"

__global__ void __launch_bounds__(128) bounded(float* x) { x[threadIdx.x] = 0; }
__global__ void heavy(float* x) {
  __shared__ float big[8192];  // 32 KiB: one block per multiprocessor at most
  big[threadIdx.x] = x[threadIdx.x];
  __syncthreads();
  x[threadIdx.x] = big[(threadIdx.x + 1) % blockDim.x];
}

int main() {
  bool ok = true;
  int count = 0, device = -1;
  CHECK(cudaGetDeviceCount(&count));
  CHECK(cudaGetDevice(&device));
  cudaDeviceProp p;
  CHECK(cudaGetDeviceProperties(&p, device));
  int runtime = 0, driver = 0, warp = 0, sms = 0, major = 0;
  CHECK(cudaRuntimeGetVersion(&runtime));
  CHECK(cudaDriverGetVersion(&driver));
  CHECK(cudaDeviceGetAttribute(&warp, cudaDevAttrWarpSize, device));
  CHECK(cudaDeviceGetAttribute(&sms, cudaDevAttrMultiProcessorCount, device));
  CHECK(cudaDeviceGetAttribute(&major, cudaDevAttrComputeCapabilityMajor, device));
  printf("%s: compute %d.%d, %d multiprocessors, runtime %d\n", p.name, p.major, p.minor, p.multiProcessorCount,
         runtime);
  ok = ok && count >= 1 && warp == p.warpSize && warp == warpSize && sms == p.multiProcessorCount && major == p.major;
  ok = ok && runtime == CUDART_VERSION && driver >= runtime && CUDA_VERSION == CUDART_VERSION && runtime >= 9000;
  ok = ok && p.maxThreadsPerBlock >= 512 && p.sharedMemPerBlock >= 48 * 1024 && p.totalGlobalMem > 0;

  int blocks = 0, min_grid = 0, block = 0;
  // Threads alone limit small kernels: a multiprocessor's thread count.
  CHECK(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, bounded, 128, 0));
  ok = ok && blocks * 128 <= p.maxThreadsPerMultiProcessor && blocks >= 1;
  CHECK(cudaOccupancyMaxPotentialBlockSize(&min_grid, &block, bounded));
  ok = ok && block == 128 && min_grid % p.multiProcessorCount == 0 && min_grid > 0;
  // Shared memory limits the heavy one.
  CHECK(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, heavy, 64, 0));
  ok = ok && blocks == int(p.sharedMemPerMultiprocessor / (8192 * sizeof(float)));
  // Beyond the bound: no block fits, and no launch runs.
  CHECK(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, bounded, 256, 0));
  ok = ok && blocks == 0;
  float* x;
  float h[128];
  CHECK(cudaMalloc(&x, sizeof(h)));
  CHECK(cudaMemset(x, 0xff, sizeof(h)));
  bounded<<<1, 256>>>(x);
  ok = ok && cudaGetLastError() == cudaErrorLaunchOutOfResources;
  bounded<<<1, 128>>>(x);
  CHECK(cudaGetLastError());
  CHECK(cudaMemcpy(h, x, sizeof(h), cudaMemcpyDeviceToHost));
  CHECK(cudaFree(x));
  for (float v : h) ok = ok && v == 0.0f;
  return report(ok, "a device query");
}
