// gpuhydro: one run of the simulation from the compiled-in initial state.
// Takes no arguments and reads no input; writes under data/ of the working
// directory, which must hold data/ and data/animation/.
#include "config/config.h"
#include "config/print_config.h"
#include "gpu/check_err.h"
#include "driver/run.h"
#include "setup/initial_conditions.h"

int main(int, char**) {
  RunState s = {};
  report_and_reset_device();
  print_init_config();
  print_run_config();
  print_additional_defines();

  alloc_host_fields(&s);
  set_grids_zero(s.lnrho, s.uu_x, s.uu_y, s.uu_z);
  lnrho_init(s.lnrho);
  hydro_init(s.uu_x, s.uu_y, s.uu_z);
  write_initial_files(&s);

  setup_device(&s);
  // Cut 0 shows the ghost zones as the initial conditions left them, cut 1
  // their periodic copies.
  take_slice(&s, 0);
  fill_boundaries(&s);
  take_slice(&s, 1);

  start_loop(&s);
  while (loop_test(&s)) run_pass(&s);
  finish_run(&s);
  return 0;
}
