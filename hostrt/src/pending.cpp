#include "pending.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "hostrt/errors.h"
#include "hostrt/streams.h"
#include "strict.h"

namespace hostrt::detail {

namespace {

std::mutex queue_lock;
// Held while the queue runs, so that work issued by one host thread runs in
// order even when two threads sync at once.
std::mutex run_lock;
// Never destroyed: a program may sync from a destructor of its own.
std::deque<std::function<void()>>& queue() {
  static auto* work = new std::deque<std::function<void()>>;
  return *work;
}

// A device guarantees nothing of work still pending when the process ends:
// it is dropped, and counted so that a missing final sync shows.
struct DiscardAtExit {
  ~DiscardAtExit() {
    std::lock_guard<std::mutex> guard(queue_lock);
    if (queue().empty()) return;
    fprintf(stderr, "hostrt (strict): %zu queued device operations discarded at exit (no sync after them)\n",
            queue().size());
    queue().clear();
  }
} discard_at_exit;

}  // namespace

bool deferring() { return strict_mode(); }

void defer(std::function<void()> work) {
  std::lock_guard<std::mutex> guard(queue_lock);
  queue().push_back(std::move(work));
}

cudaError_t finish_pending() {
  run_pending_work();
  return sticky_fault();
}

}  // namespace hostrt::detail

namespace hostrt {

void run_pending_work() {
  using namespace detail;
  if (!deferring()) return;
  std::lock_guard<std::mutex> running(run_lock);
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> guard(queue_lock);
      if (queue().empty()) return;
      // After a fault the device runs nothing more.
      if (sticky_fault() != cudaSuccess) {
        queue().clear();
        return;
      }
      work = std::move(queue().front());
      queue().pop_front();
    }
    work();
  }
}

}  // namespace hostrt
