// gpuhydro: one run of the simulation from the compiled-in initial state.
// Takes no arguments and reads no input; writes under data/ of the working
// directory, which must hold data/ and data/animation/.
#include "driver/run.h"
#include "output/files.h"

// Status 0 after a complete run, 1 when any of its files could not be written
// (each failure has been reported).
int main(int, char**) {
  RunState s = {};
  start_new_run(&s);
  while (loop_test(&s)) run_pass(&s);
  finish_run(&s);
  return output_failures() > 0 ? 1 : 0;
}
