// __constant__ symbols are plain globals here; the copies check that the
// bytes stay inside the symbol. The asynchronous ones are queued under the
// strict runtime, as cudaMemcpyAsync is.
#pragma once

#include <cstddef>

#include "errors.h"
#include "streams.h"
#include "types.h"

namespace hostrt {
// Serves both directions: to_symbol says which end the symbol is, and the wrappers below pass null
// for that end's pointer. symbol_bytes is the limit for offset and count.
cudaError_t copy_symbol(void* symbol, size_t symbol_bytes, void* dst, const void* src, size_t count, size_t offset,
                        cudaMemcpyKind kind, bool to_symbol, bool async = false);
}  // namespace hostrt

// Taking the symbol by reference keeps an array's type, so sizeof(T) covers the whole array: for
// float[8] it is 32, and 16 bytes at offset 16 just fit.
template <typename T>
inline cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, size_t count, size_t offset = 0,
                                      cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
  // The cast removes the const that the reference parameter added; writing is defined only if the
  // symbol itself was not declared const.
  return hostrt::copy_symbol(const_cast<T*>(&symbol), sizeof(T), nullptr, src, count, offset, kind, true);
}

template <typename T>
inline cudaError_t cudaMemcpyFromSymbol(void* dst, const T& symbol, size_t count, size_t offset = 0,
                                        cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
  return hostrt::copy_symbol(const_cast<T*>(&symbol), sizeof(T), dst, nullptr, count, offset, kind, false);
}

template <typename T>
inline cudaError_t cudaMemcpyToSymbolAsync(const T& symbol, const void* src, size_t count, size_t offset = 0,
                                           cudaMemcpyKind kind = cudaMemcpyHostToDevice,
                                           cudaStream_t stream = nullptr) {
  // copy_symbol takes no stream, so the handle is checked here, before anything is copied or
  // queued; the default null stream passes.
  if (!hostrt::stream_is_valid(stream)) return hostrt::fail(cudaErrorInvalidResourceHandle);
  return hostrt::copy_symbol(const_cast<T*>(&symbol), sizeof(T), nullptr, src, count, offset, kind, true, true);
}

template <typename T>
inline cudaError_t cudaMemcpyFromSymbolAsync(void* dst, const T& symbol, size_t count, size_t offset = 0,
                                             cudaMemcpyKind kind = cudaMemcpyDeviceToHost,
                                             cudaStream_t stream = nullptr) {
  if (!hostrt::stream_is_valid(stream)) return hostrt::fail(cudaErrorInvalidResourceHandle);
  // When queued, dst is filled only once the queue runs, so it must stay allocated until then.
  return hostrt::copy_symbol(const_cast<T*>(&symbol), sizeof(T), dst, nullptr, count, offset, kind, false, true);
}
