// Read-modify-write through atomicCAS loops, as code for devices without
// the instruction writes them: a float maximum, a double sum, and each
// thread claiming the first free slot of a table. Checked on the CPU.
#include <vector>

#include "check.cuh"

__device__ float atomic_max_float(float* address, float value) {
  int* bits = (int*)address;
  int old = *bits, assumed;
  do {
    assumed = old;
    if (__int_as_float(assumed) >= value) break;
    old = atomicCAS(bits, assumed, __float_as_int(value));
  } while (assumed != old);
  return __int_as_float(old);
}

__device__ double atomic_add_double(double* address, double value) {
  unsigned long long* bits = (unsigned long long*)address;
  unsigned long long old = *bits, assumed;
  do {
    assumed = old;
    old = atomicCAS(bits, assumed, __double_as_longlong(value + __longlong_as_double(assumed)));
  } while (assumed != old);
  return __longlong_as_double(old);
}

__global__ void reduce(const float* x, int n, float* maximum, double* sum, int* slots, int* slot_of) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= n) return;
  atomic_max_float(maximum, x[i]);
  atomic_add_double(sum, (double)i);
  int s = 0;
  while (s < n && atomicCAS(&slots[s], -1, i) != -1) ++s;
  slot_of[i] = s;
}

int main() {
  const int n = 2000;
  std::vector<float> h(n);
  for (int i = 0; i < n; ++i) h[i] = float((i * 7717) % 1999) - 1000.0f;
  float *x, *maximum;
  double* sum;
  int *slots, *slot_of;
  const float lowest = -1e30f;
  const double zero = 0.0;
  CHECK(cudaMalloc(&x, n * sizeof(float)));
  CHECK(cudaMalloc(&maximum, sizeof(float)));
  CHECK(cudaMalloc(&sum, sizeof(double)));
  CHECK(cudaMalloc(&slots, n * sizeof(int)));
  CHECK(cudaMalloc(&slot_of, n * sizeof(int)));
  CHECK(cudaMemcpy(x, h.data(), n * sizeof(float), cudaMemcpyHostToDevice));
  CHECK(cudaMemcpy(maximum, &lowest, sizeof(float), cudaMemcpyHostToDevice));
  CHECK(cudaMemcpy(sum, &zero, sizeof(double), cudaMemcpyHostToDevice));
  CHECK(cudaMemset(slots, 0xff, n * sizeof(int)));
  reduce<<<(n + 63) / 64, 64>>>(x, n, maximum, sum, slots, slot_of);
  CHECK(cudaGetLastError());
  float got_max;
  double got_sum;
  std::vector<int> s(n), of(n);
  CHECK(cudaMemcpy(&got_max, maximum, sizeof(float), cudaMemcpyDeviceToHost));
  CHECK(cudaMemcpy(&got_sum, sum, sizeof(double), cudaMemcpyDeviceToHost));
  CHECK(cudaMemcpy(s.data(), slots, n * sizeof(int), cudaMemcpyDeviceToHost));
  CHECK(cudaMemcpy(of.data(), slot_of, n * sizeof(int), cudaMemcpyDeviceToHost));
  float expect_max = lowest;
  for (float v : h) expect_max = v > expect_max ? v : expect_max;
  // Every slot taken once, by the thread that says it took it.
  bool claims = true;
  for (int k = 0; k < n; ++k) claims = claims && s[k] >= 0 && s[k] < n && of[s[k]] == k;
  CHECK(cudaFree(x));
  CHECK(cudaFree(maximum));
  CHECK(cudaFree(sum));
  CHECK(cudaFree(slots));
  CHECK(cudaFree(slot_of));
  return report(got_max == expect_max && got_sum == double(n) * (n - 1) / 2 && claims, "a CAS loop");
}
