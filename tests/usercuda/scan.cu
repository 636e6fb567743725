// Inclusive prefix sum: a Hillis-Steele scan per block with the block size a
// template parameter (and the kernel's launch bound), the block totals
// scanned by one block, then added back. Checked against a running sum on
// the CPU.
#include <vector>

#include "check.cuh"

template <int BLOCK>
__global__ void __launch_bounds__(BLOCK) scan_blocks(const int* in, int* out, int* totals, int n) {
  __shared__ int buf[2][BLOCK];
  const int i = blockIdx.x * BLOCK + threadIdx.x;
  int src = 0;
  buf[src][threadIdx.x] = i < n ? in[i] : 0;
  __syncthreads();
  for (int offset = 1; offset < BLOCK; offset *= 2) {
    const int v = buf[src][threadIdx.x];
    buf[1 - src][threadIdx.x] = (int)threadIdx.x >= offset ? v + buf[src][threadIdx.x - offset] : v;
    src = 1 - src;
    __syncthreads();
  }
  if (i < n) out[i] = buf[src][threadIdx.x];
  if (totals && threadIdx.x == BLOCK - 1) totals[blockIdx.x] = buf[src][threadIdx.x];
}

template <int BLOCK>
__global__ void add_offsets(int* out, const int* scanned_totals, int n) {
  const int i = blockIdx.x * BLOCK + threadIdx.x;
  if (blockIdx.x > 0 && i < n) out[i] += scanned_totals[blockIdx.x - 1];
}

template <int BLOCK>
bool scan(const std::vector<int>& h) {
  const int n = (int)h.size();
  const int blocks = (n + BLOCK - 1) / BLOCK;  // at most BLOCK: one block scans the totals
  int *in, *out, *totals;
  CHECK(cudaMalloc(&in, n * sizeof(int)));
  CHECK(cudaMalloc(&out, n * sizeof(int)));
  CHECK(cudaMalloc(&totals, blocks * sizeof(int)));
  CHECK(cudaMemcpy(in, h.data(), n * sizeof(int), cudaMemcpyHostToDevice));
  scan_blocks<BLOCK><<<blocks, BLOCK>>>(in, out, totals, n);
  scan_blocks<BLOCK><<<1, BLOCK>>>(totals, totals, nullptr, blocks);
  add_offsets<BLOCK><<<blocks, BLOCK>>>(out, totals, n);
  CHECK(cudaGetLastError());
  std::vector<int> got(n);
  CHECK(cudaMemcpy(got.data(), out, n * sizeof(int), cudaMemcpyDeviceToHost));
  CHECK(cudaFree(in));
  CHECK(cudaFree(out));
  CHECK(cudaFree(totals));
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += h[i];
    if (got[i] != sum) {
      printf("block %d: element %d is %d, not %d\n", BLOCK, i, got[i], sum);
      return false;
    }
  }
  return true;
}

int main() {
  std::vector<int> h(10000);
  for (size_t i = 0; i < h.size(); ++i) h[i] = int(i % 13) - 6;
  const bool ok = scan<128>(h) && scan<256>(h) && scan<1024>(h);
  return report(ok, "the scan");
}
