// A stream that a routine keeps from one call to the next. A device reset
// destroys every stream, and a device may not even be asked about a handle
// it destroyed: every reset goes through reset_device, which forgets the
// kept handles first, and keep_stream creates a forgotten one again. (The
// host runtime also refuses a destroyed stream, so a reset made around
// reset_device is still caught there.)
#pragma once

#include <vector>

#include "gpu/gpu.h"

// The kept handles of the program (header-only: the coupling module's
// objects and the program's units share the one list).
inline std::vector<cudaStream_t*>& kept_streams() {
  static std::vector<cudaStream_t*> streams;
  return streams;
}

// Makes *stream a live stream: created when unset or forgotten. One that
// cannot be created is left 0, the default stream, and is tried again on the
// next call.
inline void keep_stream(cudaStream_t* stream) {
#if !defined(GPUHYDRO_BACKEND_CUDA)
  if (*stream != 0 && !hostrt::stream_is_valid(*stream)) *stream = 0;
#endif
  if (*stream != 0) return;
  if (cudaStreamCreate(stream) != cudaSuccess) {
    *stream = 0;
    return;
  }
  std::vector<cudaStream_t*>& kept = kept_streams();
  for (cudaStream_t* k : kept)
    if (k == stream) return;
  kept.push_back(stream);
}

// Resets the device, its kept streams forgotten first.
inline cudaError_t reset_device() {
  for (cudaStream_t* stream : kept_streams()) *stream = 0;
  return cudaDeviceReset();
}
