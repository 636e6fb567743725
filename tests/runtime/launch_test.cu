// Launch checks, stream and event order, atomics, device printf and the
// multiprocessor number.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "test_buffers.h"

namespace {

__global__ void mark(int* flag) { *flag = 1; }

__global__ void count_threads(int* counter, float* fcounter) {
  atomicAdd(counter, 1);
  atomicAdd(fcounter, 1.0f);
}

__global__ void write_value(int* x, int v) { *x = v; }
__global__ void add_one_from(int* x, const int* from) { *x = *from + 1; }

__global__ void where_am_i(uint3* out) {
  const unsigned int t = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  const unsigned int b = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  out[b * blockDim.x * blockDim.y * blockDim.z + t] =
      uint3{threadIdx.x + 100 * blockIdx.x, threadIdx.y + 100 * blockIdx.y, threadIdx.z + 100 * blockIdx.z};
}

}  // namespace

TEST(Launch, RefusedShapesAreSkippedAndReportedUntilCleared) {
  struct Case {
    dim3 grid, block;
    size_t shared;
    cudaError_t error;
  };
  const Case cases[] = {
      {dim3(0), dim3(32), 0, cudaErrorInvalidConfiguration},
      {dim3(1), dim3(1, 0, 1), 0, cudaErrorInvalidConfiguration},
      {dim3(1), dim3(1025), 0, cudaErrorInvalidConfiguration},
      {dim3(1), dim3(32, 33), 0, cudaErrorInvalidConfiguration},
      {dim3(1), dim3(1, 1, 65), 0, cudaErrorInvalidConfiguration},
      {dim3(1, 65536), dim3(1), 0, cudaErrorInvalidConfiguration},
      {dim3(1, 1, 65536), dim3(1), 0, cudaErrorInvalidConfiguration},
      {dim3(1), dim3(32), 48 * 1024 + 4, cudaErrorInvalidValue},
  };
  DeviceBuffer<int> flag(1);
  for (const Case& c : cases) {
    launch<mark>(c.grid, c.block, c.shared, 0, flag.get());
    EXPECT_EQ(flag.host()[0], 0) << "a refused launch ran";
    EXPECT_EQ(cudaPeekAtLastError(), c.error);
    EXPECT_EQ(cudaPeekAtLastError(), c.error) << "peek must not clear";
    EXPECT_EQ(cudaGetLastError(), c.error);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "get clears";
  }
  // The largest legal shapes run.
  launch<mark>(dim3(1, 65535), dim3(1024), 48 * 1024, 0, flag.get());
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(flag.host()[0], 1);
}

TEST(Launch, AtomicsFromManyBlocksAreExact) {
  DeviceBuffer<int> counter(1);
  DeviceBuffer<float> fcounter(1);
  launch<count_threads>(dim3(2048), dim3(256), 0, 0, counter.get(), fcounter.get());
  EXPECT_EQ(counter.host()[0], 2048 * 256);
  EXPECT_EQ(fcounter.host()[0], 2048.0f * 256.0f);
}

TEST(Launch, ThreadAndBlockCoordinatesCoverTheGrid) {
  const dim3 grid(3, 2, 2), block(5, 3, 2);
  const int n = 12 * 30;
  DeviceBuffer<uint3> out(n);
  launch<where_am_i>(grid, block, 0, 0, out.get());
  const std::vector<uint3> v = out.host();
  int i = 0;
  for (unsigned int bz = 0; bz < 2; ++bz)
    for (unsigned int by = 0; by < 2; ++by)
      for (unsigned int bx = 0; bx < 3; ++bx)
        for (unsigned int tz = 0; tz < 2; ++tz)
          for (unsigned int ty = 0; ty < 3; ++ty)
            for (unsigned int tx = 0; tx < 5; ++tx, ++i) {
              EXPECT_EQ(v[i].x, tx + 100 * bx);
              EXPECT_EQ(v[i].y, ty + 100 * by);
              EXPECT_EQ(v[i].z, tz + 100 * bz);
            }
}

TEST(Launch, StreamsAreOrderedAgainstTheDefaultStream) {
  cudaStream_t s1, s2;
  ASSERT_EQ(cudaStreamCreate(&s1), cudaSuccess);
  ASSERT_EQ(cudaStreamCreate(&s2), cudaSuccess);
  DeviceBuffer<int> a(1), b(1), c(1);
  launch<write_value>(dim3(1), dim3(1), 0, 0, a.get(), 41);
  launch<add_one_from>(dim3(1), dim3(1), 0, s1, b.get(), a.get());  // waits for the default stream
  launch<add_one_from>(dim3(1), dim3(1), 0, s2, a.get(), b.get());
  launch<add_one_from>(dim3(1), dim3(1), 0, 0, c.get(), a.get());  // waits for both streams
  EXPECT_EQ(c.host()[0], 44);
  EXPECT_EQ(cudaStreamDestroy(s1), cudaSuccess);
  // A destroyed stream refuses launches.
  launch<write_value>(dim3(1), dim3(1), 0, s1, c.get(), 0);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(c.host()[0], 44);
  EXPECT_EQ(cudaStreamDestroy(s2), cudaSuccess);
}

TEST(Launch, EventsTimeWhatRanBetweenThem) {
  cudaEvent_t start, stop, never;
  ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&never), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(start, 0), cudaSuccess);
  // The start has happened before the host waits (a device may run it later
  // otherwise, as the strict runtime does).
  ASSERT_EQ(cudaEventSynchronize(start), cudaSuccess);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(cudaEventRecord(stop, 0), cudaSuccess);
  ASSERT_EQ(cudaEventSynchronize(stop), cudaSuccess);
  float ms = -1;
  ASSERT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
  EXPECT_GE(ms, 20.0f);
  EXPECT_LT(ms, 2000.0f);
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, never), cudaErrorInvalidResourceHandle);
  cudaGetLastError();
  for (cudaEvent_t e : {start, stop, never}) EXPECT_EQ(cudaEventDestroy(e), cudaSuccess);
}

#if !defined(GPUHYDRO_BACKEND_CUDA)
namespace {

__global__ void report_block(int* sm) {
  const unsigned int b = blockIdx.x + gridDim.x * blockIdx.y;
  if (threadIdx.x == 0) sm[b] = static_cast<int>(smid());
  if (threadIdx.x == 0 && blockIdx.x % 3 == 0) printf("block %u of %u\n", b, gridDim.x * gridDim.y);
}

}  // namespace

TEST(Launch, DevicePrintfComesInBlockOrderAndTheMultiprocessorIsDeterministic) {
  const dim3 grid(30, 4);
  DeviceBuffer<int> sm(120);
  testing::internal::CaptureStdout();
  launch<report_block>(grid, dim3(64), 0, 0, sm.get());
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  const std::string out = testing::internal::GetCapturedStdout();
  std::string expected;
  for (unsigned int b = 0; b < 120; ++b)
    if (b % 30 % 3 == 0) expected += "block " + std::to_string(b) + " of 120\n";
  EXPECT_EQ(out, expected);
  int multiprocessors = 0;
  ASSERT_EQ(cudaDeviceGetAttribute(&multiprocessors, cudaDevAttrMultiProcessorCount, 0), cudaSuccess);
  EXPECT_EQ(multiprocessors, 40);
  const std::vector<int> ids = sm.host();
  for (int b = 0; b < 120; ++b) EXPECT_EQ(ids[b], b % multiprocessors);
}
#endif

namespace {

struct Received {
  int was_null;
  int n;
  double d;
  float f;
  long long ll;
  unsigned long long size;
};

__global__ void receive(Received* out, const float* maybe, int n, double d, float f, long long ll, size_t size) {
  *out = Received{maybe == nullptr, n, d, f, ll, size};
}

}  // namespace

TEST(Launch, ArgumentsConvertAsInACallOfTheKernel) {
  DeviceBuffer<Received> d_out(1);
  const short s = -3;
  const char c = 'a';
  // NULL, 0 and nullptr for a pointer; promotions and conversions of the rest.
  launch<receive>(dim3(1), dim3(1), 0, 0, d_out.get(), NULL, s, 2.5f, 7, 5, 9u);
  Received r = d_out.value();
  EXPECT_EQ(r.was_null, 1);
  EXPECT_EQ(r.n, -3);
  EXPECT_EQ(r.d, 2.5);
  EXPECT_EQ(r.f, 7.0f);
  EXPECT_EQ(r.ll, 5);
  EXPECT_EQ(r.size, 9u);
  launch<receive>(dim3(1), dim3(1), 0, 0, d_out.get(), 0, c, 1, 0.5, -1, 1ull << 40);
  r = d_out.value();
  EXPECT_EQ(r.was_null, 1);
  EXPECT_EQ(r.n, 'a');
  EXPECT_EQ(r.d, 1.0);
  EXPECT_EQ(r.f, 0.5f);
  EXPECT_EQ(r.ll, -1);
  EXPECT_EQ(r.size, 1ull << 40);
  const float x = 1.0f;
  DeviceBuffer<float> d_x(std::vector<float>{x});
  launch<receive>(dim3(1), dim3(1), 0, 0, d_out.get(), nullptr, true, 3, 2, 'b', static_cast<unsigned short>(4));
  EXPECT_EQ(d_out.value().was_null, 1);
  EXPECT_EQ(d_out.value().n, 1);
  launch<receive>(dim3(1), dim3(1), 0, 0, d_out.get(), d_x.get(), 0, 0, 0, 0, 0);
  EXPECT_EQ(d_out.value().was_null, 0);
}

#if !defined(GPUHYDRO_BACKEND_CUDA)
namespace {
// Launches three kernels, the second faulting, then names on standard error
// each call that does not fail with the fault; true when none.
bool sticky_fault_fails_every_later_call() {
  int *seen = nullptr, *flag = nullptr, *d = nullptr;
  cudaStream_t stream = nullptr;
  cudaEvent_t event = nullptr;
  bool ok = cudaHostAlloc((void**)&seen, sizeof(int), cudaHostAllocMapped) == cudaSuccess &&
            cudaHostGetDevicePointer((void**)&flag, seen, 0) == cudaSuccess &&
            cudaMalloc((void**)&d, sizeof(int)) == cudaSuccess && cudaStreamCreate(&stream) == cudaSuccess &&
            cudaEventCreate(&event) == cudaSuccess;
  *seen = 0;
  hostrt::fail_launch(2, hostrt::Fault::sticky);
  for (int v = 1; v <= 3; ++v) launch<write_value>(dim3(1), dim3(1), 0, 0, flag, v);
  int host = 0;
  // The sync first: a device reports a kernel's fault once the kernel has run.
  const std::pair<const char*, cudaError_t> calls[] = {
      {"device sync", cudaDeviceSynchronize()},
      {"peek", cudaPeekAtLastError()},
      {"get", cudaGetLastError()},
      {"get again", cudaGetLastError()},
      {"stream sync", cudaStreamSynchronize(stream)},
      {"event record", cudaEventRecord(event, stream)},
      {"event sync", cudaEventSynchronize(event)},
      {"copy", cudaMemcpy(&host, d, sizeof(int), cudaMemcpyDeviceToHost)},
      {"fill", cudaMemset(d, 0, sizeof(int))},
      {"allocation", cudaMalloc((void**)&d, sizeof(int))},
      {"stream", cudaStreamCreate(&stream)},
      {"reset", cudaDeviceReset()},
      {"peek after all", cudaPeekAtLastError()},
  };
  for (const auto& [name, error] : calls)
    if (error != cudaErrorIllegalAddress) {
      fprintf(stderr, "%s: %s\n", name, cudaGetErrorName(error));
      ok = false;
    }
  if (*seen != 1) {
    fprintf(stderr, "the flag is %d, not the first launch's 1\n", *seen);
    ok = false;
  }
  return ok;
}
}  // namespace

// An injected sticky fault (a kernel's illegal address): the faulting kernel
// and every later one do nothing, and every later call that needs the
// device fails with the fault, which no get clears, until the process ends:
// so in a child process of its own.
TEST(LaunchFaults, AStickyFaultFailsEveryLaterDeviceCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(sticky_fault_fails_every_later_call() ? 0 : 1), testing::ExitedWithCode(0), "");
}
#endif
