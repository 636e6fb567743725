// Kept states: copies of the run's state at chosen steps, each a run
// directory of its own, data/states/STEP/ with the state's files under
// STEP/data/ (and an empty STEP/data/animation/), so that every reader of a
// run, and a continued run, can take one up.
#pragma once

#include <string>
#include <vector>

// "data/states/STEP": the run directory of the kept state of step `step`.
std::string kept_state_dir(long step);

// Copies `files` (paths of the run's state under data/) into the kept state
// of `step`, flushed to the disk, as a whole: the copy is made beside it and
// only then put in place, replacing an earlier copy of the same step. 1 on
// success; 0 (reported, counted as lost output, no copy left half made) on
// failure.
int keep_state(long step, const std::vector<std::string>& files);
