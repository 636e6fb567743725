// Device memory, mapped host memory, constant symbols and device reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "gpu/gpu.h"
#include "test_buffers.h"

namespace {

__constant__ float c_table[4];

__global__ void read_table(float* out) { out[threadIdx.x] = c_table[threadIdx.x] * 2.0f; }

__global__ void fill_index(float* out, int n) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) out[i] = 0.5f * static_cast<float>(i);
}

}  // namespace

TEST(Memory, ConstantSymbolRoundTripAndOverrunRefused) {
  const float values[4] = {1.5f, -2.0f, 3.25f, 7.0f};
  ASSERT_EQ(cudaMemcpyToSymbol(c_table, values, sizeof(values), 0, cudaMemcpyHostToDevice), cudaSuccess);
  DeviceBuffer<float> d_out(4);
  launch<read_table>(dim3(1), dim3(4), 0, 0, d_out.get());
  EXPECT_EQ(d_out.host(), (std::vector<float>{3.0f, -4.0f, 6.5f, 14.0f}));

  float back[4] = {};
  ASSERT_EQ(cudaMemcpyFromSymbol(back, c_table, sizeof(back), 0, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(std::vector<float>(back, back + 4), std::vector<float>(values, values + 4));

  // An offset copy of one element, then copies that would run past the symbol.
  const float nine = 9.0f;
  ASSERT_EQ(cudaMemcpyToSymbol(c_table, &nine, 4, 12, cudaMemcpyHostToDevice), cudaSuccess);
  const float big[4] = {-1, -1, -1, -1};
  EXPECT_EQ(cudaMemcpyToSymbol(c_table, big, 8, 12, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyToSymbol(c_table, big, 20, 0, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyFromSymbol(back, c_table, 4, 16, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  ASSERT_EQ(cudaMemcpyFromSymbol(back, c_table, sizeof(back)), cudaSuccess);
  EXPECT_EQ(back[0], 1.5f);
  EXPECT_EQ(back[3], 9.0f);
}

TEST(Memory, MappedBufferWrittenByAKernelIsReadByTheHost) {
  const int n = 17956;
  float* host = nullptr;
  ASSERT_EQ(cudaHostAlloc(reinterpret_cast<void**>(&host), n * sizeof(float), cudaHostAllocMapped), cudaSuccess);
  float* alias = nullptr;
  ASSERT_EQ(cudaHostGetDevicePointer(reinterpret_cast<void**>(&alias), host, 0), cudaSuccess);
  launch<fill_index>(dim3((n + 127) / 128), dim3(128), 0, 0, alias, n);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  for (int i = 0; i < n; ++i) ASSERT_EQ(host[i], 0.5f * i);
  EXPECT_EQ(cudaFreeHost(host), cudaSuccess);

  // Memory that is not mapped has no device alias.
  int unmapped = 0;
  void* none = nullptr;
  EXPECT_EQ(cudaHostGetDevicePointer(&none, &unmapped, 0), cudaErrorInvalidValue);
  cudaGetLastError();
}

TEST(Memory, CopiesCheckTheDeviceSideAndFreeChecksThePointer) {
  float* d = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), 64 * sizeof(float)), cudaSuccess);
  std::vector<float> h(65, 1.0f);
  EXPECT_EQ(cudaMemcpy(d, h.data(), 64 * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(d, h.data(), 65 * sizeof(float), cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(h.data(), d + 1, 64 * sizeof(float), cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(h.data(), h.data() + 1, 4, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(h.data()), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  EXPECT_EQ(cudaFree(d), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

#if !defined(GPUHYDRO_BACKEND_CUDA)
// Arrays of a grid's size come from the system at one offset within a page;
// the runtime starts each at an offset of its own (256-byte aligned still),
// so that no two of sixteen arrays alias modulo 4096. Each is written to its
// last byte and freed, which the sanitizer build checks.
TEST(Memory, SixteenLargeBuffersStartAtSixteenOffsetsWithinAPage) {
  constexpr size_t BYTES = 9627136;  // a 134^3 grid of floats
  std::vector<char*> buffers(16);
  std::set<uintptr_t> offsets;
  for (char*& b : buffers) {
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&b), BYTES), cudaSuccess);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 256, 0u);
    offsets.insert(reinterpret_cast<uintptr_t>(b) % 4096);
    ASSERT_EQ(cudaMemset(b, 1, BYTES), cudaSuccess);
    b[BYTES - 1] = 2;
  }
  EXPECT_EQ(offsets.size(), buffers.size());
  for (char* b : buffers) EXPECT_EQ(cudaFree(b), cudaSuccess);
}

TEST(Memory, DeviceResetReleasesMemoryStreamsAndEvents) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(cudaMalloc(&a, 13790208), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&b, 8388608), cudaSuccess);
  cudaStream_t stream;
  cudaEvent_t event;
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&event), cudaSuccess);
  EXPECT_EQ(hostrt::device_bytes_in_use(), 13790208u + 8388608u);
  ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  EXPECT_EQ(hostrt::device_bytes_in_use(), 0u);
  EXPECT_EQ(cudaFree(a), cudaErrorInvalidValue);
  EXPECT_EQ(cudaStreamDestroy(stream), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventRecord(event, 0), cudaErrorInvalidResourceHandle);
  cudaGetLastError();
}
#endif
