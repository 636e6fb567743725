// Where a continued run takes up the earlier one: its time, its step
// numbers and its clock.
#pragma once

#include "driver/run.h"

// Whether the time t of a state still grows by a time step in single
// precision; false, reported against data/grid_info.ac, when it does not.
bool time_can_advance(float t);

// The first step of a run that continues the state at time t0: one after the
// step of data/ts.ac's row at t0, or 0 (with a notice when the table has rows
// but none at t0).
int first_step_after(float t0);

// The last of `passes` steps numbered from step0, the one that gets a
// time-series row whatever the cadence.
int last_step_of(int step0, long passes);

// Resumes the clock of a continued run where the earlier run left it: the
// time t0, the step numbers from step0 (the last of `passes` steps gets a
// time-series row) and the cut numbering.
void resume_clock(RunState* s, float t0, int step0, long passes);
