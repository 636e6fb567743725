// Block-level semantics: shared memory, block and warp barriers, dynamic
// shared memory, and results independent of the number of workers.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "gpu/gpu.h"
#include "test_buffers.h"

namespace {

constexpr int TILE = 32;

// Transpose of an n x n matrix through a shared tile: rows are written, the
// barrier publishes them, then columns are read.
__global__ void transpose(const float* in, float* out, int n) {
  __shared__ float tile[TILE][TILE + 1];
  const int x = blockIdx.x * TILE + threadIdx.x;
  for (int dy = threadIdx.y; dy < TILE; dy += blockDim.y) {
    const int y = blockIdx.y * TILE + dy;
    if (x < n && y < n) tile[dy][threadIdx.x] = in[y * n + x];
  }
  __syncthreads();
  const int tx = blockIdx.y * TILE + threadIdx.x;
  for (int dy = threadIdx.y; dy < TILE; dy += blockDim.y) {
    const int ty = blockIdx.x * TILE + dy;
    if (tx < n && ty < n) out[ty * n + tx] = tile[threadIdx.x][dy];
  }
}

// Tree sum over a block of 256 threads; the last 32 lanes synchronise at every
// step (or not, to show that the barriers matter).
template <bool warp_barriers>
__global__ void block_sum(const float* in, float* out) {
  float* s = dynamic_shared<float>();
  const unsigned int tid = threadIdx.x;
  s[tid] = in[blockIdx.x * blockDim.x + tid];
  __syncthreads();
  for (unsigned int half = blockDim.x / 2; half > 32; half /= 2) {
    if (tid < half) s[tid] += s[tid + half];
    __syncthreads();
  }
  if (tid < 32) {
    for (unsigned int half = 32; half > 0; half /= 2) {
      const float v = s[tid] + s[tid + half];
      if (warp_barriers) __syncwarp();
      s[tid] = v;
      if (warp_barriers) __syncwarp();
    }
  }
  if (tid == 0) out[blockIdx.x] = s[0];
}

// Every thread writes its slot of the dynamic shared memory, then reads its
// neighbour's after the barrier.
__global__ void rotate_dynamic(float* out) {
  float* s = dynamic_shared<float>();
  const unsigned int n = blockDim.x * blockDim.y * blockDim.z;
  const unsigned int tid = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  s[tid] = static_cast<float>(blockIdx.x * 10000 + tid);
  __syncthreads();
  out[blockIdx.x * n + tid] = s[(tid + 1) % n];
}

// Many barriers in a loop with a running neighbour exchange.
__global__ void ring_shift(int* out, int rounds) {
  __shared__ int s[1024];
  const unsigned int n = blockDim.x;
  int v = static_cast<int>(threadIdx.x);
  for (int r = 0; r < rounds; ++r) {
    s[threadIdx.x] = v;
    __syncthreads();
    v = s[(threadIdx.x + 1) % n];
    __syncthreads();
  }
  out[blockIdx.x * n + threadIdx.x] = v;
}

std::vector<float> run_transpose(int n) {
  std::vector<float> in(n * n);
  std::iota(in.begin(), in.end(), 0.0f);
  DeviceBuffer<float> d_in(in), d_out(n * n);
  launch<transpose>(dim3((n + TILE - 1) / TILE, (n + TILE - 1) / TILE), dim3(TILE, 8), 0, 0, d_in.get(), d_out.get(),
                    n);
  return d_out.host();
}

template <bool warp_barriers>
std::vector<float> run_block_sum(int blocks) {
  std::vector<float> in(blocks * 256);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 977);
  DeviceBuffer<float> d_in(in), d_out(blocks);
  launch<block_sum<warp_barriers>>(dim3(blocks), dim3(256), 256 * sizeof(float), 0, d_in.get(), d_out.get());
  return d_out.host();
}

}  // namespace

TEST(Barriers, SharedTileTransposeMatchesHostTranspose) {
  for (int n : {32, 100, 256}) {
    const std::vector<float> out = run_transpose(n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) ASSERT_EQ(out[y * n + x], static_cast<float>(x * n + y)) << n << " " << x << " " << y;
  }
}

TEST(Barriers, WarpTailNeedsItsWarpBarriers) {
  const int blocks = 64;
  const std::vector<float> with = run_block_sum<true>(blocks);
  const std::vector<float> without = run_block_sum<false>(blocks);
  int wrong = 0;
  for (int b = 0; b < blocks; ++b) {
    double expected = 0;
    for (int t = 0; t < 256; ++t) expected += (b * 256 + t) % 977;
    EXPECT_EQ(with[b], static_cast<float>(expected)) << b;
    wrong += without[b] != static_cast<float>(expected);
  }
  // Without the lane barriers the lanes of the tail race, as on a device.
  EXPECT_GT(wrong, 0);
}

TEST(Barriers, DynamicSharedMemoryHasTheLaunchSizeAndIsPrivateToTheBlock) {
  for (dim3 block : {dim3(1), dim3(96), dim3(8, 4, 2), dim3(1024)}) {
    const unsigned int n = block.x * block.y * block.z;
    const int blocks = 40;
    DeviceBuffer<float> d_out(blocks * n);
    launch<rotate_dynamic>(dim3(blocks), block, n * sizeof(float), 0, d_out.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<float> out = d_out.host();
    for (int b = 0; b < blocks; ++b)
      for (unsigned int t = 0; t < n; ++t)
        ASSERT_EQ(out[b * n + t], static_cast<float>(b * 10000 + (t + 1) % n)) << n << " " << b << " " << t;
  }
}

TEST(Barriers, ManyBarriersKeepThreadsInStep) {
  for (unsigned int n : {32u, 128u, 1000u, 1024u}) {
    const int blocks = 30, rounds = 37;
    DeviceBuffer<int> d_out(blocks * n);
    launch<ring_shift>(dim3(blocks), dim3(n), 0, 0, d_out.get(), rounds);
    const std::vector<int> out = d_out.host();
    for (int b = 0; b < blocks; ++b)
      for (unsigned int t = 0; t < n; ++t) ASSERT_EQ(out[b * n + t], static_cast<int>((t + rounds) % n)) << n;
  }
}

#if !defined(GPUHYDRO_BACKEND_CUDA)
#include <omp.h>

TEST(Barriers, OneWorkerGivesTheSameResultsAsMany) {
  const std::vector<float> many_t = run_transpose(256);
  const std::vector<float> many_s = run_block_sum<true>(200);
  const int workers = omp_get_max_threads();
  omp_set_num_threads(1);
  const std::vector<float> one_t = run_transpose(256);
  const std::vector<float> one_s = run_block_sum<true>(200);
  omp_set_num_threads(workers);
  EXPECT_EQ(one_t, many_t);
  EXPECT_EQ(one_s, many_s);
}
#endif
