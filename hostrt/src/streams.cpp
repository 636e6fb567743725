/*
 * Hands out stream and event handles and checks those that come back against two sets of live
 * pointers under one lock. Creation inserts a handle; destruction erases and frees it, so a stale
 * one is refused without being dereferenced. A stream holds no work of its own: under the strict
 * runtime pending work sits in one shared queue, and synchronising on a stream or event runs that
 * queue whole. Event records pass through it too, so an event's time can be read only after the
 * queue has run.
 */
#include "hostrt/streams.h"

#include <chrono>
#include <mutex>
#include <set>

#include "hostrt/errors.h"
#include "pending.h"
#include "registry.h"

// Empty, as only the address counts: it is the handle looked up in the set.
struct hostrt_stream {};

struct hostrt_event {
  bool timing;
  bool recorded;
  std::chrono::steady_clock::time_point when;
};

namespace hostrt::detail {

namespace {
// Guards both sets. It is not recursive, so code holding it must not call valid or
// stream_is_valid, which take it themselves.
std::mutex lock;
// Never destroyed, so that handles stay checkable while the program ends.
std::set<hostrt_stream*>& streams() {
  static auto* set = new std::set<hostrt_stream*>;
  return *set;
}
std::set<hostrt_event*>& events() {
  static auto* set = new std::set<hostrt_event*>;
  return *set;
}

// A null event is never inserted, so it fails here without a test of its own.
bool valid(hostrt_event* event) {
  std::lock_guard<std::mutex> guard(lock);
  return events().count(event) != 0;
}
}  // namespace

void release_streams() {
  std::lock_guard<std::mutex> guard(lock);
  for (hostrt_stream* s : streams()) delete s;
  for (hostrt_event* e : events()) delete e;
  // Emptying the sets makes the handles just freed fail later checks and keeps a second release
  // from deleting them again.
  streams().clear();
  events().clear();
}

}  // namespace hostrt::detail

namespace hostrt {
bool stream_is_valid(cudaStream_t stream) {
  // Null stands for the default stream, which exists without being created.
  if (stream == nullptr) return true;
  std::lock_guard<std::mutex> guard(detail::lock);
  return detail::streams().count(stream) != 0;
}
}  // namespace hostrt

using hostrt::fail;

cudaError_t cudaStreamCreate(cudaStream_t* stream) { return cudaStreamCreateWithFlags(stream, cudaStreamDefault); }

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  if (stream == nullptr || (flags & ~cudaStreamNonBlocking) != 0) return fail(cudaErrorInvalidValue);
  *stream = new hostrt_stream;
  std::lock_guard<std::mutex> guard(hostrt::detail::lock);
  hostrt::detail::streams().insert(*stream);
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  std::lock_guard<std::mutex> guard(hostrt::detail::lock);
  // The default stream passes stream_is_valid but cannot be destroyed. Erasing before the delete
  // makes a second destroy of the same handle an error, not a double free.
  if (stream == nullptr || hostrt::detail::streams().erase(stream) == 0) return fail(cudaErrorInvalidResourceHandle);
  delete stream;
  return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  if (const cudaError_t fault = hostrt::detail::finish_pending()) return fault;
  return hostrt::stream_is_valid(stream) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
}

// All work issued to the stream has finished by the time this is asked.
cudaError_t cudaStreamQuery(cudaStream_t stream) { return cudaStreamSynchronize(stream); }

// Checks its arguments and does nothing more: work runs in issue order across all streams, so a
// record issued earlier already comes before whatever follows this call.
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  if (flags != 0) return fail(cudaErrorInvalidValue);
  if (!hostrt::stream_is_valid(stream) || !hostrt::detail::valid(event)) return fail(cudaErrorInvalidResourceHandle);
  return cudaSuccess;
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  const unsigned int known = cudaEventBlockingSync | cudaEventDisableTiming | cudaEventInterprocess;
  if (event == nullptr || (flags & ~known) != 0) return fail(cudaErrorInvalidValue);
  // An interprocess event is accepted only with timing disabled.
  if ((flags & cudaEventInterprocess) && !(flags & cudaEventDisableTiming)) return fail(cudaErrorInvalidValue);
  *event = new hostrt_event{(flags & cudaEventDisableTiming) == 0, false, {}};
  std::lock_guard<std::mutex> guard(hostrt::detail::lock);
  hostrt::detail::events().insert(*event);
  return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  if (!hostrt::detail::valid(event) || !hostrt::stream_is_valid(stream)) return fail(cudaErrorInvalidResourceHandle);
  // All work issued before it has finished: the event happens now, or when
  // the strict runtime's queue reaches it.
  hostrt::detail::issue([event] {
    // Under the strict runtime this runs later through the captured raw pointer, so the event must
    // outlive its queued record. Recording again overwrites the earlier time.
    event->when = std::chrono::steady_clock::now();
    event->recorded = true;
  });
  return cudaSuccess;
}

// A recorded event has happened; one never recorded counts as complete.
cudaError_t cudaEventQuery(cudaEvent_t event) { return cudaEventSynchronize(event); }

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  if (const cudaError_t fault = hostrt::detail::finish_pending()) return fault;
  return hostrt::detail::valid(event) ? cudaSuccess : fail(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t stop) {
  if (const cudaError_t fault = hostrt::detail::finish_pending()) return fault;
  if (ms == nullptr) return fail(cudaErrorInvalidValue);
  // Validity is tested first because the fields may be read only through live handles. Both events
  // must have been recorded and created with timing; a stop recorded before its start gives a
  // negative time.
  if (!hostrt::detail::valid(start) || !hostrt::detail::valid(stop) || !start->recorded || !stop->recorded ||
      !start->timing || !stop->timing)
    return fail(cudaErrorInvalidResourceHandle);
  *ms = std::chrono::duration<float, std::milli>(stop->when - start->when).count();
  return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  // A queued record of the event happens before it goes.
  if (const cudaError_t fault = hostrt::detail::finish_pending()) return fault;
  // Taken only after the queue has run, so queued work never executes under this lock. If the
  // queue reports a fault, the event stays registered.
  std::lock_guard<std::mutex> guard(hostrt::detail::lock);
  if (hostrt::detail::events().erase(event) == 0) return fail(cudaErrorInvalidResourceHandle);
  delete event;
  return cudaSuccess;
}
