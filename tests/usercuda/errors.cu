// What a program sees of failures: a refused launch leaves its error until
// cudaGetLastError clears it (cudaPeekAtLastError does not), the calls return
// the codes a device's runtime returns, and the names and strings say what
// went wrong. The runs in between work.
#include <cstring>

#include "check.cuh"

__global__ void set(int* x, int v) { *x = v; }

int main() {
  int* d;
  CHECK(cudaMalloc(&d, sizeof(int)));
  bool ok = true;
  set<<<0, 1>>>(d, 1);  // an empty grid
  ok = ok && cudaPeekAtLastError() == cudaErrorInvalidConfiguration;
  ok = ok && cudaGetLastError() == cudaErrorInvalidConfiguration && cudaGetLastError() == cudaSuccess;
  set<<<1, dim3(32, 32, 2)>>>(d, 2);  // 2048 threads
  ok = ok && cudaGetLastError() == cudaErrorInvalidConfiguration;
  set<<<1, 1, 1 << 20>>>(d, 3);  // a MiB of dynamic shared memory
  ok = ok && cudaGetLastError() == cudaErrorInvalidValue;
  set<<<1, 1>>>(d, 4);
  int h = 0;
  CHECK(cudaMemcpy(&h, d, sizeof(int), cudaMemcpyDeviceToHost));
  ok = ok && h == 4;
  int* not_device = &h;
  ok = ok && cudaFree(not_device) != cudaSuccess;
  ok = ok && cudaGetLastError() != cudaSuccess;
  void* huge = nullptr;
  ok = ok && cudaMalloc(&huge, ~size_t(0) / 2) == cudaErrorMemoryAllocation;
  ok = ok && strcmp(cudaGetErrorName(cudaErrorMemoryAllocation), "cudaErrorMemoryAllocation") == 0;
  ok = ok && strlen(cudaGetErrorString(cudaErrorInvalidValue)) > 0;
  ok = ok && cudaSetDevice(7) == cudaErrorInvalidDevice;
  cudaGetLastError();
  CHECK(cudaFree(d));
  return report(ok, "an error code");
}
