// Where a continued run takes up the earlier one: its time, its step
// numbers and its clock.
#include "driver/resume.h"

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

void resume_clock(RunState* s, float t0, int step0, long passes) {
  s->t = t0;
  s->step = step0;
  s->last_step = last_step_of(step0, passes);
  // t_anim grows strictly at every turn (the loop stops if it no longer can),
  // so the catch-up ends for any t.
  while (sim_time(s) >= s->t_anim) {
    const float next = next_anim_time(s->t_anim);
    if (!(next > s->t_anim)) break;
    s->t_anim = next;
    s->t_anim_number = s->t_anim_number + 1;
  }
}
