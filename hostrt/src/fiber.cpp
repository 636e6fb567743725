#include "fiber.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(HOSTRT_ASAN_FIBERS)
#include <sanitizer/asan_interface.h>
#endif

namespace hostrt::detail {

namespace {

// A stack and a page: a frame that runs past the bottom of its stack by up to
// a whole stack lands in the guard region, not in a neighbour's stack. The
// extra page keeps the stacks, mapped one after another, off a power-of-two
// spacing, so that their hot frames do not compete for the same cache sets.
constexpr size_t guard_bytes = StackPool::stack_bytes + 4096;
constexpr size_t signal_stack_bytes = 64 * 1024;

// Stack tops are staggered so that the hot frames of the fibers of a block
// fall into different cache sets instead of competing for the same few.
constexpr size_t colour_step = 13 * 64;
constexpr size_t colour_span = 16 * 1024;

// What the fault handler needs of the calling thread: its own stack's low
// end and size, its fiber stacks, and what to call.
struct Watch {
  const char* stack_low;
  size_t stack_size;
  const StackPool* pool;
  void (*on_overrun)(size_t);
};
thread_local Watch watch;

struct sigaction previous_segv, previous_bus;

// The stack pointer of the interrupted context (null where unknown).
const char* stack_pointer(void* context) {
#if defined(__x86_64__)
  return reinterpret_cast<const char*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#else
  (void)context;
  return nullptr;
#endif
}

// A stack pointer beyond the low end of the thread's stack, by up to this
// much, means the stack overflowed, however far the fault lies from it.
constexpr size_t beyond_bytes = size_t(1) << 30;

void on_fault(int signal, siginfo_t* info, void* context) {
  const char* address = static_cast<const char*>(info->si_addr);
  const char* sp = stack_pointer(context);
  if (watch.on_overrun != nullptr) {
    if (watch.pool != nullptr && watch.pool->holds(sp)) {
      // On a fiber: its guard region was hit, or its stack pointer is in it.
      if (watch.pool->in_guard(address) || watch.pool->in_guard(sp)) watch.on_overrun(StackPool::stack_bytes);
    } else {
      const char* low = watch.stack_low;
      if ((address < low && address >= low - guard_bytes) || (sp < low && sp >= low - beyond_bytes))
        watch.on_overrun(watch.stack_size);
    }
  }
  // Not ours: hand the fault to whoever handled it before.
  const struct sigaction& previous = signal == SIGSEGV ? previous_segv : previous_bus;
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    // Restored, the fault recurs on return and takes its default course.
    sigaction(signal, &previous, nullptr);
  }
}

void install_fault_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_segv);
    sigaction(SIGBUS, &action, &previous_bus);
  });
}

// The handler needs a stack of its own: the faulting one is used up. A
// thread that has one (the sanitizer gives every thread one) keeps it.
struct SignalStack {
  void* memory = nullptr;
  void install() {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    memory = malloc(signal_stack_bytes);
    stack_t mine{};
    mine.ss_sp = memory;
    mine.ss_size = signal_stack_bytes;
    if (memory == nullptr || sigaltstack(&mine, nullptr) != 0) {
      free(memory);
      memory = nullptr;
    }
  }
  ~SignalStack() {
    if (memory == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    free(memory);
  }
};
thread_local SignalStack signal_stack;

char* map_stack() {
  void* p = mmap(nullptr, guard_bytes + StackPool::stack_bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    fprintf(stderr, "hostrt: cannot map a fiber stack\n");
    abort();
  }
  mprotect(p, guard_bytes, PROT_NONE);
  return static_cast<char*>(p) + guard_bytes;
}

}  // namespace

void guard_stacks(void (*on_overrun)(size_t stack_bytes)) {
  install_fault_handler();
  signal_stack.install();
  pthread_attr_t attributes;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
  }
  watch.stack_low = static_cast<const char*>(low);
  watch.stack_size = size;
  watch.on_overrun = on_overrun;
}

void guard_pool(const StackPool* pool) { watch.pool = pool; }

StackPool::~StackPool() {
  if (watch.pool == this) watch.pool = nullptr;
  for (char* stack : stacks_) {
#if defined(HOSTRT_ASAN_FIBERS)
    // Frames left on the stack keep their redzones poisoned; memory mapped
    // here later must not inherit them.
    ASAN_UNPOISON_MEMORY_REGION(stack, stack_bytes);
#endif
    munmap(stack - guard_bytes, guard_bytes + stack_bytes);
  }
}

bool StackPool::holds(const void* address) const {
  const char* a = static_cast<const char*>(address);
  for (const char* stack : stacks_)
    if (a >= stack - guard_bytes && a < stack + stack_bytes) return true;
  return false;
}

bool StackPool::in_guard(const void* address) const {
  const char* a = static_cast<const char*>(address);
  for (const char* stack : stacks_)
    if (a >= stack - guard_bytes && a < stack) return true;
  return false;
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
