// gpuhydro_continue STEPS: continues the run of the working directory from its
// last snapshots (data/lnrho.dat, data/uu_x.dat, data/uu_y.dat, data/uu_z.dat)
// and the time in data/grid_info.ac, makes STEPS passes of the time loop of
// gpuhydro and writes its files as gpuhydro does at the end of a run.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "driver/run.h"
#include "output/files.h"

namespace {

const long MAX_PASSES = 1000000000L;

void usage(FILE* out) {
  fprintf(out,
          "Usage: gpuhydro_continue STEPS\n"
          "Continues the run in the working directory by STEPS time steps (1 to %ld).\n"
          "Reads data/lnrho.dat, data/uu_x.dat, data/uu_y.dat, data/uu_z.dat and the time in\n"
          "data/grid_info.ac; then appends to data/ts.ac, writes animation slices to\n"
          "data/animation/, and at the end replaces the four snapshots, data/grid_info.ac\n"
          "and finalresult_uu_x_zplane0v6.txt.\n",
          MAX_PASSES);
}

// The number of passes, or 0 when the argument is not a whole number in range.
long parse_passes(const char* arg) {
  char* end = NULL;
  errno = 0;
  long n = strtol(arg, &end, 10);
  if (errno != 0 || end == arg || *end != '\0' || n < 1 || n > MAX_PASSES) return 0;
  return n;
}

// Loads the last state and its time; any failure ends the program before the
// device is touched.
void load_run(RunState* s, float* t0) {
  const char* paths[4] = {DATA_LNRHO_PATH, DATA_UU_X_PATH, DATA_UU_Y_PATH, DATA_UU_Z_PATH};
  float* fields[4] = {s->lnrho, s->uu_x, s->uu_y, s->uu_z};
  bool loaded = load_grid_information(t0) == 1;
  for (int n = 0; n < 4; n++) loaded = load_grid_data(fields[n], paths[n]) == 1 && loaded;
  if (!loaded) {
    puts("Cannot continue: the run directory does not hold a complete state.");
    exit(EXIT_FAILURE);
  }
  printf("Continuing from t = %f\n", *t0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    usage(stdout);
    return 0;
  }
  long passes = argc == 2 ? parse_passes(argv[1]) : 0;
  if (passes == 0) {
    usage(stderr);
    return 2;
  }

  RunState s = {};
  alloc_host_fields(&s);
  float t0 = 0.0f;
  load_run(&s, &t0);

  print_start_up();
  setup_device(&s);
  // Harmless on a state whose ghost zones are already filled, needed on one
  // that comes straight from the initial conditions.
  fill_boundaries(&s);
  start_loop(&s);

  resume_clock(&s, t0);

  for (long n = 0; n < passes; n++) {
    run_pass(&s);
    if (s.found_nan) break;
  }
  finish_run(&s);
  return 0;
}
