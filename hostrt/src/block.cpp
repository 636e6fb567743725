#include "block.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fiber.h"

thread_local uint3 threadIdx;
thread_local uint3 blockIdx;
thread_local uint3 blockDim;
thread_local uint3 gridDim;

namespace hostrt::detail {

namespace {

constexpr unsigned int max_threads = 1024;
constexpr unsigned int warp_size = 32;

enum class Wait : unsigned char { none, block, warp, done };

struct Thread {
  Fiber fiber;
  bool started;  // its fiber exists and waits in finish_current for work
  uint3 index;
  Wait wait;
  unsigned int generation;  // of the barrier it waits at
  unsigned int next, prev;  // ring of the threads that have not finished
};

struct Warp {
  unsigned int arrived, finished, generation, size;
};

// State of the block running on this worker. A barrier is released when
// every thread that has not finished has arrived; its generation then moves
// on, which makes its waiters runnable again.
struct Block {
  const KernelCall* call;
  unsigned int count;
  uint3 shape;  // the block shape thread[].index was computed for
  unsigned int current;
  unsigned int alive;
  bool fibers;  // thread 0 reached a barrier: all threads run as fibers
  bool plain;   // thread 0 finished without one: the rest run as a loop
  unsigned int arrived, generation;
  Warp warps[max_threads / warp_size];
  Thread thread[max_threads];
};

thread_local Block block;
// The worker's fiber stacks, kept for the life of the worker thread.
thread_local std::unique_ptr<StackPool> stacks;

[[noreturn]] void divergence(const char* what) {
  fprintf(stderr, "hostrt: %s in block (%u,%u,%u) of a launch with %u threads per block\n", what, blockIdx.x,
          blockIdx.y, blockIdx.z, block.count);
  abort();
}

__attribute__((always_inline)) inline bool runnable(const Thread& t, unsigned int id) {
  switch (t.wait) {
    case Wait::none:
      return true;
    case Wait::block:
      return t.generation != block.generation;
    case Wait::warp:
      return t.generation != block.warps[id / warp_size].generation;
    case Wait::done:
      return false;
  }
  return false;
}

// Passes control from the current thread to the next runnable one in ring
// order, starting at `candidate`.
__attribute__((always_inline)) inline void pass_on(unsigned int candidate) {
  const unsigned int from = block.current;
  for (unsigned int k = 0; k < block.alive; ++k, candidate = block.thread[candidate].next) {
    Thread& to = block.thread[candidate];
    if (!runnable(to, candidate)) continue;
    to.wait = Wait::none;
    if (candidate == from) return;
    block.current = candidate;
    threadIdx = to.index;
    switch_fiber(block.thread[from].fiber, to.fiber);
    return;
  }
  if (block.alive == 0) {
    // The last thread is done: back to thread 0's context on the worker stack.
    if (from != 0) {
      block.current = 0;
      switch_fiber(block.thread[from].fiber, block.thread[0].fiber);
    }
    return;
  }
  divergence("barrier deadlock (threads wait at barriers that others never reach)");
}

__attribute__((always_inline)) inline void finish_current() {
  const unsigned int id = block.current;
  Thread& t = block.thread[id];
  t.wait = Wait::done;
  block.thread[t.prev].next = t.next;
  block.thread[t.next].prev = t.prev;
  --block.alive;
  // A finished thread no longer holds back the barriers of its block or warp.
  if (block.arrived != 0 && block.arrived == block.alive) {
    block.arrived = 0;
    ++block.generation;
  }
  Warp& w = block.warps[id / warp_size];
  ++w.finished;
  if (w.arrived != 0 && w.arrived + w.finished == w.size) {
    w.arrived = 0;
    ++w.generation;
  }
  pass_on(t.next);
}

// A fiber serves thread `id` of every block with barriers that this worker
// runs: it parks in finish_current and resumes there for the next block.
void fiber_main(Transfer transfer) {
  fiber_started(transfer);
  for (;;) {
    // threadIdx was set when control passed to this fiber.
    block.call->thread(block.call->args);
    finish_current();
  }
}

// Thread coordinates, computed once per block shape.
void index_threads() {
  const uint3 d = blockDim;
  if (block.shape.x == d.x && block.shape.y == d.y && block.shape.z == d.z) return;
  block.shape = d;
  unsigned int id = 0;
  for (unsigned int z = 0; z < d.z; ++z)
    for (unsigned int y = 0; y < d.y; ++y)
      for (unsigned int x = 0; x < d.x; ++x) block.thread[id++].index = uint3{x, y, z};
}

// Thread 0 reached its first barrier on the worker stack: every other thread
// runs on a fiber of its own, from the beginning of the kernel.
void start_fibers() {
  if (!stacks) stacks = std::make_unique<StackPool>();
  index_threads();
  block.fibers = true;
  for (unsigned int id = 0; id < block.count; ++id) {
    Thread& t = block.thread[id];
    t.wait = Wait::none;
    t.generation = 0;
    t.next = id + 1 == block.count ? 0 : id + 1;
    t.prev = id == 0 ? block.count - 1 : id - 1;
    if (id != 0 && !t.started) {
      stacks->start(t.fiber, id - 1, fiber_main);
      t.started = true;
    }
  }
}

__attribute__((always_inline)) inline void arrive(Wait kind) {
  if (!block.fibers) {
    if (block.plain) divergence("barrier reached by a thread although thread 0 of its block finished without one");
    start_fibers();
  }
  const unsigned int id = block.current;
  Thread& t = block.thread[id];
  t.wait = kind;
  if (kind == Wait::block) {
    t.generation = block.generation;
    if (++block.arrived == block.alive) {
      block.arrived = 0;
      ++block.generation;
    }
  } else {
    Warp& w = block.warps[id / warp_size];
    t.generation = w.generation;
    if (++w.arrived + w.finished == w.size) {
      w.arrived = 0;
      ++w.generation;
    }
  }
  pass_on(t.next);
}

}  // namespace

void run_block(const KernelCall& call, unsigned int thread_count) {
  block.call = &call;
  block.count = thread_count;
  block.current = 0;
  block.alive = thread_count;
  block.fibers = false;
  block.plain = false;
  block.arrived = 0;
  block.generation = 0;
  for (unsigned int w = 0; w * warp_size < thread_count; ++w) {
    const unsigned int rest = thread_count - w * warp_size;
    block.warps[w] = Warp{0, 0, 0, rest < warp_size ? rest : warp_size};
  }
  call.threads(call.args, 0, 1);
  if (block.fibers) {
    finish_current();
  } else {
    block.plain = true;
    call.threads(call.args, 1, thread_count);
  }
}

}  // namespace hostrt::detail

void __syncthreads() {
  // Shared memory written before the barrier is visible after it.
  __asm__ __volatile__("" ::: "memory");
  hostrt::detail::arrive(hostrt::detail::Wait::block);
  __asm__ __volatile__("" ::: "memory");
}

void __syncwarp(unsigned int) {
  __asm__ __volatile__("" ::: "memory");
  hostrt::detail::arrive(hostrt::detail::Wait::warp);
  __asm__ __volatile__("" ::: "memory");
}
