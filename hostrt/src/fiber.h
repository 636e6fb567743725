// Fibers of one worker thread: pooled stacks with a guard region below each,
// and direct switches between execution contexts (Boost.Context).
#pragma once

#include <boost/context/detail/fcontext.hpp>
#include <cstddef>
#include <vector>

#if defined(HOSTRT_ASAN_FIBERS)
#include <sanitizer/common_interface_defs.h>
#endif

namespace hostrt::detail {

using Context = boost::context::detail::fcontext_t;
using Transfer = boost::context::detail::transfer_t;

// One execution context: a fiber, or the worker's own stack.
// Trivial, so that per-worker tables of fibers need no dynamic initialisation.
struct Fiber {
  Context context;
  // Stack bounds and the sanitizer's fake-stack handle for the switch.
  const void* stack_bottom;
  size_t stack_size;
  void* fake_stack;
};

// Stacks reused across blocks and launches; stack i is mapped on first use.
// Every stack has the same size in every build, with an inaccessible guard
// region as large as the stack below it.
class StackPool {
 public:
  static constexpr size_t stack_bytes = 1024 * 1024;

  StackPool() = default;
  StackPool(const StackPool&) = delete;
  StackPool& operator=(const StackPool&) = delete;
  ~StackPool();

  // Prepares `fiber` to start in `entry` on stack i.
  void start(Fiber& fiber, size_t i, void (*entry)(Transfer));

  // True if `address` lies in one of the stacks or its guard region.
  bool holds(const void* address) const;
  // True if `address` lies in the guard region of one of the stacks.
  bool in_guard(const void* address) const;

 private:
  std::vector<char*> stacks_;
};

// Makes a fault in the guard region below the calling thread's own stack, or
// below a stack of `pool`, call on_overrun(size of the stack) on an
// alternate signal stack instead of ending the process with a bare fault.
// on_overrun must not return. Once per thread; `pool` may come later.
void guard_stacks(void (*on_overrun)(size_t stack_bytes));
void guard_pool(const StackPool* pool);

// The switches are inline: a barrier and a finished thread then suspend in
// as few frames as possible, and few returns follow a resumption, each of
// them predicted from the suspending fiber's identical call chain.

// Records the context we came from in the Fiber it passed along.
inline void arrived(Transfer transfer, Fiber& self) {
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
      : "rcx", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
        "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "st", "st(1)", "st(2)", "st(3)", "st(4)",
        "st(5)", "st(6)", "st(7)");
  return Transfer{rax, rdx};
}
#else
inline Transfer jump(Context to, void* data) { return boost::context::detail::jump_fcontext(to, data); }
#endif

// Switches from `from` to `to`. Returns when some context switches back to
// `from`.
__attribute__((always_inline)) inline void switch_fiber(Fiber& from, Fiber& to) {
#if defined(HOSTRT_ASAN_FIBERS)
  __sanitizer_start_switch_fiber(&from.fake_stack, to.stack_bottom, to.stack_size);
#endif
  arrived(jump(to.context, &from), from);
}

// First thing a newly started fiber does with the transfer it received.
inline void fiber_started(Transfer transfer) {
  Fiber fresh{};
  arrived(transfer, fresh);
}

}  // namespace hostrt::detail
