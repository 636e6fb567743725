// Fibers of one worker thread: pooled stacks with a guard page below each,
// and direct switches between execution contexts (Boost.Context).
#pragma once

#include <boost/context/detail/fcontext.hpp>
#include <cstddef>
#include <vector>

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
class StackPool {
 public:
  StackPool() = default;
  StackPool(const StackPool&) = delete;
  StackPool& operator=(const StackPool&) = delete;
  ~StackPool();

  // Prepares `fiber` to start in `entry` on stack i.
  void start(Fiber& fiber, size_t i, void (*entry)(Transfer));

 private:
  std::vector<char*> stacks_;
};

// Switches from `from` to `to`. Returns when some context switches back to
// `from`.
void switch_fiber(Fiber& from, Fiber& to);

// First thing a newly started fiber does with the transfer it received.
void fiber_started(Transfer transfer);

}  // namespace hostrt::detail
