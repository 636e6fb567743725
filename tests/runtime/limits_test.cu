// Shared memory limits of a block: static and dynamic shared memory count
// together against 48 KiB unless the kernel opts in to more.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "test_buffers.h"

namespace {

constexpr int STATIC_FLOATS = 10240;  // 40 KiB

// Fills its 40 KiB static array and its dynamic array with distinct values,
// then checks both after a barrier: the two regions must not overlap.
__global__ void static_and_dynamic(int* ok, int dynamic_floats) {
  __shared__ float fixed[STATIC_FLOATS];
  float* dynamic = dynamic_shared<float>();
  for (int i = threadIdx.x; i < STATIC_FLOATS; i += blockDim.x) fixed[i] = static_cast<float>(i);
  for (int i = threadIdx.x; i < dynamic_floats; i += blockDim.x) dynamic[i] = -1.0f - static_cast<float>(i);
  __syncthreads();
  int good = 1;
  for (int i = threadIdx.x; i < STATIC_FLOATS; i += blockDim.x) good &= fixed[i] == static_cast<float>(i);
  for (int i = threadIdx.x; i < dynamic_floats; i += blockDim.x) good &= dynamic[i] == -1.0f - static_cast<float>(i);
  if (!good) atomicExch(ok, 0);
  if (threadIdx.x == 0 && blockIdx.x == 0) atomicAdd(ok, 2);
}

// Dynamic shared memory only.
__global__ void dynamic_only(int* ok, int dynamic_floats) {
  float* dynamic = dynamic_shared<float>();
  for (int i = threadIdx.x; i < dynamic_floats; i += blockDim.x) dynamic[i] = static_cast<float>(i);
  __syncthreads();
  if (threadIdx.x == 0 && blockIdx.x == 0) atomicAdd(ok, dynamic[dynamic_floats - 1] == dynamic_floats - 1 ? 2 : 0);
}

// 1 when the launch ran and found its shared memory intact, 0 when it ran
// and did not, -1 when the runtime refused it (with `refusal`) and it did not
// run, 2 when it was refused and ran all the same.
template <auto Kernel>
int launch_with(size_t dynamic_bytes, cudaError_t* refusal) {
  DeviceBuffer<int> ok(std::vector<int>{1});
  launch<Kernel>(dim3(3), dim3(128), dynamic_bytes, 0, ok.get(), static_cast<int>(dynamic_bytes / sizeof(float)));
  *refusal = cudaGetLastError();
  const int v = ok.value();
  return *refusal != cudaSuccess ? (v == 1 ? -1 : 2) : (v == 3 ? 1 : 0);
}

}  // namespace

TEST(SharedMemoryLimits, StaticAndDynamicCountTogether) {
  cudaFuncAttributes attributes;
  ASSERT_EQ(cudaFuncGetAttributes(&attributes, static_and_dynamic), cudaSuccess);
  EXPECT_EQ(attributes.sharedSizeBytes, STATIC_FLOATS * sizeof(float));
  cudaError_t refusal;
  EXPECT_EQ(launch_with<static_and_dynamic>(8 * 1024, &refusal), 1);
  EXPECT_EQ(launch_with<static_and_dynamic>(16 * 1024, &refusal), -1);
  EXPECT_EQ(refusal, cudaErrorInvalidValue);

  // Opting in: 16 KiB of dynamic memory next to the 40 KiB; more than the
  // device's opt-in limit less the static part is refused.
  int optin = 0;
  ASSERT_EQ(cudaDeviceGetAttribute(&optin, cudaDevAttrMaxSharedMemoryPerBlockOptin, 0), cudaSuccess);
  const int room = optin - static_cast<int>(attributes.sharedSizeBytes);
  EXPECT_EQ(cudaFuncSetAttribute(static_and_dynamic, cudaFuncAttributeMaxDynamicSharedMemorySize, room + 4),
            cudaErrorInvalidValue);
  cudaGetLastError();
  ASSERT_EQ(cudaFuncSetAttribute(static_and_dynamic, cudaFuncAttributeMaxDynamicSharedMemorySize, 16 * 1024),
            cudaSuccess);
  EXPECT_EQ(launch_with<static_and_dynamic>(16 * 1024, &refusal), 1);
  EXPECT_EQ(launch_with<static_and_dynamic>(16 * 1024 + 4, &refusal), -1);
  ASSERT_EQ(cudaFuncGetAttributes(&attributes, static_and_dynamic), cudaSuccess);
  EXPECT_EQ(attributes.maxDynamicSharedSizeBytes, 16 * 1024);
}

TEST(SharedMemoryLimits, DynamicMemoryBeyondTheDefaultNeedsTheOptIn) {
  int optin = 0;
  ASSERT_EQ(cudaDeviceGetAttribute(&optin, cudaDevAttrMaxSharedMemoryPerBlockOptin, 0), cudaSuccess);
  cudaError_t refusal;
  EXPECT_EQ(launch_with<dynamic_only>(48 * 1024, &refusal), 1);
  EXPECT_EQ(launch_with<dynamic_only>(static_cast<size_t>(optin), &refusal), -1);
  ASSERT_EQ(cudaFuncSetAttribute(dynamic_only, cudaFuncAttributeMaxDynamicSharedMemorySize, optin), cudaSuccess);
  EXPECT_EQ(launch_with<dynamic_only>(static_cast<size_t>(optin), &refusal), 1);
  EXPECT_EQ(cudaFuncSetAttribute(dynamic_only, cudaFuncAttributeMaxDynamicSharedMemorySize, -1), cudaErrorInvalidValue);
  cudaGetLastError();
}
