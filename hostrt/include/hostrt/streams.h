// Device, stream and event operations. Every launch runs to completion before
// it returns, which is one valid schedule of the stream-ordering rules, so
// waits return at once, queries find all work done and an event marks the
// moment it was recorded. The strict runtime (HOSTRT_STRICT=1) queues
// launches, asynchronous copies and memsets and event records instead, in
// issue order, and runs them at the next sync, query, synchronous copy or
// memset, free or reset.
#pragma once

#include "types.h"

// Both report CUDART_VERSION.
cudaError_t cudaRuntimeGetVersion(int* version);
cudaError_t cudaDriverGetVersion(int* version);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDeviceCount(int* count);
// Scheduling flags (at most one of them) and cudaDeviceMapHost; mapped host
// memory works whether or not it is asked for, so cudaGetDeviceFlags always
// reports cudaDeviceMapHost.
cudaError_t cudaSetDeviceFlags(unsigned int flags);
cudaError_t cudaGetDeviceFlags(unsigned int* flags);
// The emulated device: compute capability 7.5, 40 multiprocessors (smid()
// takes block numbers modulo that), 48 KiB of shared memory per block (64 KiB
// opted in), warps of 32, and the host's physical memory as its memory.
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* properties, int device);
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attribute, int device);
cudaError_t cudaDeviceReset();
cudaError_t cudaDeviceSynchronize();
cudaError_t cudaThreadSynchronize();

cudaError_t cudaStreamCreate(cudaStream_t* stream);
// cudaStreamDefault or cudaStreamNonBlocking.
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags);
cudaError_t cudaStreamDestroy(cudaStream_t stream);
cudaError_t cudaStreamSynchronize(cudaStream_t stream);
cudaError_t cudaStreamQuery(cudaStream_t stream);
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags = 0);

cudaError_t cudaEventCreate(cudaEvent_t* event);
// cudaEventBlockingSync, cudaEventDisableTiming (such an event cannot time)
// and cudaEventInterprocess (with cudaEventDisableTiming only).
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream = nullptr);
cudaError_t cudaEventQuery(cudaEvent_t event);
cudaError_t cudaEventSynchronize(cudaEvent_t event);
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t stop);
cudaError_t cudaEventDestroy(cudaEvent_t event);

namespace hostrt {
// Runs the strict runtime's queued work (nothing otherwise): host code that
// reads or writes device memory itself, as the native twins do, calls it first.
void run_pending_work();

// A stream handle that is 0 or was created and not yet destroyed or reset.
bool stream_is_valid(cudaStream_t stream);
}  // namespace hostrt
