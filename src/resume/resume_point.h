// Where a continued run takes up the state of an earlier one: whether its
// time can still advance, the number of its first step and of the last step
// of a run of a given length. gpuhydro_continue and gpuhydro_mpi --continue
// both start from here.
#pragma once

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
