// Work split over streams: asynchronous copies from page-locked memory, one
// kernel per stream, events between the streams and around the whole, then
// a wait for each. Checked against the CPU's result.
#include <vector>

#include "check.cuh"

__global__ void scale_add(float* x, int n, float a, float b) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) x[i] = a * x[i] + b;
}

__global__ void add_from(float* x, const float* y, int n) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) x[i] += y[i];
}

int main() {
  const int streams = 4, chunk = 5000, n = streams * chunk;
  float *host, *d;
  CHECK(cudaMallocHost(&host, n * sizeof(float)));
  CHECK(cudaMalloc(&d, n * sizeof(float)));
  for (int i = 0; i < n; ++i) host[i] = float(i % 100);
  cudaStream_t s[streams];
  cudaEvent_t done[streams], start, stop;
  CHECK(cudaEventCreate(&start));
  CHECK(cudaEventCreate(&stop));
  CHECK(cudaEventRecord(start));
  for (int k = 0; k < streams; ++k) {
    CHECK(cudaStreamCreateWithFlags(&s[k], cudaStreamNonBlocking));
    CHECK(cudaEventCreateWithFlags(&done[k], cudaEventDisableTiming));
    float* part = d + k * chunk;
    CHECK(cudaMemcpyAsync(part, host + k * chunk, chunk * sizeof(float), cudaMemcpyHostToDevice, s[k]));
    scale_add<<<(chunk + 255) / 256, 256, 0, s[k]>>>(part, chunk, 2.0f, float(k));
    CHECK(cudaEventRecord(done[k], s[k]));
  }
  // Stream 0 adds chunk 1 to chunk 0 once stream 1 is done with it.
  CHECK(cudaStreamWaitEvent(s[0], done[1], 0));
  add_from<<<(chunk + 255) / 256, 256, 0, s[0]>>>(d, d + chunk, chunk);
  for (int k = 0; k < streams; ++k)
    CHECK(cudaMemcpyAsync(host + k * chunk, d + k * chunk, chunk * sizeof(float), cudaMemcpyDeviceToHost, s[k]));
  CHECK(cudaEventRecord(stop));
  for (int k = 0; k < streams; ++k) CHECK(cudaStreamSynchronize(s[k]));
  CHECK(cudaEventSynchronize(stop));
  float ms = -1.0f;
  CHECK(cudaEventElapsedTime(&ms, start, stop));
  const bool ready = cudaEventQuery(stop) == cudaSuccess && cudaStreamQuery(s[2]) == cudaSuccess;
  int wrong = 0;
  for (int i = 0; i < n; ++i) {
    const int k = i / chunk;
    float expect = 2.0f * float(i % 100) + float(k);
    if (k == 0) expect += 2.0f * float((i + chunk) % 100) + 1.0f;
    wrong += host[i] != expect;
  }
  for (int k = 0; k < streams; ++k) {
    CHECK(cudaStreamDestroy(s[k]));
    CHECK(cudaEventDestroy(done[k]));
  }
  // An event made without timing cannot time.
  const bool untimed = cudaEventElapsedTime(&ms, start, done[0]) != cudaSuccess;
  cudaGetLastError();
  CHECK(cudaEventDestroy(start));
  CHECK(cudaEventDestroy(stop));
  CHECK(cudaFree(d));
  CHECK(cudaFreeHost(host));
  if (wrong) printf("%d elements wrong\n", wrong);
  return report(wrong == 0 && ms >= 0.0f && ready && untimed, "the streams' results or the events");
}
