#include "hostrt/streams.h"

#include <chrono>
#include <mutex>
#include <set>

#include "hostrt/device.h"
#include "hostrt/errors.h"
#include "registry.h"

struct hostrt_stream {};

struct hostrt_event {
  bool recorded;
  std::chrono::steady_clock::time_point when;
};

namespace hostrt::detail {

namespace {
std::mutex lock;
std::set<hostrt_stream*> streams;
std::set<hostrt_event*> events;

bool valid(hostrt_event* event) {
  std::lock_guard<std::mutex> guard(lock);
  return events.count(event) != 0;
}
}  // namespace

void release_streams() {
  std::lock_guard<std::mutex> guard(lock);
  for (hostrt_stream* s : streams) delete s;
  for (hostrt_event* e : events) delete e;
  streams.clear();
  events.clear();
}

}  // namespace hostrt::detail

namespace hostrt {
bool stream_is_valid(cudaStream_t stream) {
  if (stream == nullptr) return true;
  std::lock_guard<std::mutex> guard(detail::lock);
  return detail::streams.count(stream) != 0;
}
}  // namespace hostrt

using hostrt::fail;

cudaError_t cudaGetDevice(int* device) {
  if (device == nullptr) return fail(cudaErrorInvalidValue);
  *device = 0;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) { return device == 0 ? cudaSuccess : fail(cudaErrorInvalidDevice); }

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return fail(cudaErrorInvalidValue);
  *count = 1;
  return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attribute, int device) {
  if (value == nullptr || attribute != cudaDevAttrMultiProcessorCount) return fail(cudaErrorInvalidValue);
  if (device != 0) return fail(cudaErrorInvalidDevice);
  *value = static_cast<int>(hostrt::multiprocessor_count);
  return cudaSuccess;
}

cudaError_t cudaDeviceReset() {
  hostrt::detail::release_memory();
  hostrt::detail::release_streams();
  cudaGetLastError();
  return cudaSuccess;
}

// Launches complete before they return, so the device is always idle here.
cudaError_t cudaDeviceSynchronize() { return cudaSuccess; }
cudaError_t cudaThreadSynchronize() { return cudaDeviceSynchronize(); }

cudaError_t cudaStreamCreate(cudaStream_t* stream) {
  if (stream == nullptr) return fail(cudaErrorInvalidValue);
  *stream = new hostrt_stream;
  std::lock_guard<std::mutex> guard(hostrt::detail::lock);
  hostrt::detail::streams.insert(*stream);
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  std::lock_guard<std::mutex> guard(hostrt::detail::lock);
  if (stream == nullptr || hostrt::detail::streams.erase(stream) == 0) return fail(cudaErrorInvalidResourceHandle);
  delete stream;
  return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  return hostrt::stream_is_valid(stream) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaEventCreate(cudaEvent_t* event) {
  if (event == nullptr) return fail(cudaErrorInvalidValue);
  *event = new hostrt_event{false, {}};
  std::lock_guard<std::mutex> guard(hostrt::detail::lock);
  hostrt::detail::events.insert(*event);
  return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  if (!hostrt::detail::valid(event) || !hostrt::stream_is_valid(stream))
    return fail(cudaErrorInvalidResourceHandle);
  // All work issued before this call has finished: the event happens now.
  event->when = std::chrono::steady_clock::now();
  event->recorded = true;
  return cudaSuccess;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  return hostrt::detail::valid(event) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t stop) {
  if (ms == nullptr) return fail(cudaErrorInvalidValue);
  if (!hostrt::detail::valid(start) || !hostrt::detail::valid(stop) || !start->recorded || !stop->recorded)
    return fail(cudaErrorInvalidResourceHandle);
  *ms = std::chrono::duration<float, std::milli>(stop->when - start->when).count();
  return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  std::lock_guard<std::mutex> guard(hostrt::detail::lock);
  if (hostrt::detail::events.erase(event) == 0) return fail(cudaErrorInvalidResourceHandle);
  delete event;
  return cudaSuccess;
}
