// Managed memory: an array from cudaMallocManaged and a __managed__
// variable, written by the host and read by a kernel through __ldg, and the
// kernel's results read by the host straight after an event has completed.
#include <vector>

#include "check.cuh"

__device__ __managed__ int calls;
__device__ __managed__ float scale;

__global__ void saxpy(const float* __restrict__ x, float* y, int n) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i == 0) atomicAdd(&calls, 1);
  if (i < n) y[i] = __ldg(&scale) * __ldg(x + i) + y[i];
}

int main() {
  const int n = 3000;
  float *x, *y;
  CHECK(cudaMallocManaged(&x, n * sizeof(float)));
  CHECK(cudaMallocManaged(&y, n * sizeof(float), cudaMemAttachGlobal));
  for (int i = 0; i < n; ++i) {
    x[i] = float(i);
    y[i] = 1.0f;
  }
  calls = 0;
  scale = 0.5f;
  CHECK(cudaMemPrefetchAsync(x, n * sizeof(float), 0));
  CHECK(cudaMemAdvise(x, n * sizeof(float), cudaMemAdviseSetReadMostly, 0));
  cudaEvent_t done;
  CHECK(cudaEventCreate(&done));
  saxpy<<<(n + 127) / 128, 128>>>(x, y, n);
  // The host may touch managed memory only once the kernel using it is done.
  CHECK(cudaDeviceSynchronize());
  scale = 2.0f;
  saxpy<<<(n + 127) / 128, 128>>>(x, y, n);
  CHECK(cudaEventRecord(done));
  CHECK(cudaEventSynchronize(done));
  int wrong = 0;
  for (int i = 0; i < n; ++i) wrong += y[i] != 1.0f + 0.5f * float(i) + 2.0f * float(i);
  // What a device refuses: unknown flags, another device, memory that is not the device's.
  float on_stack = 0.0f;
  const bool flags_checked =
      cudaMallocManaged(&x, 16, 77u) == cudaErrorInvalidValue &&
      cudaMemPrefetchAsync(x, n * sizeof(float), 3) == cudaErrorInvalidDevice &&
      cudaMemAdvise(&on_stack, sizeof(float), cudaMemAdviseSetReadMostly, 0) == cudaErrorInvalidValue &&
      cudaMemPrefetchAsync(x, n * sizeof(float), cudaCpuDeviceId) == cudaSuccess;
  cudaGetLastError();
  CHECK(cudaEventDestroy(done));
  CHECK(cudaFree(x));
  CHECK(cudaFree(y));
  if (wrong) printf("%d elements wrong\n", wrong);
  return report(wrong == 0 && calls == 2 && flags_checked, "managed memory");
}
