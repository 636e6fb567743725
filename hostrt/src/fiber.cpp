#include "fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(HOSTRT_ASAN_FIBERS)
#include <sanitizer/common_interface_defs.h>
#endif

namespace hostrt::detail {

namespace {

#if defined(HOSTRT_ASAN_FIBERS)
constexpr size_t stack_bytes = 512 * 1024;
#else
constexpr size_t stack_bytes = 64 * 1024;
#endif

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

// Records the context we came from in the Fiber it passed along.
void arrived(Transfer transfer, Fiber& self) {
  Fiber& previous = *static_cast<Fiber*>(transfer.data);
  previous.context = transfer.fctx;
#if defined(HOSTRT_ASAN_FIBERS)
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(self.fake_stack, &bottom, &size);
  previous.stack_bottom = bottom;
  previous.stack_size = size;
#else
  (void)self;
#endif
}

}  // namespace

StackPool::~StackPool() {
  for (char* stack : stacks_) munmap(stack - page_bytes(), page_bytes() + stack_bytes);
}

void StackPool::start(Fiber& fiber, size_t i, void (*entry)(Transfer)) {
  while (stacks_.size() <= i) stacks_.push_back(map_stack());
  char* bottom = stacks_[i];
  fiber.context = boost::context::detail::make_fcontext(bottom + stack_bytes, stack_bytes, entry);
  fiber.stack_bottom = bottom;
  fiber.stack_size = stack_bytes;
  fiber.fake_stack = nullptr;
}

void switch_fiber(Fiber& from, Fiber& to, bool exiting) {
#if defined(HOSTRT_ASAN_FIBERS)
  __sanitizer_start_switch_fiber(exiting ? nullptr : &from.fake_stack, to.stack_bottom, to.stack_size);
#else
  (void)exiting;
#endif
  const Transfer back = boost::context::detail::jump_fcontext(to.context, &from);
  arrived(back, from);
}

void fiber_started(Transfer transfer) {
  Fiber fresh{};
  arrived(transfer, fresh);
}

}  // namespace hostrt::detail
