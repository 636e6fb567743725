/*
 * Keeps the runtime's error state and turns error codes into names and texts. An ordinary error
 * belongs to the host thread that caused it and is cleared by reading it with cudaGetLastError. A
 * sticky fault is shared by the process and takes precedence over it in both query functions.
 */
#include "hostrt/errors.h"

#include <atomic>

namespace {
// Per host thread, as the runtime's last error is.
thread_local cudaError_t last_error = cudaSuccess;
// One per process, as a faulted context is.
std::atomic<cudaError_t> sticky{cudaSuccess};
}  // namespace

namespace hostrt {
cudaError_t fail(cudaError_t error) {
  // Success never overwrites an earlier error, so a failure stays readable after later calls
  // succeed.
  if (error != cudaSuccess) last_error = error;
  return error;
}
void make_sticky(cudaError_t error) { sticky = error; }
// Going through fail also copies a fault into the calling thread's last error; without a fault
// this changes nothing.
cudaError_t sticky_fault() { return fail(sticky.load()); }
}  // namespace hostrt

cudaError_t cudaPeekAtLastError() {
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  return last_error;
}

cudaError_t cudaGetLastError() {
  // Returns before the reset below, so reading a sticky fault does not clear it. The condition
  // relies on cudaSuccess being zero.
  if (const cudaError_t fault = hostrt::sticky_fault()) return fault;
  const cudaError_t error = last_error;
  last_error = cudaSuccess;
  return error;
}

namespace {
struct ErrorText {
  cudaError_t error;
  const char* name;
  const char* text;
};
// A code without a row here still works as an error but gets the generic name and text.
constexpr ErrorText texts[] = {
    {cudaSuccess, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory"},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid configuration argument"},
    {cudaErrorInvalidSymbol, "cudaErrorInvalidSymbol", "invalid device symbol"},
    {cudaErrorInvalidHostPointer, "cudaErrorInvalidHostPointer", "invalid host pointer"},
    {cudaErrorInvalidDevicePointer, "cudaErrorInvalidDevicePointer", "invalid device pointer"},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy"},
    {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction", "invalid device function"},
    {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device ordinal"},
    {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
    {cudaErrorNotReady, "cudaErrorNotReady", "device not ready"},
    {cudaErrorIllegalAddress, "cudaErrorIllegalAddress", "an illegal memory access was encountered"},
    {cudaErrorLaunchOutOfResources, "cudaErrorLaunchOutOfResources", "too many resources requested for launch"},
    {cudaErrorHostMemoryAlreadyRegistered, "cudaErrorHostMemoryAlreadyRegistered",
     "part or all of the requested memory range is already mapped"},
    {cudaErrorHostMemoryNotRegistered, "cudaErrorHostMemoryNotRegistered",
     "pointer does not correspond to a registered memory region"},
};
// Returns null for a code not in the table; both callers check for that.
const ErrorText* find(cudaError_t error) {
  for (const ErrorText& t : texts)
    if (t.error == error) return &t;
  return nullptr;
}
}  // namespace

const char* cudaGetErrorName(cudaError_t error) {
  const ErrorText* t = find(error);
  return t ? t->name : "cudaErrorUnknown";
}

const char* cudaGetErrorString(cudaError_t error) {
  const ErrorText* t = find(error);
  return t ? t->text : "unrecognized error code";
}
