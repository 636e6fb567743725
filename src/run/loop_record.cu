#include "run/loop_record.h"

#include "config/config.h"
#include "output/files.h"
#include "physics/random_sequence.h"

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
