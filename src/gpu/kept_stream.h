// A stream that a routine keeps from one call to the next. A device reset
// destroys every stream, so a kept handle may name a stream that no longer
// exists; launches on it would be refused. keep_stream asks the runtime and
// creates the stream again when needed.
#pragma once

#include "gpu/gpu.h"

// Whether the runtime still knows the stream (the default stream always).
inline bool stream_exists(cudaStream_t stream) {
  if (stream == 0) return true;
#if defined(GPUHYDRO_BACKEND_CUDA)
  const cudaError_t state = cudaStreamQuery(stream);
  if (state == cudaSuccess || state == cudaErrorNotReady) return true;
  cudaGetLastError();  // the failed query is not an error of the caller's work
  return false;
#else
  return hostrt::stream_is_valid(stream);
#endif
}

// Makes *stream a live stream: created when unset or gone. One that cannot be
// created is left 0, the default stream, and is tried again on the next call.
inline void keep_stream(cudaStream_t* stream) {
  if (*stream != 0 && stream_exists(*stream)) return;
  if (cudaStreamCreate(stream) != cudaSuccess) *stream = 0;
}
