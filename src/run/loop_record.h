// Where the run's loop stands, as a saved state's manifest records it, so
// that a continued run takes the loop up exactly where the saving run left
// it: the time in full precision, the steps made, the cut schedule, and with
// forcing the position in the random-number sequence and the length of the
// forcing log.
#pragma once

#include "output/manifest.h"
#include "run/run.h"

// The manifest's account of the run's state as it stands after a pass (the
// files are the save's to list).
Manifest loop_record_of(const RunState* s);
// The same for the initial state of a new run, before its loop starts: at
// t = 0, no step made, the first in-loop cut next (the forcing log is not
// recorded: it starts with the loop).
Manifest initial_loop_record();

// Before a continued run appends to its logs: the rows of data/ts.ac and
// data/kk_used.ac past the state (from a run killed after its last save)
// are moved aside. Null: a state without a manifest, nothing is moved.
void keep_logs_of_state(const Manifest* state);

// Takes the loop of a continued run up at its first step step0 (the step
// before `target` gets a time-series row whatever the cadence): from the
// state's manifest (the clock, the cut schedule, the forcing switch and the
// random-number position) when it records the loop; else, for a state saved
// by an older program, from the time t0 of data/grid_info.ac, with the cut
// schedule caught up to it and the random numbers from the start (said on
// standard error when the build draws them).
void resume_run(RunState* s, const Manifest* state, float t0, int step0, long target);
