// Kernels with barriers launched from several host threads at once: each
// launch keeps its own blocks, fibers and device output, and the process ends
// cleanly afterwards (under the sanitizers too: no report at exit).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gpu/gpu.h"

namespace {

// A neighbour exchange over many barriers, with a device printf per block.
__global__ void rotate(int* out, int rounds, int tag) {
  __shared__ int s[256];
  int v = static_cast<int>(threadIdx.x);
  for (int r = 0; r < rounds; ++r) {
    s[threadIdx.x] = v;
    __syncthreads();
    v = s[(threadIdx.x + 1) % blockDim.x];
    __syncwarp();
    __syncthreads();
  }
  out[blockIdx.x * blockDim.x + threadIdx.x] = v + tag;
}

// Launches from `threads` host threads, `launches` each; true if every
// launch computed its own result.
bool launch_from_threads(int threads, int launches) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([t, launches, &wrong] {
      const int blocks = 6, n = 96 + 32 * t, rounds = 9;
      int* d = nullptr;
      if (cudaMalloc(&d, blocks * n * sizeof(int)) != cudaSuccess) {
        ++wrong;
        return;
      }
      std::vector<int> out(blocks * n);
      for (int l = 0; l < launches; ++l) {
        const int tag = 1000 * t + l;
        launch<rotate>(dim3(blocks), dim3(n), 0, 0, d, rounds, tag);
        if (cudaGetLastError() != cudaSuccess) ++wrong;
        cudaMemcpy(out.data(), d, out.size() * sizeof(int), cudaMemcpyDeviceToHost);
        for (int i = 0; i < blocks * n; ++i) wrong += out[i] != (i % n + rounds) % n + tag;
      }
      cudaFree(d);
    });
  for (std::thread& th : pool) th.join();
  return wrong == 0;
}

}  // namespace

TEST(HostThreads, KernelsWithBarriersFromSeveralThreads) { EXPECT_TRUE(launch_from_threads(4, 25)); }

TEST(HostThreads, TheProcessEndsCleanlyAfterThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Threads come and go (their workers' fiber stacks are unmapped and their
  // memory mapped again by the next ones) before the process ends.
  EXPECT_EXIT(std::exit(launch_from_threads(4, 10) && launch_from_threads(3, 10) && launch_from_threads(5, 5) ? 0 : 3),
              testing::ExitedWithCode(0), "");
}
