#include "run/loop_record.h"

#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/load_dconsts.h"
#include "output/files.h"
#include "physics/random_sequence.h"
#include "resume/resume_clock.h"

Manifest loop_record_of(const RunState* s) {
  Manifest m;
  m.time = s->loop.t;
  m.step = s->loop.step;
  m.next_cut_time = s->loop.t_anim;
  m.next_cut_number = s->loop.t_anim_number;
#if LFORCING
  m.forcing_rand = rand_sequence_state();
  m.kk_used_bytes = used_k_file_bytes();
#endif
  return m;
}

Manifest initial_loop_record() {
  Manifest m;
  m.next_cut_time = ANIM_START;
  m.next_cut_number = 0;
  if (LFORCING) m.forcing_rand = rand_sequence_state();
  return m;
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
