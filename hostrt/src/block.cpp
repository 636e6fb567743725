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
  ThreadRange threads;
  const void* args;
  unsigned int count;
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

bool runnable(const Thread& t, unsigned int id) {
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
// order, starting at `candidate`; `exiting` when the current thread is done.
void pass_on(unsigned int candidate, bool exiting) {
  const unsigned int from = block.current;
  for (unsigned int k = 0; k < block.alive; ++k, candidate = block.thread[candidate].next) {
    Thread& to = block.thread[candidate];
    if (!runnable(to, candidate)) continue;
    to.wait = Wait::none;
    if (candidate == from) return;
    block.current = candidate;
    threadIdx = to.index;
    // Thread 0 lives on the worker stack, which is resumed at the end.
    switch_fiber(block.thread[from].fiber, to.fiber, exiting && from != 0);
    return;
  }
  if (block.alive == 0) {
    // The last thread is done: back to thread 0's context on the worker stack.
    if (from != 0) {
      block.current = 0;
      switch_fiber(block.thread[from].fiber, block.thread[0].fiber, true);
    }
    return;
  }
  divergence("barrier deadlock (threads wait at barriers that others never reach)");
}

void finish_current() {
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
  pass_on(t.next, true);
}

void fiber_entry(Transfer transfer) {
  fiber_started(transfer);
  const unsigned int id = block.current;
  block.threads(block.args, id, id + 1);
  finish_current();
  __builtin_unreachable();
}

uint3 coordinates(unsigned int id) {
  const uint3 d = blockDim;
  return uint3{id % d.x, id / d.x % d.y, id / (d.x * d.y)};
}

// Thread 0 reached its first barrier on the worker stack: every other thread
// gets a fiber that starts at the beginning of the kernel.
void start_fibers() {
  if (!stacks) stacks = std::make_unique<StackPool>();
  block.fibers = true;
  for (unsigned int id = 0; id < block.count; ++id) {
    Thread& t = block.thread[id];
    t.index = coordinates(id);
    t.wait = Wait::none;
    t.generation = 0;
    t.next = id + 1 == block.count ? 0 : id + 1;
    t.prev = id == 0 ? block.count - 1 : id - 1;
    if (id != 0) stacks->start(t.fiber, id - 1, fiber_entry);
  }
}

void arrive(Wait kind) {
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
  pass_on(t.next, false);
}

}  // namespace

void run_block(ThreadRange threads, const void* args, unsigned int thread_count) {
  block.threads = threads;
  block.args = args;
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
  threads(args, 0, 1);
  if (block.fibers) {
    finish_current();
  } else {
    block.plain = true;
    threads(args, 1, thread_count);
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
