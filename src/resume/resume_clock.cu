// The clock of a continued run.
#include "resume/resume_clock.h"

void resume_clock(RunState* s, float t0, int step0, long passes) {
  s->loop.t = t0;
  s->loop.step = step0;
  s->loop.last_step = last_step_of(step0, passes);
  // t_anim grows strictly at every turn (the loop stops if it no longer can),
  // so the catch-up ends for any t.
  while (sim_time(s) >= s->loop.t_anim) {
    const float next = next_anim_time(s->loop.t_anim);
    if (!(next > s->loop.t_anim)) break;
    s->loop.t_anim = next;
    s->loop.t_anim_number = s->loop.t_anim_number + 1;
  }
}
