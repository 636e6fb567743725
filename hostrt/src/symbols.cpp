/*
 * Copies bytes between a symbol and other memory in either direction, checking direction and range
 * first, then copying directly or handing over to copy_in_order.
 */
#include "hostrt/symbols.h"

#include <cstring>

#include "hostrt/errors.h"
#include "pending.h"
#include "registry.h"

namespace hostrt {

cudaError_t copy_symbol(void* symbol, size_t symbol_bytes, void* dst, const void* src, size_t count, size_t offset,
                        cudaMemcpyKind kind, bool to_symbol, bool async) {
  // A synchronous copy waits for the work issued before it.
  if (const cudaError_t fault = async ? sticky_fault() : detail::finish_pending()) return fault;
  const bool direction_ok =
      to_symbol ? (kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice || kind == cudaMemcpyDefault)
                : (kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice || kind == cudaMemcpyDefault);
  if (!direction_ok) return fail(cudaErrorInvalidMemcpyDirection);
  // The bytes must stay inside the symbol.
  if (offset > symbol_bytes || count > symbol_bytes - offset) return fail(cudaErrorInvalidValue);
  // Comes before the null test, so an empty copy may pass a null pointer, but after the range
  // test: with a 16-byte symbol, offset 16 succeeds and offset 17 fails.
  if (count == 0) return cudaSuccess;
  if ((to_symbol ? src : dst) == nullptr) return fail(cudaErrorInvalidValue);
  char* place = static_cast<char*>(symbol) + offset;
  // The place in the symbol is passed again as the last argument, whichever side of the copy it is
  // on.
  if (async) return detail::copy_in_order(to_symbol ? place : dst, to_symbol ? src : place, count, place);
  if (to_symbol)
    std::memcpy(place, src, count);
  else
    std::memcpy(dst, place, count);
  return cudaSuccess;
}

}  // namespace hostrt
