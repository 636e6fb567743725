// The steps of a gpuhydro run that a box split among processes takes its own
// way (BoxRun of run/run.h): its files, its start-up fill, its NaN verdict
// and its time series. Rank 0 prints and writes what a single process would;
// the other ranks' standard output goes to /dev/null.
#pragma once

#include "mpi/decomposition.h"
#include "output/manifest.h"
#include "resume/take_up.h"
#include "run/run.h"

// Makes this process use the device of its rank among the processes of its
// machine (cuda backend: one device per process).
void use_node_local_device(const Decomposition& d);

// The BoxRun of the decomposition (with start_halo_exchanges and
// start_box_reductions for the same one).
const BoxRun* start_box_run(const Decomposition& d);

// How the processes of the box take up a state (resume/take_up.h): rank 0
// leads, each block loads its part of the box's snapshots and names its
// cells against the box's files.
StateReader box_state_reader(const Decomposition& d);

// 0 after a run whose states were all saved, 1 otherwise.
int box_run_status();

// Ends every process of a run that cannot go on.
[[noreturn]] void end_box_run(int status);
