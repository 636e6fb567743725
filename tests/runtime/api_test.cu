// Runtime calls a host code makes around its kernels, with a device's results
// and error codes: device queries and flags, memory information, page-locked
// and registered host memory, asynchronous copies and fills, streams and
// events with flags and queries, error names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "test_buffers.h"

namespace {

__constant__ int c_pair[4];

__global__ void read_pair(int* out) { out[threadIdx.x] = c_pair[threadIdx.x]; }

__global__ void scale(float* data, float factor, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) data[i] *= factor;
}

// Leaves the call's error for the next check and clears it.
cudaError_t error_of(cudaError_t result) {
  cudaGetLastError();
  return result;
}

}  // namespace

TEST(DeviceApi, OneDeviceWithItsProperties) {
  int count = 0;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  ASSERT_GE(count, 1);
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(error_of(cudaSetDevice(count)), cudaErrorInvalidDevice);
  cudaDeviceProp p;
  ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
  EXPECT_EQ(error_of(cudaGetDeviceProperties(&p, count)), cudaErrorInvalidDevice);
  EXPECT_GT(std::strlen(p.name), 0u);
  EXPECT_EQ(p.warpSize, 32);
  EXPECT_EQ(p.sharedMemPerBlock, 48u * 1024u);
  EXPECT_EQ(p.maxThreadsPerBlock, 1024);
  EXPECT_EQ(p.maxGridSize[1], 65535);
  int multiprocessors = 0, shared = 0;
  ASSERT_EQ(cudaDeviceGetAttribute(&multiprocessors, cudaDevAttrMultiProcessorCount, 0), cudaSuccess);
  ASSERT_EQ(cudaDeviceGetAttribute(&shared, cudaDevAttrMaxSharedMemoryPerBlock, 0), cudaSuccess);
  EXPECT_EQ(p.multiProcessorCount, multiprocessors);
  EXPECT_EQ(static_cast<size_t>(shared), p.sharedMemPerBlock);
  size_t free = 0, total = 0;
  ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
  EXPECT_EQ(total, p.totalGlobalMem);
  EXPECT_LE(free, total);
#if !defined(GPUHYDRO_BACKEND_CUDA)
  EXPECT_STREQ(p.name, "hostrt emulated device");
  EXPECT_EQ(p.multiProcessorCount, 40);
  EXPECT_EQ(p.sharedMemPerBlockOptin, 64u * 1024u);
  EXPECT_EQ(p.major * 10 + p.minor, 75);
#endif
}

TEST(DeviceApi, DeviceFlagsTakeOneScheduleAndMappedHostMemory) {
  EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceMapHost), cudaSuccess);
  EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync | cudaDeviceMapHost), cudaSuccess);
  unsigned int flags = 0;
  ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
  EXPECT_NE(flags & cudaDeviceMapHost, 0u);
  EXPECT_EQ(flags & cudaDeviceScheduleMask, static_cast<unsigned int>(cudaDeviceScheduleBlockingSync));
  EXPECT_EQ(error_of(cudaSetDeviceFlags(cudaDeviceScheduleSpin | cudaDeviceScheduleYield)), cudaErrorInvalidValue);
  EXPECT_EQ(error_of(cudaSetDeviceFlags(0x100)), cudaErrorInvalidValue);
  EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleAuto), cudaSuccess);
}

TEST(DeviceApi, AllocationsCountAgainstTheFreeMemory) {
  size_t free_before = 0, total = 0;
  ASSERT_EQ(cudaMemGetInfo(&free_before, &total), cudaSuccess);
  void* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 64 << 20), cudaSuccess);
  size_t free_after = 0;
  ASSERT_EQ(cudaMemGetInfo(&free_after, &total), cudaSuccess);
  EXPECT_LE(free_after + (64 << 20), free_before);
  void* too_much = nullptr;
  EXPECT_EQ(cudaMalloc(&too_much, total + 1), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
}

TEST(HostMemory, PageLockedAllocationsTypedAndUntyped) {
  float* typed = nullptr;
  void* untyped = nullptr;
  ASSERT_EQ(cudaMallocHost(&typed, 100 * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMallocHost(&untyped, 100), cudaSuccess);
  for (int i = 0; i < 100; ++i) typed[i] = static_cast<float>(i);
  std::memset(untyped, 0x5a, 100);
  DeviceBuffer<float> d(100);
  ASSERT_EQ(cudaMemcpy(d.get(), typed, 100 * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(d.host()[99], 99.0f);
  EXPECT_EQ(static_cast<unsigned char*>(untyped)[99], 0x5a);
  EXPECT_EQ(cudaFreeHost(typed), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(untyped), cudaSuccess);
}

TEST(HostMemory, RegisteredMemoryIsMappedUntilUnregistered) {
  const int n = 1000;
  std::vector<float> data(n, 2.0f);
  ASSERT_EQ(cudaHostRegister(data.data(), n * sizeof(float), cudaHostRegisterMapped), cudaSuccess);
  float* alias = nullptr;
  ASSERT_EQ(cudaHostGetDevicePointer(&alias, data.data(), 0), cudaSuccess);
  launch<scale>(dim3((n + 127) / 128), dim3(128), 0, 0, alias, 1.5f, n);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  for (int i = 0; i < n; ++i) ASSERT_EQ(data[i], 3.0f) << i;
  // Part of the range again, a null pointer, unknown flags.
  EXPECT_EQ(error_of(cudaHostRegister(data.data() + 10, 40, cudaHostRegisterDefault)),
            cudaErrorHostMemoryAlreadyRegistered);
  EXPECT_EQ(error_of(cudaHostRegister(nullptr, 40, cudaHostRegisterDefault)), cudaErrorInvalidValue);
  EXPECT_EQ(error_of(cudaHostRegister(data.data(), 40, 0x40)), cudaErrorInvalidValue);
  EXPECT_EQ(error_of(cudaHostUnregister(data.data() + 1)), cudaErrorHostMemoryNotRegistered);
  EXPECT_EQ(cudaHostUnregister(data.data()), cudaSuccess);
  EXPECT_EQ(error_of(cudaHostUnregister(data.data())), cudaErrorHostMemoryNotRegistered);
#if !defined(GPUHYDRO_BACKEND_CUDA)
  // Unregistered, it is pageable memory without a device alias again.
  EXPECT_EQ(error_of(cudaHostGetDevicePointer(&alias, data.data(), 0)), cudaErrorInvalidValue);
#endif
}

TEST(Async, FillsAndCopiesOnAStreamWithFlags) {
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
  cudaStream_t bad;
  EXPECT_EQ(error_of(cudaStreamCreateWithFlags(&bad, 4)), cudaErrorInvalidValue);
  const size_t bytes = 4096;
  DeviceBuffer<unsigned char> d(bytes);
  std::vector<unsigned char> host(bytes, 0);
  ASSERT_EQ(cudaMemsetAsync(d.get(), 0x7f, bytes / 2, stream), cudaSuccess);
  ASSERT_EQ(cudaMemsetAsync(d.get() + bytes / 2, 0x01, bytes / 2, stream), cudaSuccess);
  ASSERT_EQ(cudaMemcpyAsync(host.data(), d.get(), bytes, cudaMemcpyDeviceToHost, stream), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  EXPECT_EQ(host[0], 0x7f);
  EXPECT_EQ(host[bytes / 2 - 1], 0x7f);
  EXPECT_EQ(host[bytes / 2], 0x01);
  EXPECT_EQ(host[bytes - 1], 0x01);
  ASSERT_EQ(cudaMemset(d.get(), 0, bytes), cudaSuccess);
  EXPECT_EQ(d.host()[bytes - 1], 0);
  // Past the allocation.
  EXPECT_EQ(error_of(cudaMemsetAsync(d.get() + 1, 0, bytes, stream)), cudaErrorInvalidValue);
  EXPECT_EQ(error_of(cudaMemcpyAsync(host.data(), d.get() + 1, bytes, cudaMemcpyDeviceToHost, stream)),
            cudaErrorInvalidValue);
  ASSERT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

TEST(Async, SymbolCopiesOnAStream) {
  cudaStream_t stream;
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  const int values[2] = {-4, 11};
  ASSERT_EQ(cudaMemcpyToSymbolAsync(c_pair, values, sizeof(values), 2 * sizeof(int), cudaMemcpyHostToDevice, stream),
            cudaSuccess);
  const int zeros[2] = {0, 0};
  ASSERT_EQ(cudaMemcpyToSymbolAsync(c_pair, zeros, sizeof(zeros), 0, cudaMemcpyHostToDevice, stream), cudaSuccess);
  DeviceBuffer<int> d(4);
  launch<read_pair>(dim3(1), dim3(4), 0, stream, d.get());
  EXPECT_EQ(d.host(), (std::vector<int>{0, 0, -4, 11}));
  int back[4] = {};
  ASSERT_EQ(cudaMemcpyFromSymbolAsync(back, c_pair, sizeof(back), 0, cudaMemcpyDeviceToHost, stream), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  EXPECT_EQ(back[3], 11);
  EXPECT_EQ(error_of(cudaMemcpyToSymbolAsync(c_pair, values, sizeof(values), 3 * sizeof(int), cudaMemcpyHostToDevice,
                                             stream)),
            cudaErrorInvalidValue);
  ASSERT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

TEST(StreamsAndEvents, QueriesWaitsAndEventFlags) {
  cudaStream_t first, second;
  ASSERT_EQ(cudaStreamCreate(&first), cudaSuccess);
  ASSERT_EQ(cudaStreamCreateWithFlags(&second, cudaStreamNonBlocking), cudaSuccess);
  cudaEvent_t done, untimed, never;
  ASSERT_EQ(cudaEventCreateWithFlags(&done, cudaEventBlockingSync), cudaSuccess);
  ASSERT_EQ(cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&never), cudaSuccess);
  cudaEvent_t bad;
  EXPECT_EQ(error_of(cudaEventCreateWithFlags(&bad, cudaEventInterprocess)), cudaErrorInvalidValue);
  EXPECT_EQ(error_of(cudaEventCreateWithFlags(&bad, 0x10)), cudaErrorInvalidValue);

  // Work on the first stream, an event after it, the second stream waits.
  const int n = 4096;
  DeviceBuffer<float> d(std::vector<float>(n, 1.0f));
  launch<scale>(dim3(n / 256), dim3(256), 0, first, d.get(), 2.0f, n);
  ASSERT_EQ(cudaEventRecord(done, first), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(untimed, first), cudaSuccess);
  ASSERT_EQ(cudaStreamWaitEvent(second, done, 0), cudaSuccess);
  launch<scale>(dim3(n / 256), dim3(256), 0, second, d.get(), 3.0f, n);
  ASSERT_EQ(cudaStreamSynchronize(second), cudaSuccess);
  EXPECT_EQ(cudaStreamQuery(first), cudaSuccess);
  EXPECT_EQ(cudaStreamQuery(second), cudaSuccess);
  EXPECT_EQ(cudaEventQuery(done), cudaSuccess);
  // An event never recorded has nothing to wait for.
  EXPECT_EQ(cudaEventQuery(never), cudaSuccess);
  EXPECT_EQ(d.host()[n - 1], 6.0f);
  float ms = 0;
  EXPECT_EQ(cudaEventElapsedTime(&ms, done, done), cudaSuccess);
  EXPECT_EQ(error_of(cudaEventElapsedTime(&ms, done, untimed)), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(error_of(cudaStreamWaitEvent(second, done, 7)), cudaErrorInvalidValue);

  for (cudaEvent_t e : {done, untimed, never}) EXPECT_EQ(cudaEventDestroy(e), cudaSuccess);
  EXPECT_EQ(cudaStreamDestroy(first), cudaSuccess);
#if !defined(GPUHYDRO_BACKEND_CUDA)
  // Handles that no longer exist.
  EXPECT_EQ(error_of(cudaStreamQuery(first)), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(error_of(cudaEventQuery(done)), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(error_of(cudaStreamWaitEvent(second, done, 0)), cudaErrorInvalidResourceHandle);
#endif
  EXPECT_EQ(cudaStreamDestroy(second), cudaSuccess);
}

TEST(Errors, NamesAndTextsOfTheCodes) {
  struct Case {
    cudaError_t code;
    const char* name;
    int value;
  };
  const Case cases[] = {
      {cudaSuccess, "cudaSuccess", 0},
      {cudaErrorInvalidValue, "cudaErrorInvalidValue", 1},
      {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", 2},
      {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", 9},
      {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", 101},
      {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", 400},
      {cudaErrorNotReady, "cudaErrorNotReady", 600},
      {cudaErrorIllegalAddress, "cudaErrorIllegalAddress", 700},
      {cudaErrorHostMemoryAlreadyRegistered, "cudaErrorHostMemoryAlreadyRegistered", 712},
      {cudaErrorHostMemoryNotRegistered, "cudaErrorHostMemoryNotRegistered", 713},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.code), c.value);
    EXPECT_STREQ(cudaGetErrorName(c.code), c.name);
    EXPECT_GT(std::strlen(cudaGetErrorString(c.code)), 0u);
  }
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidConfiguration), "invalid configuration argument");
  EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
}
