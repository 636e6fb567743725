// A 256-bin histogram of the bytes of uchar4 pixels: per-block bins in
// shared memory with atomicAdd, merged into the global bins with atomicAdd,
// and every pixel counted on one global counter by all blocks at once.
// Checked against a histogram on the CPU.
#include <vector>

#include "check.cuh"

__global__ void histogram(const uchar4* pixels, int n, unsigned int* bins, unsigned int* pixels_seen) {
  __shared__ unsigned int local[256];
  for (int b = threadIdx.x; b < 256; b += blockDim.x) local[b] = 0;
  __syncthreads();
  for (int i = blockIdx.x * blockDim.x + threadIdx.x; i < n; i += blockDim.x * gridDim.x) {
    uchar4 p = pixels[i];
    atomicAdd(pixels_seen, 1u);
    atomicAdd(&local[p.x], 1u);
    atomicAdd(&local[p.y], 1u);
    atomicAdd(&local[p.z], 1u);
    atomicAdd(&local[p.w], 1u);
  }
  __syncthreads();
  for (int b = threadIdx.x; b < 256; b += blockDim.x)
    if (local[b]) atomicAdd(&bins[b], local[b]);
}

int main() {
  const int n = 100003;
  std::vector<uchar4> h(n);
  std::vector<unsigned int> expect(256, 0), got(256);
  unsigned int seed = 12345;
  for (int i = 0; i < n; ++i) {
    unsigned char c[4];
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1664525u + 1013904223u;
      c[k] = (unsigned char)(seed >> 24);
      ++expect[c[k]];
    }
    h[i] = make_uchar4(c[0], c[1], c[2], c[3]);
  }
  uchar4* d;
  unsigned int *bins, *seen;
  CHECK(cudaMalloc(&d, n * sizeof(uchar4)));
  CHECK(cudaMalloc(&bins, 256 * sizeof(unsigned int)));
  CHECK(cudaMalloc(&seen, sizeof(unsigned int)));
  CHECK(cudaMemset(seen, 0, sizeof(unsigned int)));
  CHECK(cudaMemcpy(d, h.data(), n * sizeof(uchar4), cudaMemcpyHostToDevice));
  CHECK(cudaMemset(bins, 0, 256 * sizeof(unsigned int)));
  histogram<<<64, 128>>>(d, n, bins, seen);
  CHECK(cudaGetLastError());
  CHECK(cudaMemcpy(got.data(), bins, 256 * sizeof(unsigned int), cudaMemcpyDeviceToHost));
  unsigned int pixels_seen = 0;
  CHECK(cudaMemcpy(&pixels_seen, seen, sizeof(unsigned int), cudaMemcpyDeviceToHost));
  CHECK(cudaFree(d));
  CHECK(cudaFree(bins));
  CHECK(cudaFree(seen));
  return report(got == expect && pixels_seen == (unsigned int)n && sizeof(uchar4) == 4 && alignof(uchar4) == 4,
                "histogram bins or the pixel count");
}
