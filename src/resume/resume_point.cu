// Where a continued run takes up the state of an earlier one.
#include "resume/resume_point.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "diagnostics/timestep.h"
#include "output/files.h"

// No step is larger than the viscous limit.
bool time_can_advance(float t) {
  const float largest_step = viscous_time_step();
  if (t + largest_step > t) return true;
  fprintf(stderr,
          "Error reading %s: the time %f is too large to advance: a time step of at most %f no longer changes it "
          "in single precision\n",
          GRID_INFO_PATH, t, largest_step);
  return false;
}

// The first step of this run: one after the table's row of the state's time.
int first_step_after(float t0) {
  int step = 0;
  switch (ts_step_at(t0, &step)) {
    case TS_STEP_FOUND:
      return step + 1;
    case TS_NO_ROW_AT_TIME:
      fprintf(stderr,
              "data/ts.ac has no row at t = %f, the time of the state (its last rows come from a run whose "
              "state was not kept, or that state's last step had no row): the steps of this run are numbered "
              "from 0\n",
              t0);
      return 0;
    case TS_NO_ROWS:
      return 0;
  }
  return 0;
}

int last_step_of(int step0, long passes) { return (int)std::min<long>(INT_MAX, step0 + passes - 1); }
