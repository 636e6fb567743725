// The strict host runtime (HOSTRT_STRICT=1, set here before the runtime reads
// it): fresh device memory holds NaN bytes, a launch's printf output keeps
// only the newest records that fit the device's 1 MiB FIFO, a kernel with
// more static shared memory than a device allows is refused, and launches,
// asynchronous copies and memsets and event records wait in issue order for
// the next call that must see their results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>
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

__global__ void write_value(int* p, int v) { *p = v; }

// Appends id to trace[1..], trace[0] counting the entries: the order in
// which the device ran the launches.
__global__ void stamp(int* trace, int id) { trace[1 + trace[0]++] = id; }

struct Pair {
  int a, b;
};
__global__ void write_sum(int* p, Pair pair) { *p = pair.a + pair.b; }

// A launch followed by an asynchronous copy back: into page-locked memory the
// copy waits with the kernel for a sync, so a host that reads without one
// sees the old bytes; into pageable memory a device copies before the call
// returns, after the work issued before it.
TEST(StrictRuntime, AnAsyncCopyBackWaitsForTheSync) {
  int *d = nullptr, *pinned = nullptr;
  cudaStream_t stream = nullptr;
  ASSERT_EQ(cudaMalloc((void**)&d, sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMallocHost((void**)&pinned, sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  *pinned = -1;
  launch<write_value>(dim3(1), dim3(1), 0, stream, d, 7);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  ASSERT_EQ(cudaMemcpyAsync(pinned, d, sizeof(int), cudaMemcpyDeviceToHost, stream), cudaSuccess);
  EXPECT_EQ(*pinned, -1) << "the kernel and the copy ran before any sync";
  ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
  EXPECT_EQ(*pinned, 7);

  launch<write_value>(dim3(1), dim3(1), 0, stream, d, 8);
  int pageable = -1;
  ASSERT_EQ(cudaMemcpyAsync(&pageable, d, sizeof(int), cudaMemcpyDeviceToHost, stream), cudaSuccess);
  EXPECT_EQ(pageable, 8);
  cudaStreamDestroy(stream);
  cudaFreeHost(pinned);
  cudaFree(d);
}

// Out of pageable memory an asynchronous copy takes the bytes at the call
// (the caller may reuse them at once); out of page-locked memory it takes
// them when it runs.
TEST(StrictRuntime, AnAsyncCopyInTakesPageableBytesAtTheCall) {
  int *d = nullptr, *pinned = nullptr;
  ASSERT_EQ(cudaMalloc((void**)&d, 2 * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMallocHost((void**)&pinned, sizeof(int)), cudaSuccess);
  int pageable = 1;
  *pinned = 2;
  ASSERT_EQ(cudaMemcpyAsync(d, &pageable, sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpyAsync(d + 1, pinned, sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
  pageable = 10;
  *pinned = 20;
  int back[2] = {0, 0};
  ASSERT_EQ(cudaMemcpy(back, d, sizeof(back), cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], 20);
  cudaFreeHost(pinned);
  cudaFree(d);
}

__constant__ int constant_int;

// Every call that must see the queued work runs it; the calls that need not
// leave it queued. Managed memory is read by the host directly, as a missing
// sync would read it.
TEST(StrictRuntime, EachSynchronisingCallRunsTheQueue) {
  int *value = nullptr, *other = nullptr;
  cudaStream_t stream = nullptr;
  cudaEvent_t start = nullptr, stop = nullptr;
  ASSERT_EQ(cudaMallocManaged((void**)&value, sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMalloc((void**)&other, sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
  int host = 0;
  float ms = 0;
  const std::pair<const char*, std::function<cudaError_t()>> flushing[] = {
      {"device sync", [] { return cudaDeviceSynchronize(); }},
      {"stream sync", [&] { return cudaStreamSynchronize(stream); }},
      {"stream query", [&] { return cudaStreamQuery(stream); }},
      {"event sync", [&] { return cudaEventSynchronize(stop); }},
      {"event query", [&] { return cudaEventQuery(stop); }},
      {"elapsed time", [&] { return cudaEventElapsedTime(&ms, start, stop); }},
      {"copy", [&] { return cudaMemcpy(&host, other, sizeof(int), cudaMemcpyDeviceToHost); }},
      {"memset", [&] { return cudaMemset(other, 0, sizeof(int)); }},
      {"symbol copy", [&] { return cudaMemcpyToSymbol(constant_int, &host, sizeof(int)); }},
      {"free",
       [] {
         void* spare = nullptr;
         cudaMalloc(&spare, 4);
         return cudaFree(spare);
       }},
      {"twin dispatch",
       [] {
         hostrt::run_pending_work();
         return cudaSuccess;
       }},
  };
  int v = 100;
  for (const auto& [name, call] : flushing) {
    *value = 0;
    ASSERT_EQ(cudaEventRecord(start, stream), cudaSuccess);
    launch<write_value>(dim3(1), dim3(1), 0, stream, value, ++v);
    ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
    // None of these needs the kernel's result.
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << name;
    EXPECT_EQ(cudaStreamWaitEvent(nullptr, stop), cudaSuccess) << name;
    EXPECT_EQ(*value, 0) << name << ": the kernel ran before the call";
    EXPECT_EQ(call(), cudaSuccess) << name;
    EXPECT_EQ(*value, v) << name << ": the kernel had not run after the call";
  }
  cudaEventDestroy(stop);
  cudaEventDestroy(start);
  cudaStreamDestroy(stream);
  cudaFree(other);
  cudaFree(value);
}

// Issues a launch whose arguments live in this call's frame, then returns.
__attribute__((noinline)) void launch_sum(int* value) {
  Pair pair{3, 4};
  launch<write_sum>(dim3(1), dim3(1), 0, 0, value, pair);
}

// Overwrites the stack below the caller's frame; returns what it wrote at the
// ends.
__attribute__((noinline)) int scribble() {
  volatile int junk[4096];
  for (int i = 0; i < 4096; ++i) junk[i] = 1000;
  return junk[0] + junk[4095];
}

// The launch copies its arguments: the kernel that runs later sees them
// though the frame that held them is gone and its stack reused.
TEST(StrictRuntime, AQueuedLaunchKeepsTheArgumentsOfTheCall) {
  int* value = nullptr;
  ASSERT_EQ(cudaMallocManaged((void**)&value, sizeof(int)), cudaSuccess);
  *value = 0;
  launch_sum(value);
  EXPECT_EQ(scribble(), 2000);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(*value, 7);
  cudaFree(value);
}

// One queue in issue order: work on two streams ordered by an event, and on
// the legacy default stream, which waits for both, runs as issued.
TEST(StrictRuntime, QueuedWorkRunsInIssueOrderAcrossStreams) {
  int *trace = nullptr, *seen = nullptr;
  cudaStream_t s1 = nullptr, s2 = nullptr;
  cudaEvent_t done = nullptr;
  constexpr int N = 9;
  ASSERT_EQ(cudaMalloc((void**)&trace, (N + 1) * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMallocHost((void**)&seen, (N + 1) * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaStreamCreate(&s1), cudaSuccess);
  ASSERT_EQ(cudaStreamCreate(&s2), cudaSuccess);
  ASSERT_EQ(cudaEventCreateWithFlags(&done, cudaEventDisableTiming), cudaSuccess);
  for (int i = 0; i <= N; ++i) seen[i] = -1;
  ASSERT_EQ(cudaMemsetAsync(trace, 0, (N + 1) * sizeof(int), s1), cudaSuccess);
  for (int id = 1; id <= 3; ++id) {
    launch<stamp>(dim3(1), dim3(1), 0, s1, trace, id);
    ASSERT_EQ(cudaEventRecord(done, s1), cudaSuccess);
    ASSERT_EQ(cudaStreamWaitEvent(s2, done), cudaSuccess);
    launch<stamp>(dim3(1), dim3(1), 0, s2, trace, 10 + id);
    launch<stamp>(dim3(1), dim3(1), 0, 0, trace, 20 + id);
  }
  ASSERT_EQ(cudaMemcpyAsync(seen, trace, (N + 1) * sizeof(int), cudaMemcpyDeviceToHost, s2), cudaSuccess);
  EXPECT_EQ(seen[0], -1) << "the work ran before any sync";
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(std::vector<int>(seen, seen + N + 1), (std::vector<int>{9, 1, 11, 21, 2, 12, 22, 3, 13, 23}));
  cudaEventDestroy(done);
  cudaStreamDestroy(s2);
  cudaStreamDestroy(s1);
  cudaFreeHost(seen);
  cudaFree(trace);
}

__global__ void greet(int n) { printf("hello from thread %d\n", n + (int)threadIdx.x); }

// Device printf output appears when the kernel runs, at the sync.
TEST(StrictRuntime, DevicePrintfAppearsAtTheSync) {
  testing::internal::CaptureStdout();
  launch<greet>(dim3(1), dim3(2), 0, 0, 40);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello from thread 40\nhello from thread 41\n");
}

// A refused configuration is still reported at the launch, and its kernel
// never runs.
TEST(StrictRuntime, ConfigurationErrorsShowAtTheLaunch) {
  int* value = nullptr;
  ASSERT_EQ(cudaMallocManaged((void**)&value, sizeof(int)), cudaSuccess);
  *value = 0;
  launch<write_value>(dim3(1), dim3(2048), 0, 0, value, 1);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
  hostrt::fail_launch(1);
  launch<write_value>(dim3(1), dim3(1), 0, 0, value, 2);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchOutOfResources);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(*value, 0);
  cudaFree(value);
}

// A kernel's fault (injected as sticky in the second of three launches)
// happens while the queue runs: the launches and the error calls after them
// see nothing, the sync reports it, the first kernel ran and the third did
// not. Returns true when all that held, naming on standard error what did
// not.
bool sticky_fault_shows_at_the_sync() {
  int* value = nullptr;
  bool ok = cudaMallocManaged((void**)&value, 2 * sizeof(int)) == cudaSuccess;
  value[0] = value[1] = 0;
  hostrt::fail_launch(2, hostrt::Fault::sticky);
  for (int v = 1; v <= 3; ++v) {
    launch<write_value>(dim3(1), dim3(1), 0, 0, value + (v == 3), v);
    if (cudaGetLastError() != cudaSuccess) {
      fprintf(stderr, "launch %d reported an error before any sync\n", v);
      ok = false;
    }
  }
  if (cudaPeekAtLastError() != cudaSuccess) {
    fprintf(stderr, "the fault showed before the sync\n");
    ok = false;
  }
  const cudaError_t sync = cudaDeviceSynchronize();
  if (sync != cudaErrorIllegalAddress) {
    fprintf(stderr, "the sync returned %s\n", cudaGetErrorName(sync));
    ok = false;
  }
  if (value[0] != 1 || value[1] != 0) {
    fprintf(stderr, "values %d %d, not 1 0\n", value[0], value[1]);
    ok = false;
  }
  return ok;
}

// A fault ends the process's use of the device: in a child of its own.
TEST(StrictRuntime, AStickyFaultShowsAtTheSyncNotAtTheLaunch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(sticky_fault_shows_at_the_sync() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// Work still queued at the end of the process is discarded (a device
// guarantees none of it), and counted on standard error.
TEST(StrictRuntime, WorkQueuedAtExitIsDiscarded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        launch<greet>(dim3(1), dim3(1), 0, 0, 0);
        launch<greet>(dim3(1), dim3(1), 0, 0, 1);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "hostrt \\(strict\\): 2 queued device operations discarded at exit");
}

}  // namespace
