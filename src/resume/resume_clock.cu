// The clock and the logs of a continued run.
#include "resume/resume_clock.h"

#include <cstdio>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/load_dconsts.h"
#include "output/files.h"
#include "physics/random_sequence.h"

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

void keep_logs_of_state(const Manifest* state) {
  keep_ts_rows_of_state(state ? state->ts_bytes : -1);
  keep_used_k_rows_of_state(state ? state->kk_used_bytes : -1);
}

namespace {

// The random numbers of a state that does not record where they stood.
void restart_rand_sequence(const char* why) {
  start_rand_sequence();
  if (LFORCING) fprintf(stderr, "The forcing's random numbers start from the beginning of their sequence: %s.\n", why);
}

}  // namespace

void resume_run(RunState* s, const Manifest* state, float t0, int step0, long target) {
  if (state == nullptr || state->next_cut_number < 0) {
    resume_clock(s, t0, step0, target - step0);
    restart_rand_sequence("the state does not record their position");
    return;
  }
  s->loop.t = state->time;
  s->loop.step = step0;
  s->loop.last_step = (int)(target - 1);
  s->loop.t_anim = (float)state->next_cut_time;
  s->loop.t_anim_number = (int)state->next_cut_number;
  if (s->loop.t >= FTRIGGER_TIME && s->loop.ftrigger == 0) {
    s->loop.ftrigger = 1;
    upload(d_FTRIGGER, s->loop.ftrigger);
  }
  if (state->forcing_rand.empty())
    restart_rand_sequence("the state comes from a run without forcing");
  else if (!resume_rand_sequence(state->forcing_rand))
    restart_rand_sequence("the position the state records is not one this build can take up");
}
