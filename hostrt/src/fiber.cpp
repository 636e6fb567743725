#include "fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(HOSTRT_ASAN_FIBERS)
#include <sanitizer/asan_interface.h>
#endif

namespace hostrt::detail {

namespace {

#if defined(HOSTRT_ASAN_FIBERS)
constexpr size_t stack_bytes = 512 * 1024;
#else
constexpr size_t stack_bytes = 128 * 1024;
#endif

// Stack tops are staggered so that the hot frames of the fibers of a block
// fall into different cache sets instead of competing for the same few.
constexpr size_t colour_step = 13 * 64;
constexpr size_t colour_span = 16 * 1024;

size_t page_bytes() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

char* map_stack() {
  const size_t guard = page_bytes();
  void* p = mmap(nullptr, guard + stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) {
    fprintf(stderr, "hostrt: cannot map a fiber stack\n");
    abort();
  }
  // A stack overflow faults on the guard page instead of corrupting memory.
  mprotect(p, guard, PROT_NONE);
  return static_cast<char*>(p) + guard;
}


}  // namespace

StackPool::~StackPool() {
  for (char* stack : stacks_) munmap(stack - page_bytes(), page_bytes() + stack_bytes);
}

void StackPool::start(Fiber& fiber, size_t i, void (*entry)(Transfer)) {
  while (stacks_.size() <= i) stacks_.push_back(map_stack());
  char* bottom = stacks_[i];
#if defined(HOSTRT_ASAN_FIBERS)
  // Frames of an earlier fiber on this stack left poisoned redzones behind.
  ASAN_UNPOISON_MEMORY_REGION(bottom, stack_bytes);
#endif
  const size_t usable = stack_bytes - i * colour_step % colour_span;
  fiber.context = boost::context::detail::make_fcontext(bottom + usable, usable, entry);
  fiber.stack_bottom = bottom;
  fiber.stack_size = stack_bytes;
  fiber.fake_stack = nullptr;
}




}  // namespace hostrt::detail
