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

namespace {

// Lanes 0-15 of each warp trade values through shared memory under
// __syncwarp(0x0000ffff) while lanes 16-31 do not take part; then the whole
// block meets at __syncthreads.
__global__ void half_warp_exchange(int* out) {
  __shared__ int s[64];
  const unsigned int tid = threadIdx.x, lane = tid % 32;
  s[tid] = static_cast<int>(tid);
  if (lane < 16) {
    __syncwarp(0x0000ffffu);
    const int partner = s[(tid & ~31u) + (lane + 1) % 16];
    __syncwarp(0x0000ffffu);
    s[tid] = partner;
  }
  __syncthreads();
  out[blockIdx.x * 64 + tid] = s[tid ^ 32];
}

// Only warp 1 of the block uses __syncwarp; warp 0 never does.
__global__ void second_warp_rotates(int* out) {
  __shared__ int s[64];
  const unsigned int tid = threadIdx.x;
  int v = static_cast<int>(tid);
  if (tid >= 32) {
    for (int r = 0; r < 5; ++r) {
      s[tid] = v;
      __syncwarp();
      v = s[32 + (tid + 1) % 32];
      __syncwarp();
    }
  }
  out[blockIdx.x * 64 + tid] = v;
}

// Threads whose bit is set in `leavers` return before the barrier at which
// the others meet; the others then read what their neighbours wrote.
__global__ void some_leave_early(unsigned long long leavers, int* out) {
  __shared__ int s[64];
  const unsigned int tid = threadIdx.x;
  s[tid] = -1;
  if ((leavers >> tid) & 1) return;
  s[tid] = static_cast<int>(tid) * 10;
  __syncthreads();
  out[tid] = s[(tid + 1) % 64];
  __syncthreads();
  out[64 + tid] = __syncthreads_count(1);
}

// The three counting barriers, on predicates of the thread index.
__global__ void count_and_or(int* out, int modulus) {
  const unsigned int tid = threadIdx.x;
  const int count = __syncthreads_count(tid % modulus == 0);
  const int all = __syncthreads_and(tid % modulus == 0);
  const int any = __syncthreads_or(tid % modulus == 0);
  const int none = __syncthreads_or(0);
  if (tid == 0) {
    out[4 * blockIdx.x + 0] = count;
    out[4 * blockIdx.x + 1] = all;
    out[4 * blockIdx.x + 2] = any;
    out[4 * blockIdx.x + 3] = none;
  }
}

// A per-thread local array of 120 KiB, live across a barrier.
__global__ void large_locals(int* out) {
  volatile int local[30 * 1024];
  for (int i = 0; i < 30 * 1024; ++i) local[i] = i + static_cast<int>(threadIdx.x);
  __syncthreads();
  int sum = 0;
  for (int i = 0; i < 30 * 1024; i += 1024) sum += local[i];
  out[blockIdx.x * blockDim.x + threadIdx.x] = sum;
}

}  // namespace

TEST(Barriers, SyncwarpWaitsForExactlyTheLanesOfItsMask) {
  DeviceBuffer<int> d_out(4 * 64);
  launch<half_warp_exchange>(dim3(4), dim3(64), 0, 0, d_out.get());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<int> out = d_out.host();
  for (int b = 0; b < 4; ++b)
    for (int t = 0; t < 64; ++t) {
      const int other = t ^ 32, lane = other % 32;
      const int expected = lane < 16 ? (other & ~31) + (lane + 1) % 16 : other;
      ASSERT_EQ(out[b * 64 + t], expected) << b << " " << t;
    }
}

TEST(Barriers, OneWarpMayUseWarpBarriersWhileAnotherNeverDoes) {
  DeviceBuffer<int> d_out(3 * 64);
  launch<second_warp_rotates>(dim3(3), dim3(64), 0, 0, d_out.get());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<int> out = d_out.host();
  for (int b = 0; b < 3; ++b)
    for (int t = 0; t < 64; ++t) ASSERT_EQ(out[b * 64 + t], t < 32 ? t : 32 + (t - 32 + 5) % 32) << b << " " << t;
}

TEST(Barriers, ThreadsThatFinishedAreNotWaitedFor) {
  // Thread 0 alone, the first threads, a middle one, the last one, every
  // third one: whoever leaves, the others meet and count only themselves.
  for (unsigned long long leavers : {1ull, 0xfull, 1ull << 40, 1ull << 63, 0x9249249249249249ull}) {
    DeviceBuffer<int> d_out(128);
    launch<some_leave_early>(dim3(1), dim3(64), 0, 0, leavers, d_out.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<int> out = d_out.host();
    const int stayed = 64 - __builtin_popcountll(leavers);
    for (int t = 0; t < 64; ++t) {
      if ((leavers >> t) & 1) continue;
      const int next = (t + 1) % 64;
      EXPECT_EQ(out[t], (leavers >> next) & 1 ? -1 : next * 10) << std::hex << leavers << std::dec << " " << t;
      EXPECT_EQ(out[64 + t], stayed) << std::hex << leavers;
    }
  }
}

TEST(Barriers, CountingBarriersTallyThePredicatesOfTheBlock) {
  struct Case {
    unsigned int threads;
    int modulus, count, all, any;
  };
  for (const Case c : {Case{256, 3, 86, 0, 1}, Case{100, 1, 100, 1, 1}, Case{33, 64, 1, 0, 1}, Case{1, 1, 1, 1, 1}}) {
    DeviceBuffer<int> d_out(4 * 5);
    launch<count_and_or>(dim3(5), dim3(c.threads), 0, 0, d_out.get(), c.modulus);
    const std::vector<int> out = d_out.host();
    for (int b = 0; b < 5; ++b) {
      EXPECT_EQ(out[4 * b + 0], c.count) << c.threads << " " << c.modulus;
      EXPECT_EQ(out[4 * b + 1] != 0, c.all != 0) << c.threads << " " << c.modulus;
      EXPECT_EQ(out[4 * b + 2] != 0, c.any != 0) << c.threads << " " << c.modulus;
      EXPECT_EQ(out[4 * b + 3], 0);
    }
  }
}

TEST(Barriers, LargeLocalArraysLiveAcrossABarrier) {
  DeviceBuffer<int> d_out(2 * 64);
  launch<large_locals>(dim3(2), dim3(64), 0, 0, d_out.get());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<int> out = d_out.host();
  for (int i = 0; i < 2 * 64; ++i) {
    int expected = 0;
    for (int k = 0; k < 30 * 1024; k += 1024) expected += k + i % 64;
    ASSERT_EQ(out[i], expected) << i;
  }
}

#if !defined(GPUHYDRO_BACKEND_CUDA)
namespace {

// Lane 0 waits for lane 1 at a warp barrier while lane 1 waits at the block
// barrier: neither is ever reached by the other.
__global__ void crossed_barriers() {
  if (blockIdx.x != 1) return;
  if (threadIdx.x == 0)
    __syncwarp(0x3u);
  else
    __syncthreads();
}

// Far more local memory than a stack holds, behind a barrier.
__global__ void overrun_the_stack(int* out) {
  __syncthreads();
  volatile unsigned char local[1536 * 1024];
  local[0] = 1;
  out[threadIdx.x] = local[0];
}

}  // namespace

TEST(BarrierFaults, ADeadlockStopsWithTheBlockAndTheKernel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        launch<crossed_barriers>(dim3(3), dim3(2), 0, 0);
        cudaDeviceSynchronize();
      },
      "barrier deadlock in block \\(1,0,0\\) of kernel .*crossed_barriers.*1 wait at __syncthreads and 1 at "
      "a warp barrier");
}

// Far more local memory than any stack holds, without a barrier: the
// threads run on the worker's own stack.
__global__ void overrun_the_worker_stack(int* out) {
  volatile unsigned char local[64 * 1024 * 1024];
  local[0] = 1;
  out[threadIdx.x] = local[0];
}

TEST(BarrierFaults, AStackOverrunStopsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DeviceBuffer<int> d_out(4);
  EXPECT_DEATH(
      {
        launch<overrun_the_stack>(dim3(1), dim3(4), 0, 0, d_out.get());
        cudaDeviceSynchronize();
      },
      "thread \\([123],0,0\\) of block \\(0,0,0\\) overran its 1024 KiB stack in kernel "
      ".*overrun_the_stack");
  EXPECT_DEATH(
      {
        launch<overrun_the_worker_stack>(dim3(1), dim3(4), 0, 0, d_out.get());
        cudaDeviceSynchronize();
      },
      "thread \\(0,0,0\\) of block \\(0,0,0\\) overran its [0-9]+ KiB stack in kernel "
      ".*overrun_the_worker_stack");
}
#endif
