// The time loop of a long run: steps until a step of the whole run, with
// checkpoints, kept states, a wall-time limit, stop signals and the progress
// line (the options of long_run/long_run.h).
#pragma once

#include <string>
#include <vector>

#include "long_run/long_run.h"
#include "run/run.h"

enum RunEnd { RUN_COMPLETE, RUN_FOUND_NAN, RUN_OUT_OF_TIME, RUN_SIGNALLED, RUN_SAVE_FAILED };
struct LoopEnd {
  RunEnd why;
  int signal;  // the stop signal, for RUN_SIGNALLED
};

// Makes passes until the run has made `target` steps (s->loop.step), a pass
// found a NaN, the next pass would end past o.walltime seconds after
// `started` (wall_seconds() at the program's start; the estimate is the
// longest pass so far and the longest save, or the start-up before the first
// save), or a stop signal was noted (note_stop_signals). Every
// o.checkpoint_every steps (and every o.keep_every) before the target, the
// state is saved as the final save saves it, and kept where o.keep_every
// says so (only a state that was saved is kept); a checkpoint that fails
// ends the loop (RUN_SAVE_FAILED, and the final save is not tried again). On
// a box split among processes every process stops after the same pass. Only a process that `speaks` keeps states and
// prints progress. The final save is the caller's (finish_run), then keep_if_due.
LoopEnd run_to_step(RunState* s, long target, const LongRun& o, double started, bool speaks);

// After the run's state of step `made` was saved: keeps it in
// data/states/STEP/ when o.keep_every divides `made`.
void keep_if_due(long made, const LongRun& o);

// The closing line on standard output: "Run complete: ..." when the run
// reached the target and its final state was saved, else where it stopped
// and why (report_failed_save for a failed save), for the person reading a
// job's log; a job script keys on the status. A NaN is the caller's to
// report.
void report_run_end(const LoopEnd& end, long made, long target);
// The same line for a run that had made `made` steps (at least `target`)
// before it started.
void report_nothing_to_do(long made, long target);

// At the start of a run: keeps the state of step `made` in data/ when
// o.keep_every divides `made` and it is not kept yet (a run killed between
// a save and its copy).
void keep_if_missing(long made, const LongRun& o);

// The files of the run's state under data/, as a kept state copies them.
std::vector<std::string> run_state_files();
