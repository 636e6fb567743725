#include "block.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fiber.h"
#include "float_mode.h"
#include "kernels.h"

thread_local uint3 threadIdx;
thread_local uint3 blockIdx;
thread_local uint3 blockDim;
thread_local uint3 gridDim;

namespace hostrt::detail {

namespace {

constexpr unsigned int max_threads = 1024;
constexpr unsigned int warp_size = 32;
// The source lane of an exchange that is a vote, not a shuffle.
constexpr unsigned int vote = warp_size;

enum class Wait : unsigned char { none, block, warp, done };

struct Thread {
  Fiber fiber;
  bool started;  // its fiber exists and waits in finish_current for work
  uint3 index;
  Wait wait;
  unsigned int generation;  // of the block barrier it waits at
  unsigned int next, prev;  // ring of the threads that have not finished
};
// One cache line, so that a barrier's walk over the threads stays short.
static_assert(sizeof(Thread) <= 64, "a thread's record fits a cache line");

// A thread at a warp barrier: the lanes it waits for, what it offers to the
// exchange, whose offer it takes (or vote), and what it gets back.
struct Lane {
  unsigned int mask, source;
  unsigned long long offer, result;
};

struct Warp {
  unsigned int waiting;   // lanes at a warp barrier
  unsigned int finished;  // lanes that finished, and lanes the warp lacks
};

// State of the block running on this worker. Threads run as a plain loop
// until one of them reaches a barrier; that thread (home) goes on on the
// worker's stack and every later thread runs on a fiber of its own, while the
// earlier ones have finished. A block barrier is released when every thread
// that has not finished has arrived; its generation then moves on, which
// makes its waiters runnable again. A warp barrier releases the lanes of a
// mask once every lane of the mask has arrived or finished.
struct Block {
  const KernelCall* call;
  unsigned int count;
  uint3 shape;  // the block shape thread[].index was computed for
  unsigned int current;
  unsigned int home;
  // While the home thread's record holds its context on the worker stack,
  // the fiber of that thread parked by an earlier block waits here.
  Fiber parked;
  unsigned int alive;
  unsigned int plain_end;  // end of the plain loop; 0 once fibers run
  bool fibers;
  unsigned int arrived, generation;
  // Predicates of the block barrier being filled, and the tally of the last
  // one released (read by its waiters as they resume).
  unsigned int votes;
  unsigned int released_votes, released_voters;
  Warp warps[max_threads / warp_size];
  Thread thread[max_threads];
  Lane lane[max_threads];
};

thread_local Block block;
// The worker's fiber stacks, kept for the life of the worker thread.
thread_local std::unique_ptr<StackPool> stacks;

__attribute__((always_inline)) inline bool runnable(const Thread& t) {
  switch (t.wait) {
    case Wait::none:
      return true;
    case Wait::block:
      return t.generation != block.generation;
    case Wait::warp:
    case Wait::done:
      return false;
  }
  return false;
}

[[noreturn]] __attribute__((noinline)) void deadlock() {
  const std::string_view name = kernel_label(*block.call);
  unsigned int at_block = 0, at_warp = 0;
  for (unsigned int id = 0; id < block.count; ++id) {
    at_block += block.thread[id].wait == Wait::block;
    at_warp += block.thread[id].wait == Wait::warp;
  }
  fprintf(stderr,
          "hostrt: barrier deadlock in block (%u,%u,%u) of kernel %.*s: of its %u threads, %u wait at "
          "__syncthreads and %u at a warp barrier, for threads that never reach them\n",
          blockIdx.x, blockIdx.y, blockIdx.z, static_cast<int>(name.size()), name.data(), block.count, at_block,
          at_warp);
  abort();
}

// Passes control from the current thread to the next runnable one in ring
// order, starting at `candidate`.
__attribute__((always_inline)) inline void pass_on(unsigned int candidate) {
  const unsigned int from = block.current;
  for (unsigned int k = 0; k < block.alive; ++k, candidate = block.thread[candidate].next) {
    Thread& to = block.thread[candidate];
    if (!runnable(to)) continue;
    to.wait = Wait::none;
    if (candidate == from) return;
    block.current = candidate;
    threadIdx = to.index;
    switch_fiber(block.thread[from].fiber, to.fiber);
    return;
  }
  if (block.alive == 0) {
    // The last thread is done: back to the home thread's context on the
    // worker stack.
    if (from != block.home) {
      block.current = block.home;
      switch_fiber(block.thread[from].fiber, block.thread[block.home].fiber);
    }
    return;
  }
  deadlock();
}

__attribute__((always_inline)) inline void release_block_barrier() {
  block.released_votes = block.votes;
  block.released_voters = block.arrived;
  block.votes = 0;
  block.arrived = 0;
  ++block.generation;
}

// Releases the lanes of `mask` that wait, completing their exchange.
void release_lanes(unsigned int warp, unsigned int mask) {
  Warp& w = block.warps[warp];
  const unsigned int group = mask & w.waiting;
  Lane* lanes = &block.lane[warp * warp_size];
  unsigned int ballot = 0;
  for (unsigned int rest = group; rest != 0; rest &= rest - 1) {
    const unsigned int l = static_cast<unsigned int>(__builtin_ctz(rest));
    if (lanes[l].offer != 0) ballot |= 1u << l;
  }
  for (unsigned int rest = group; rest != 0; rest &= rest - 1) {
    const unsigned int l = static_cast<unsigned int>(__builtin_ctz(rest));
    lanes[l].result = lanes[l].source == vote ? ballot : lanes[lanes[l].source].offer;
    block.thread[warp * warp_size + l].wait = Wait::none;
  }
  w.waiting &= ~group;
}

// A lane that arrived or finished may complete the masks of waiting lanes.
void release_complete_masks(unsigned int warp) {
  Warp& w = block.warps[warp];
  const Lane* lanes = &block.lane[warp * warp_size];
  unsigned int rest = w.waiting;
  while (rest != 0) {
    const unsigned int l = static_cast<unsigned int>(__builtin_ctz(rest));
    const unsigned int mask = lanes[l].mask;
    if ((mask & ~(w.waiting | w.finished)) == 0) release_lanes(warp, mask);
    rest &= ~(1u << l) & w.waiting;
  }
}

__attribute__((always_inline)) inline void finish_current() {
  const unsigned int id = block.current;
  Thread& t = block.thread[id];
  t.wait = Wait::done;
  block.thread[t.prev].next = t.next;
  block.thread[t.next].prev = t.prev;
  --block.alive;
  // A finished thread no longer holds back the barriers of its block or warp.
  if (block.arrived != 0 && block.arrived == block.alive) release_block_barrier();
  Warp& w = block.warps[id / warp_size];
  w.finished |= 1u << (id % warp_size);
  if (w.waiting != 0) release_complete_masks(id / warp_size);
  pass_on(t.next);
}

// Writes text and numbers into a fixed buffer: no allocation, as suits a
// signal handler.
struct Message {
  char text[512];
  size_t length = 0;
  Message& operator<<(std::string_view s) {
    for (const char c : s)
      if (length + 1 < sizeof(text)) text[length++] = c;
    return *this;
  }
  Message& operator<<(unsigned int n) {
    char digits[12];
    int k = 0;
    do digits[k++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    while (k > 0 && length + 1 < sizeof(text)) text[length++] = digits[--k];
    return *this;
  }
  Message& operator<<(uint3 v) { return *this << "(" << v.x << "," << v.y << "," << v.z << ")"; }
};

// Called on the alternate signal stack when a thread runs into the guard
// region below its stack.
[[noreturn]] void stack_overrun(size_t stack_bytes) {
  Message m;
  m << "hostrt: thread " << threadIdx << " of block " << blockIdx << " overran its "
    << static_cast<unsigned int>(stack_bytes / 1024) << " KiB stack in kernel " << kernel_label(*block.call)
    << ": its local arrays and calls must fit in it\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, m.text, m.length);
  abort();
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

unsigned int linear_thread_id() { return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z); }

// A thread of the plain loop reached the block's first barrier: it goes on as
// the home thread, the threads before it have finished, and every later one
// runs on a fiber of its own, from the beginning of the kernel.
__attribute__((noinline)) void start_fibers() {
  if (!stacks) {
    stacks = std::make_unique<StackPool>();
    guard_pool(stacks.get());
  }
  index_threads();
  const unsigned int home = linear_thread_id();
  block.fibers = true;
  block.plain_end = 0;
  block.home = home;
  if (block.thread[home].started) block.parked = block.thread[home].fiber;
  block.current = home;
  block.alive = block.count - home;
  for (unsigned int id = 0; id < home; ++id) {
    block.thread[id].wait = Wait::done;
    block.warps[id / warp_size].finished |= 1u << (id % warp_size);
  }
  for (unsigned int id = home; id < block.count; ++id) {
    Thread& t = block.thread[id];
    t.wait = Wait::none;
    t.generation = 0;
    t.next = id + 1 == block.count ? home : id + 1;
    t.prev = id == home ? block.count - 1 : id - 1;
    if (id != home && !t.started) {
      // Thread 0 never needs a fiber: it runs first, on the worker stack.
      stacks->start(t.fiber, id - 1, fiber_main);
      t.started = true;
    }
  }
}

__attribute__((always_inline)) inline void arrive_block() {
  if (!block.fibers) start_fibers();
  Thread& t = block.thread[block.current];
  t.wait = Wait::block;
  t.generation = block.generation;
  if (++block.arrived == block.alive) release_block_barrier();
  pass_on(t.next);
}

// Arrival at a warp barrier of `mask`, offering `offer` to the exchange;
// returns what the exchange gave back.
unsigned long long arrive_warp(unsigned int mask, unsigned long long offer, unsigned int source) {
  if (!block.fibers) start_fibers();
  const unsigned int id = block.current;
  const unsigned int warp = id / warp_size, bit = 1u << (id % warp_size);
  Thread& t = block.thread[id];
  Lane& l = block.lane[id];
  t.wait = Wait::warp;
  l.mask = mask | bit;
  l.offer = offer;
  l.source = source;
  Warp& w = block.warps[warp];
  w.waiting |= bit;
  if ((l.mask & ~(w.waiting | w.finished)) == 0) release_lanes(warp, l.mask);
  pass_on(t.next);
  return l.result;
}

}  // namespace

void run_block(const KernelCall& call, unsigned int thread_count) {
  block.call = &call;
  block.count = thread_count;
  block.current = 0;
  block.home = 0;
  block.alive = thread_count;
  block.plain_end = thread_count;
  block.fibers = false;
  block.arrived = 0;
  block.generation = 0;
  block.votes = 0;
  for (unsigned int w = 0; w * warp_size < thread_count; ++w) {
    const unsigned int rest = thread_count - w * warp_size;
    block.warps[w] = Warp{0, rest < warp_size ? ~0u << rest : 0u};
  }
  call.threads(call.args, 0, block.plain_end);
  if (block.fibers) {
    finish_current();
    Thread& home = block.thread[block.home];
    if (home.started) home.fiber = block.parked;
  }
}

void prepare_worker() {
  thread_local bool prepared = false;
  if (prepared) return;
  guard_stacks(stack_overrun);
  set_float_mode();
  prepared = true;
}

unsigned int lane_id() { return linear_thread_id() % warp_size; }

unsigned long long warp_exchange(unsigned int mask, unsigned long long value, unsigned int source) {
  __asm__ __volatile__("" ::: "memory");
  const unsigned long long result = arrive_warp(mask, value, source % warp_size);
  __asm__ __volatile__("" ::: "memory");
  return result;
}

unsigned int warp_ballot(unsigned int mask, int predicate) {
  __asm__ __volatile__("" ::: "memory");
  const unsigned long long result = arrive_warp(mask, predicate != 0, vote);
  __asm__ __volatile__("" ::: "memory");
  return static_cast<unsigned int>(result);
}

}  // namespace hostrt::detail

void __syncthreads() {
  // Shared memory written before the barrier is visible after it.
  __asm__ __volatile__("" ::: "memory");
  hostrt::detail::arrive_block();
  __asm__ __volatile__("" ::: "memory");
}

namespace {
// The barrier, tallying the predicates of the threads that meet there.
void tally(int predicate) {
  __asm__ __volatile__("" ::: "memory");
  hostrt::detail::block.votes += predicate != 0;
  hostrt::detail::arrive_block();
  __asm__ __volatile__("" ::: "memory");
}
}  // namespace

int __syncthreads_count(int predicate) {
  tally(predicate);
  return static_cast<int>(hostrt::detail::block.released_votes);
}

int __syncthreads_and(int predicate) {
  tally(predicate);
  return hostrt::detail::block.released_votes == hostrt::detail::block.released_voters;
}

int __syncthreads_or(int predicate) {
  tally(predicate);
  return hostrt::detail::block.released_votes != 0;
}

void __syncwarp(unsigned int mask) { hostrt::detail::warp_exchange(mask, 0, 0); }
