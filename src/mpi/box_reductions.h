// The reductions of a box split among processes: the time step, the time
// series and anything else that goes through reduce_vec and reduce_scal see
// values over the whole box, the same on every process.
#pragma once

#include <vector>

#include "mpi/decomposition.h"

// Sets the reduction combine: extrema of the blocks through MPI_Allreduce;
// rms values from the first-stage partial sums of all blocks, gathered on
// rank 0 in the order of the box's reduction blocks and folded there as one
// device's second stage folds them, so that any split of the box gives the
// sums of the single-process program bit for bit.
void start_box_reductions(const Decomposition& d);

// The fold of the second stage on the host: with M threads (the second
// stage's block size for this many partial results), thread t adds entries
// t, t + M, ... in turn, then the threads' values are halved tree-wise.
float fold_partial_sums(const std::vector<float>& partials);
