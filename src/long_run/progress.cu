#include "long_run/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

const double LINE_INTERVAL_S = 10.0;
const size_t RECENT_STEPS = 21;

}  // namespace

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void start_progress(Progress* p, long target) {
  p->target = target;
  p->last_line = wall_seconds();
  p->recent_s.clear();
}

double median_step_seconds(const Progress& p) {
  if (p.recent_s.empty()) return 0.0;
  std::vector<double> sorted = p.recent_s;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  return n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
}

void step_made(Progress* p, double seconds, long made, double t, bool speaks) {
  p->recent_s.push_back(seconds);
  if (p->recent_s.size() > RECENT_STEPS) p->recent_s.erase(p->recent_s.begin());
  const double now = wall_seconds();
  if (!speaks || now - p->last_line < LINE_INTERVAL_S) return;
  p->last_line = now;
  const double median = median_step_seconds(*p);
  const long left = std::lround(median * (double)std::max(0L, p->target - made));
  fprintf(stderr, "step %ld/%ld, t = %e, %.1f ms/step, %ld:%02ld:%02ld left\n", made, p->target, t, 1e3 * median,
          left / 3600, left / 60 % 60, left % 60);
}
