#include "long_run/long_loop.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "config/config_record.h"
#include "long_run/progress.h"
#include "long_run/stop_signals.h"
#include "output/files.h"
#include "output/kept_states.h"

namespace {

// Why a run stops before the next pass, in the order in which they win when
// the processes of a box disagree (the largest).
const int GO_ON = 0, OUT_OF_TIME = 1;

bool due(long made, long every) { return every > 0 && made > 0 && made % every == 0; }

}  // namespace

std::vector<std::string> run_state_files() {
  std::vector<std::string> files(STATE_PATHS, STATE_PATHS + 4);
  files.push_back(GRID_INFO_PATH);
  files.push_back(state_manifest_of(STATE_PATHS));
  files.push_back(CONFIG_PATH);
  return files;
}

void keep_if_due(long made, const LongRun& o) {
  if (due(made, o.keep_every)) keep_state(made, run_state_files());
}

void report_run_end(const LoopEnd& end, long made, long target) {
  switch (end.why) {
    case RUN_COMPLETE:
      printf("Run complete: %ld of %ld steps made.\n", made, target);
      break;
    case RUN_OUT_OF_TIME:
      printf(
          "Run stopped at step %ld of %ld: the next step would not end within the wall time. "
          "The same command continues it.\n",
          made, target);
      break;
    case RUN_SIGNALLED:
      printf("Run stopped at step %ld of %ld by %s. The same command continues it.\n", made, target,
             end.signal == SIGTERM  ? "SIGTERM"
             : end.signal == SIGINT ? "SIGINT"
                                    : "a signal");
      break;
    case RUN_SAVE_FAILED:
      report_failed_save(made, made);
      break;
    case RUN_FOUND_NAN:
      break;
  }
}

void report_nothing_to_do(long made, long target) {
  printf("Run complete: the run has made %ld steps, the target is %ld: nothing to do.\n", made, target);
}

void keep_if_missing(long made, const LongRun& o) {
  if (due(made, o.keep_every) && access(kept_state_dir(made).c_str(), F_OK) != 0) keep_state(made, run_state_files());
}

LoopEnd run_to_step(RunState* s, long target, const LongRun& o, double started, bool speaks) {
  Progress progress;
  start_progress(&progress, target);
  double longest_pass = 0.0, longest_save = wall_seconds() - started;
  while (s->loop.step < target) {
    int stop = stop_signal();
    if (stop == 0 && o.walltime > 0 && longest_pass > 0 &&
        wall_seconds() - started + longest_pass + longest_save > o.walltime)
      stop = OUT_OF_TIME;
    if (s->box) stop = s->box->largest(stop);
    if (stop == OUT_OF_TIME) return {RUN_OUT_OF_TIME, 0};
    if (stop != GO_ON) return {RUN_SIGNALLED, stop};

    const double pass_start = wall_seconds();
    run_pass(s);
    const double pass_end = wall_seconds();
    longest_pass = std::max(longest_pass, pass_end - pass_start);
    step_made(&progress, pass_end - pass_start, s->loop.step, s->loop.t, speaks);
    if (s->loop.found_nan) return {RUN_FOUND_NAN, 0};

    const long made = s->loop.step;
    if (made < target && (due(made, o.checkpoint_every) || due(made, o.keep_every))) {
      const SaveResult saved = save_run_state(s);
      if (saved == SAVE_FAILED) return {RUN_SAVE_FAILED, 0};
      if (speaks && saved == STATE_SAVED) keep_if_due(made, o);
      longest_save = std::max(longest_save, wall_seconds() - pass_end);
    }
  }
  return {RUN_COMPLETE, 0};
}
