#include "fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(HOSTRT_ASAN_FIBERS)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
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

#if defined(__x86_64__) && !defined(HOSTRT_ASAN_FIBERS)
// jump_fcontext returns with an indirect jump, not a return. Entered by a
// call, it would leave one stale entry on the processor's return-address
// stack, and every return after the switch would then be mispredicted. So it
// is entered the way it leaves: the resume address is pushed and jumped to.
inline Transfer jump(Context to, void* data) {
  register void* rdi asm("rdi") = to;
  register void* rsi asm("rsi") = data;
  register void* rax asm("rax");
  register void* rdx asm("rdx");
  asm volatile(
      "lea -128(%%rsp), %%rsp\n\t"  // step over the red zone
      "lea 1f(%%rip), %%rcx\n\t"
      "push %%rcx\n\t"
      "jmp jump_fcontext@PLT\n"
      "1:\n\t"
      "lea 128(%%rsp), %%rsp\n\t"
      : "=a"(rax), "=d"(rdx), "+D"(rdi), "+S"(rsi)
      :
      : "rcx", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
        "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "st", "st(1)", "st(2)",
        "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  return Transfer{rax, rdx};
}
#else
inline Transfer jump(Context to, void* data) { return boost::context::detail::jump_fcontext(to, data); }
#endif

void switch_fiber(Fiber& from, Fiber& to) {
#if defined(HOSTRT_ASAN_FIBERS)
  __sanitizer_start_switch_fiber(&from.fake_stack, to.stack_bottom, to.stack_size);
#endif
  arrived(jump(to.context, &from), from);
}

void fiber_started(Transfer transfer) {
  Fiber fresh{};
  arrived(transfer, fresh);
}

}  // namespace hostrt::detail
