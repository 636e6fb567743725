// Costs of the runtime itself: a block barrier per thread, an empty launch,
// and a barrier-free copy kernel next to memcpy of the same bytes.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"

namespace {

constexpr int N_GRID = 192 * 134 * 134;  // one padded grid array
constexpr int ROUNDS = 200;

__global__ void barriers(float* out, int rounds) {
  __shared__ float s[128];
  float v = static_cast<float>(threadIdx.x);
  for (int r = 0; r < rounds; ++r) {
    s[threadIdx.x] = v;
    __syncthreads();
    v += s[(threadIdx.x + 1) & 127];
  }
  out[blockIdx.x * blockDim.x + threadIdx.x] = v;
}

__global__ void empty() {}

__global__ void copy4(const float* __restrict__ a, const float* __restrict__ b, const float* __restrict__ c,
                      const float* __restrict__ d, float* ao, float* bo, float* co, float* dout, int n) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) {
    ao[i] = ldg(a + i);
    bo[i] = ldg(b + i);
    co[i] = ldg(c + i);
    dout[i] = ldg(d + i);
  }
}

template <typename F>
double best_seconds(int repeats, F&& f) {
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    cudaDeviceSynchronize();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double barrier_ns(int blocks) {
  float* out;
  cudaMalloc(&out, blocks * 128 * sizeof(float));
  const double base = best_seconds(5, [&] { launch<barriers>(dim3(blocks), dim3(128), 0, 0, out, 0); });
  const double full = best_seconds(5, [&] { launch<barriers>(dim3(blocks), dim3(128), 0, 0, out, ROUNDS); });
  cudaFree(out);
  return (full - base) / (static_cast<double>(blocks) * 128 * ROUNDS) * 1e9;
}

}  // namespace

int main() {
  const int workers = omp_get_max_threads();
  printf("workers: %d\n", workers);

  omp_set_num_threads(1);
  const double one = barrier_ns(64);
  omp_set_num_threads(workers);
  const double all = barrier_ns(64 * workers);
  printf(
      "block barrier, 128 threads: %.2f ns per thread on one worker (%.2f ns per thread-barrier across %d workers)\n",
      one, all, workers);

  const double launch_s = best_seconds(20, [] { launch<empty>(dim3(16384), dim3(128), 0, 0); });
  printf("empty launch of 16384 blocks x 128 threads: %.3f ms (%.1f ns per block)\n", launch_s * 1e3,
         launch_s / 16384 * 1e9);

  const size_t bytes = N_GRID * sizeof(float);
  std::vector<float*> src(4), dst(4);
  for (int k = 0; k < 4; ++k) {
    cudaMalloc(&src[k], bytes);
    cudaMalloc(&dst[k], bytes);
    std::vector<float> fill(N_GRID, 1.0f + k);
    cudaMemcpy(src[k], fill.data(), bytes, cudaMemcpyHostToDevice);
    cudaMemset(dst[k], 0, bytes);
  }
  const int threads = 128, blocks = (N_GRID + threads - 1) / threads;
  const double kernel_s = best_seconds(10, [&] {
    launch<copy4>(dim3(blocks), dim3(threads), 0, 0, src[0], src[1], src[2], src[3], dst[0], dst[1], dst[2], dst[3],
                  N_GRID);
  });
  const double memcpy_s = best_seconds(10, [&] {
#pragma omp parallel for schedule(static)
    for (int chunk = 0; chunk < 4 * 64; ++chunk) {
      const int k = chunk / 64, part = chunk % 64;
      const size_t begin = bytes * part / 64, end = bytes * (part + 1) / 64;
      memcpy(reinterpret_cast<char*>(dst[k]) + begin, reinterpret_cast<char*>(src[k]) + begin, end - begin);
    }
  });
  const double moved = 2.0 * 4 * bytes;  // read and write
  printf("copy kernel, 4 x %.1f MB: %.3f ms, %.2f GB/s\n", bytes / 1e6, kernel_s * 1e3, moved / kernel_s / 1e9);
  printf("memcpy on %d cores, same bytes: %.3f ms, %.2f GB/s\n", workers, memcpy_s * 1e3, moved / memcpy_s / 1e9);
  printf("copy kernel / memcpy bandwidth: %.0f%%\n", 100.0 * memcpy_s / kernel_s);
  for (int k = 0; k < 4; ++k) {
    cudaFree(src[k]);
    cudaFree(dst[k]);
  }
  return 0;
}
