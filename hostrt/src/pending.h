// Deferred work of the strict runtime. Under HOSTRT_STRICT=1 a launch, an
// asynchronous copy or memset and an event record are checked when they are
// issued and queued; the queue runs, in issue order (one legal schedule of
// every stream at once), at the next call that must see their results: a
// device, stream or event sync or query, an event's elapsed time, a
// synchronous copy or memset, a free, a reset, and the native twins before
// they touch device memory. A kernel's fault (an injected sticky one) thus
// shows at that call, not at the launch, and device printf output appears
// there. Work still queued when the process ends is discarded, as a device
// guarantees none of it: the count goes to standard error.
#pragma once

#include <functional>
#include <utility>

#include "hostrt/types.h"

namespace hostrt::detail {

// True under the strict runtime: work is queued, not run at once.
bool deferring();

// Queues work to run at the next synchronising call.
void defer(std::function<void()> work);

// Runs work now, or under the strict runtime queues it.
template <typename Work>
void issue(Work work) {
  if (deferring())
    defer(std::move(work));
  else
    work();
}

// Runs the queued work, then reports the sticky fault (or cudaSuccess): what
// a synchronising call returns before doing its own part.
cudaError_t finish_pending();

}  // namespace hostrt::detail
