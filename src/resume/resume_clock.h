// The clock and the logs of a continued run: where its time, step numbers,
// cuts and random numbers take up the earlier run (the state itself:
// resume/resume_point.h).
#pragma once

#include "output/manifest.h"
#include "resume/resume_point.h"
#include "run/run.h"

// Resumes the clock of a continued run where the earlier run left it: the
// time t0, the step numbers from step0 (the last of `passes` steps gets a
// time-series row) and the cut numbering.
void resume_clock(RunState* s, float t0, int step0, long passes);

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
