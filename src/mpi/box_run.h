// The steps of a gpuhydro run that a box split among processes takes its own
// way (BoxRun of driver/run.h): its files, its start-up fill, its NaN verdict
// and its time series. Rank 0 prints and writes what a single process would;
// the other ranks' standard output goes to /dev/null.
#pragma once

#include "mpi/decomposition.h"
#include "output/manifest.h"
#include "run/run.h"

// Makes this process use the device of its rank among the processes of its
// machine (cuda backend: one device per process).
void use_node_local_device(const Decomposition& d);

// The BoxRun of the decomposition (with start_halo_exchanges and
// start_box_reductions for the same one).
const BoxRun* start_box_run(const Decomposition& d);

// The state to continue from, as gpuhydro_continue takes it up: the
// snapshots and the time in data/ (*t0), the configuration record (a run of
// another configuration needs `force`), the first step (*step0) and, when
// its manifest verified the state (*recorded), the manifest in *state on
// every process. False, reported, when data/ holds no complete state of this
// box or the configuration is refused. The logs are the caller's to trim
// (keep_logs_of_state, rank 0).
bool load_box_run(RunState* s, bool force, float* t0, int* step0, Manifest* state, bool* recorded);

// 0 after a run whose states were all saved, 1 otherwise.
int box_run_status();

// Ends every process of a run that cannot go on.
[[noreturn]] void end_box_run(int status);
