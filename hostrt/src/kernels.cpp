#include "kernels.h"

#include <map>
#include <mutex>

#include "hostrt/errors.h"
#include "limits.h"

namespace hostrt {

namespace {
// Guards the table only. The cap is read and written after the lock is released, which is why it
// is atomic.
std::mutex lock;
// Never destroyed: a kernel may be launched while the program ends.
std::map<const void*, KernelInfo*>& kernels() {
  static auto* table = new std::map<const void*, KernelInfo*>;
  return *table;
}
}  // namespace

KernelInfo& kernel_info(const void* kernel, unsigned int max_threads) {
  std::lock_guard<std::mutex> guard(lock);
  KernelInfo*& info = kernels()[kernel];
  if (info == nullptr) {
    const size_t static_shared = detail::static_shared_bytes(kernel);
    const size_t room =
        static_shared < detail::shared_bytes_per_block ? detail::shared_bytes_per_block - static_shared : 0;
    info = new KernelInfo{static_shared, room, detail::max_threads_per_block};
  }
  // Named through a pointer of its own type, a bounded kernel's record
  // learns its bound (a pointer cast to void* does not carry it).
  if (max_threads != 0) info->max_threads = max_threads;
  return *info;
}

namespace detail {

std::string_view kernel_label(const KernelCall& call) {
  // g++ writes "const char* hostrt::kernel_name() [with auto Kernel = k]".
  const std::string_view pretty = call.name();
  const std::string_view mark = "Kernel = ";
  const size_t begin = pretty.find(mark);
  // An empty name has no mark, so back() is not reached on it.
  if (begin == std::string_view::npos || pretty.back() != ']') return pretty;
  // For "[with auto Kernel = k]", begin is 11 and the mark 9 long: from 20, 22 - 1 - 11 - 9 = 1
  // character, "k".
  return pretty.substr(begin + mark.size(), pretty.size() - 1 - begin - mark.size());
}

}  // namespace detail
}  // namespace hostrt

using hostrt::fail;

cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, const void* kernel) {
  if (attributes == nullptr || kernel == nullptr) return fail(cudaErrorInvalidValue);
  const hostrt::KernelInfo& info = hostrt::kernel_info(kernel);
  *attributes = cudaFuncAttributes{};
  attributes->sharedSizeBytes = info.static_shared;
  attributes->maxThreadsPerBlock = static_cast<int>(info.max_threads.load());
  attributes->maxDynamicSharedSizeBytes = static_cast<int>(info.max_dynamic_shared.load());
  attributes->ptxVersion = attributes->binaryVersion =
      10 * hostrt::detail::compute_major + hostrt::detail::compute_minor;
  return cudaSuccess;
}

cudaError_t cudaFuncSetAttribute(const void* kernel, cudaFuncAttribute attribute, int value) {
  if (kernel == nullptr) return fail(cudaErrorInvalidDeviceFunction);
  hostrt::KernelInfo& info = hostrt::kernel_info(kernel);
  switch (attribute) {
    case cudaFuncAttributeMaxDynamicSharedMemorySize:
      // Negative values go first, as the cast would make them huge. The bound also keeps a request
      // within each worker's dynamic buffer, which has the opt-in size.
      if (value < 0 || info.static_shared + static_cast<size_t>(value) > hostrt::detail::shared_bytes_per_block_optin)
        return fail(cudaErrorInvalidValue);
      info.max_dynamic_shared = static_cast<size_t>(value);
      return cudaSuccess;
    case cudaFuncAttributePreferredSharedMemoryCarveout:
      // A hint only; -1 is "no preference".
      return value >= -1 && value <= 100 ? cudaSuccess : fail(cudaErrorInvalidValue);
  }
  return fail(cudaErrorInvalidValue);
}
