// What the runtime knows of each kernel: its name for messages, its static
// shared memory, the dynamic shared memory it may ask for and its launch
// bound.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "hostrt/launch.h"

namespace hostrt {

struct KernelInfo {
  size_t static_shared;
  // Dynamic shared memory a launch may ask for.
  std::atomic<size_t> max_dynamic_shared;
  // Threads a block may have: the launch bound, or the device's limit.
  std::atomic<unsigned int> max_threads;
};

namespace detail {

// "kernel<args>" out of the call's compiler-written name (no allocation).
std::string_view kernel_label(const KernelCall& call);

// Bytes of the __shared__ arrays declared in the body of the function at
// `address`, from the symbol table of the file that holds it.
size_t static_shared_bytes(const void* address);

}  // namespace detail
}  // namespace hostrt
