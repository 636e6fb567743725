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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/config_record.h"
#include "long_run/long_loop.h"
#include "long_run/long_run.h"
#include "long_run/progress.h"
#include "long_run/stop_signals.h"
#include "output/files.h"
#include "output/run_lock.h"
#include "resume/resume_clock.h"
#include "resume/take_up.h"
#include "run/loop_record.h"
#include "run/run.h"

namespace {

// The number of passes, or 0 when the argument is not a whole number in range.
long parse_passes(const char* arg) {
  char* end = NULL;
  errno = 0;
  long n = strtol(arg, &end, 10);
  if (errno != 0 || end == arg || *end != '\0' || n < 1 || n > MAX_RUN_STEPS) return 0;
  return n;
}

void usage(FILE* out) {
  fprintf(out,
          "Usage: gpuhydro_continue [OPTIONS] STEPS\n"
          "       gpuhydro_continue [OPTIONS] --to-step N\n"
          "Continues the run in the working directory by STEPS time steps (1 to %ld), or\n"
          "until it has made N steps in all.\n"
          "Refuses a run whose data/config.ac records another configuration; --force\n"
          "continues it all the same.\n"
          "Reads data/lnrho.dat, data/uu_x.dat, data/uu_y.dat, data/uu_z.dat and the time in\n"
          "data/grid_info.ac; then appends to data/ts.ac (a row every tenth step and one for\n"
          "the last, the steps numbered on from the table), writes animation slices to\n"
          "data/animation/, and at the end replaces the four snapshots, data/grid_info.ac\n"
          "and finalresult_uu_x_zplane0v6.txt. A final state with NaN or Inf goes to\n"
          "data/*.nan.dat and leaves the snapshots it started from in place.\n"
          "Options:\n"
          "  --force                 continue a run of another configuration\n"
          "%s",
          MAX_RUN_STEPS, LONG_RUN_USAGE);
}

// The command line: --force, the options of a long run and either STEPS or
// --to-step. False, with the reason in *error, for anything else.
bool parse_command_line(int argc, char** argv, LongRun* o, long* passes, std::string* error) {
  *o = LongRun{};
  *passes = 0;
  for (int n = 1; n < argc; n++) {
    const int taken = take_long_run_option(argc, argv, &n, o, error);
    if (taken < 0) return false;
    if (taken > 0) continue;
    if (*passes != 0 || argv[n][0] == '-') {
      *error = std::string("unexpected argument '") + argv[n] + "'";
      return false;
    }
    if ((*passes = parse_passes(argv[n])) == 0) {
      *error = "STEPS wants a whole number from 1 to " + std::to_string(MAX_RUN_STEPS) + ", not '" + argv[n] + "'";
      return false;
    }
  }
  if ((*passes == 0) == (o->to_step == 0)) {
    *error = "give either STEPS or --to-step N";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const double started = wall_seconds();
  bool force = take_force_flag(&argc, argv);
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    usage(stdout);
    return 0;
  }
  LongRun o;
  long passes = 0;
  std::string error;
  if (!parse_command_line(argc, argv, &o, &passes, &error)) {
    fprintf(stderr, "gpuhydro_continue: %s\n", error.c_str());
    usage(stderr);
    return 2;
  }
  send_file_errors_to(stderr);
  check_run_environment();
  if (!lock_run_directory("gpuhydro_continue")) return 1;
  note_stop_signals();

  RunState s = {};
  alloc_host_fields(&s);
  // An end before the device is touched: the host fields are all there is.
  const auto end_early = [&s](int status) {
    for (float* h : s.host.field) free(h);
    return status;
  };
  const StateReader& reader = single_process_reader();
  TakeUp up;
  if (!take_up_state(reader, &s, &up)) return end_early(1);
  if (o.to_step != 0 && up.step0 >= o.to_step) {
    keep_if_missing(up.step0, o);
    report_nothing_to_do(up.step0, o.to_step);
    return end_early(output_failures() > 0 ? 1 : 0);
  }
  QuietSpan silenced;
  silenced.begin(o.quiet);
  const long target = taken_up_target(up.step0, passes, o.to_step);
  // A run of another configuration is refused before anything is written.
  if (!accept_taken_up_run(reader, "gpuhydro_continue", force, up)) return end_early(1);
  keep_if_missing(up.step0, o);

  print_start_up();
  setup_device(&s);
  // Harmless on a state whose ghost zones are already filled, needed on one
  // that comes straight from the initial conditions.
  fill_boundaries(&s, up.recorded ? up.state.time : up.t0);
  start_loop(&s);

  resume_run(&s, up.record(), up.t0, up.step0, target);

  LoopEnd end = run_to_step(&s, target, o, started, true);
  const SaveResult saved = finish_run(&s, end.why != RUN_SAVE_FAILED);
  if (saved == SAVE_FAILED) end = {RUN_SAVE_FAILED, 0};
  const bool finite = saved != STATE_NOT_FINITE;
  if (saved == STATE_SAVED) keep_if_due(s.loop.step, o);
  if (end.why == RUN_FOUND_NAN) fputs("The run stopped on a NaN.\n", stderr);
  silenced.end();
  report_run_end(end, s.loop.step, target);
  if (output_failures() > 0) fprintf(stderr, "%d file(s) could not be written: see above.\n", output_failures());
  if (end.why == RUN_FOUND_NAN || end.why == RUN_SAVE_FAILED || !finite || output_failures() > 0) return 1;
  return end.why == RUN_SIGNALLED ? status_of_signal(end.signal) : 0;
}
