// Sum of an array: a shared-memory tree in each block (dynamic shared memory
// sized at launch), then a warp-shuffle finish; the block sums are added with
// atomicAdd. Checked against the sum on the CPU.
#include <vector>

#include "check.cuh"

__device__ int warp_sum(int v) {
  for (int offset = warpSize / 2; offset > 0; offset /= 2) v += __shfl_down_sync(0xffffffff, v, offset);
  return v;
}

__global__ void __launch_bounds__(256) block_sums(const int* in, int n, unsigned long long* total) {
  extern __shared__ int partial[];
  int i = blockIdx.x * blockDim.x * 2 + threadIdx.x;
  int v = 0;
  if (i < n) v += in[i];
  if (i + (int)blockDim.x < n) v += in[i + blockDim.x];
  partial[threadIdx.x] = v;
  __syncthreads();
  for (unsigned int s = blockDim.x / 2; s >= 32; s >>= 1) {
    if (threadIdx.x < s) partial[threadIdx.x] += partial[threadIdx.x + s];
    __syncthreads();
  }
  if (threadIdx.x < 32) {
    int w = warp_sum(partial[threadIdx.x]);
    if (threadIdx.x == 0) atomicAdd(total, (unsigned long long)w);
  }
}

int main() {
  const int n = 1 << 18;
  std::vector<int> h(n);
  unsigned long long expect = 0;
  for (int i = 0; i < n; ++i) {
    h[i] = (i * 7919) % 1000;
    expect += h[i];
  }
  int* d;
  unsigned long long* total;
  CHECK(cudaMalloc(&d, n * sizeof(int)));
  CHECK(cudaMalloc(&total, sizeof(unsigned long long)));
  CHECK(cudaMemcpy(d, h.data(), n * sizeof(int), cudaMemcpyHostToDevice));
  CHECK(cudaMemset(total, 0, sizeof(unsigned long long)));
  const int threads = 256;
  const int blocks = (n + threads * 2 - 1) / (threads * 2);
  block_sums<<<blocks, threads, threads * sizeof(int)>>>(d, n, total);
  CHECK(cudaGetLastError());
  unsigned long long got = 0;
  CHECK(cudaMemcpy(&got, total, sizeof(got), cudaMemcpyDeviceToHost));
  // A block larger than the bound is refused, as a device refuses it.
  block_sums<<<1, 512, 512 * sizeof(int)>>>(d, n, total);
  cudaError_t refused = cudaGetLastError();
  cudaFuncAttributes attributes;
  CHECK(cudaFuncGetAttributes(&attributes, block_sums));
  CHECK(cudaFree(d));
  CHECK(cudaFree(total));
  if (got != expect || refused != cudaErrorLaunchOutOfResources || attributes.maxThreadsPerBlock != 256)
    printf("sum %llu (expected %llu), 512-thread launch: %s, maxThreadsPerBlock %d\n", got, expect,
           cudaGetErrorName(refused), attributes.maxThreadsPerBlock);
  return report(got == expect && refused == cudaErrorLaunchOutOfResources && attributes.maxThreadsPerBlock == 256,
                "block sums, or the launch bound");
}
