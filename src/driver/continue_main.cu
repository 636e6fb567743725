// gpuhydro_continue STEPS: continues the run of the working directory from its
// last snapshots (data/lnrho.dat, data/uu_x.dat, data/uu_y.dat, data/uu_z.dat)
// and the time in data/grid_info.ac, makes STEPS passes of the time loop of
// gpuhydro and writes its files as gpuhydro does at the end of a run.
// A run of another configuration (data/config.ac) needs --force.
//
// Everything it reads is checked before any work, and a refusal writes
// nothing. The final state replaces the one it started from only when it is
// finite; a state with NaN or Inf goes to data/*.nan.dat instead. Failures
// are reported on standard error; the exit status is 0 only when the passes
// were made, no NaN was found and every file was written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/config_record.h"
#include "driver/resume.h"
#include "driver/run.h"
#include "output/files.h"
#include "output/run_lock.h"

namespace {

const long MAX_PASSES = 1000000000L;

void usage(FILE* out) {
  fprintf(out,
          "Usage: gpuhydro_continue STEPS\n"
          "Continues the run in the working directory by STEPS time steps (1 to %ld).\n"
          "Refuses a run whose data/config.ac records another configuration; --force\n"
          "continues it all the same.\n"
          "Reads data/lnrho.dat, data/uu_x.dat, data/uu_y.dat, data/uu_z.dat and the time in\n"
          "data/grid_info.ac; then appends to data/ts.ac (a row every tenth step and one for\n"
          "the last, the steps numbered on from the table), writes animation slices to\n"
          "data/animation/, and at the end replaces the four snapshots, data/grid_info.ac\n"
          "and finalresult_uu_x_zplane0v6.txt. A final state with NaN or Inf goes to\n"
          "data/*.nan.dat and leaves the snapshots it started from in place.\n",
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

// Whether a file can be created in dir (tried with a file that is removed
// again at once: permission bits alone do not tell, e.g. for root or on a
// read-only file system).
bool writable_directory(const char* dir) {
  const std::string probe = std::string(dir) + "/.gpuhydro_continue_probe." + std::to_string(getpid());
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    fprintf(stderr, "Cannot continue: %s/ is not a writable directory (%s)\n", dir, strerror(errno));
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

// Loads the last state, its time and the number of its next step (-1 when
// its manifest does not say) after checking every input; any failure ends
// the program before the device is touched, and nothing is written (except
// that a save interrupted while putting its files in place is completed
// first).
void load_run(RunState* s, float* t0, int* step0, long long* ts_bytes) {
  float* const* fields = s->host.field;
  bool loaded = finish_interrupted_save(STATE_PATHS) == 1;
  float t = 0.0f;
  loaded = load_grid_information(&t) == 1 && loaded;
  Manifest m;
  const int verified = verify_state(STATE_PATHS, true, &m);
  loaded = verified >= 0 && loaded;
  // The manifest has the time to full precision; the grid information to
  // its printed digits.
  *t0 = verified == 1 ? (float)m.time : t;
  *step0 = verified == 1 && m.step <= INT_MAX ? (int)m.step : -1;
  *ts_bytes = verified == 1 ? m.ts_bytes : -1;
  loaded = loaded && time_can_advance(*t0);
  for (int n = 0; n < 4; n++) loaded = load_grid_data(fields[n], STATE_PATHS[n]) == 1 && loaded;
  loaded = loaded && state_is_continuable(fields, STATE_PATHS);
  bool writable = writable_directory("data");
  writable = writable_directory("data/animation") && writable;
  if (!loaded) fputs("Cannot continue: the run directory does not hold a complete state.\n", stderr);
  if (!loaded || !writable) exit(EXIT_FAILURE);
  printf("Continuing from t = %f\n", *t0);
}

}  // namespace

int main(int argc, char** argv) {
  bool force = take_force_flag(&argc, argv);
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    usage(stdout);
    return 0;
  }
  long passes = argc == 2 ? parse_passes(argv[1]) : 0;
  if (passes == 0) {
    usage(stderr);
    return 2;
  }
  send_file_errors_to(stderr);
  check_run_environment();
  if (!lock_run_directory("gpuhydro_continue")) return 1;

  RunState s = {};
  alloc_host_fields(&s);
  float t0 = 0.0f;
  int step0 = -1;
  long long ts_bytes = -1;
  load_run(&s, &t0, &step0, &ts_bytes);
  require_same_config(force);
  keep_ts_rows_of_state(ts_bytes);
  if (step0 < 0) step0 = first_step_after(t0);

  print_start_up();
  setup_device(&s);
  // Harmless on a state whose ghost zones are already filled, needed on one
  // that comes straight from the initial conditions.
  fill_boundaries(&s, t0);
  start_loop(&s);

  resume_clock(&s, t0, step0, passes);

  bool found_nan = false;
  for (long n = 0; n < passes && !found_nan; n++) {
    run_pass(&s);
    found_nan = s.loop.found_nan != 0;
  }
  const bool finite = finish_run(&s);
  if (found_nan) fputs("The run stopped on a NaN.\n", stderr);
  if (output_failures() > 0) fprintf(stderr, "%d file(s) could not be written: see above.\n", output_failures());
  return found_nan || !finite || output_failures() > 0 ? 1 : 0;
}
