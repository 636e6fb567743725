// The strict host runtime (HOSTRT_STRICT=1, set here before the runtime reads
// it): fresh device memory holds NaN bytes, a launch's printf output keeps
// only the newest records that fit the device's 1 MiB FIFO, and a kernel with
// more static shared memory than a device allows is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "gpu/gpu.h"

namespace {

const bool strict = setenv("HOSTRT_STRICT", "1", 1) == 0;

TEST(StrictRuntime, FreshDeviceMemoryIsNaN) {
  ASSERT_TRUE(strict);
  for (size_t count : {1ul, 1000ul, 1ul << 20}) {
    float* d = nullptr;
    ASSERT_EQ(cudaMalloc((void**)&d, count * sizeof(float)), cudaSuccess);
    std::vector<float> back(count);
    ASSERT_EQ(cudaMemcpy(back.data(), d, count * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    size_t nans = 0;
    for (float v : back) nans += std::isnan(v) ? 1 : 0;
    EXPECT_EQ(nans, count);
    cudaFree(d);
  }
}

// Each thread prints one line of 94 bytes ("line NNNNNNN ", 80 dots and the
// newline): 16 x 1024 threads print 1.5 MiB, more than the FIFO holds.
__global__ void chatty() {
  const int n = blockIdx.x * blockDim.x + threadIdx.x;
  printf("line %07d %s\n", n, "................................................................................");
}

TEST(StrictRuntime, PrintfKeepsTheNewestRecordsThatFitTheFifo) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  launch<chatty>(dim3(16), dim3(1024), 0, 0);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
  const size_t line = 94, fitting = (1u << 20) / line, dropped = 16 * 1024 - fitting;
  EXPECT_EQ(out.size(), fitting * line);
  EXPECT_EQ(err, "hostrt (strict): " + std::to_string(dropped) +
                     " device printf records dropped, beyond the 1048576 bytes of the FIFO\n");
  // Which records are the newest depends on the order in which the workers
  // finish their blocks; whatever it was, the FIFO keeps whole records, each
  // once.
  std::set<std::string> kept;
  for (size_t at = 0; at + line <= out.size(); at += line) {
    const std::string record = out.substr(at, line);
    EXPECT_EQ(record.rfind("line ", 0), 0u) << record;
    EXPECT_EQ(record.back(), '\n') << record;
    kept.insert(record);
  }
  EXPECT_EQ(kept.size(), fitting);
}

constexpr int BIG_FLOATS = 13 * 1024;  // 52 KiB

__global__ void big_static_shared(int* ran) {
  __shared__ float tile[BIG_FLOATS];
  tile[threadIdx.x] = 1.0f;
  __syncthreads();
  if (threadIdx.x == 0) *ran = (int)tile[0];
}

TEST(StrictRuntime, StaticSharedPastFortyEightKibIsRefused) {
  int* ran = nullptr;
  ASSERT_EQ(cudaMallocManaged((void**)&ran, sizeof(int)), cudaSuccess);
  *ran = 0;
  launch<big_static_shared>(dim3(1), dim3(32), 0, 0, ran);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(*ran, 0);
  cudaFree(ran);
}

}  // namespace
