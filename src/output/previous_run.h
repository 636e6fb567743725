// A new run in a directory that holds an earlier one: the earlier run's logs
// and kept states go aside, so that the directory holds one run.
#pragma once

// Moves the earlier run's data/ts.ac, data/kk_used.ac (with their .moved
// side files) and data/states/ into data/previous/N/ (N the first number not
// taken) and copies its manifests there, said in one line on standard error
// from `program`; the snapshots stay until the new run replaces them.
// Nothing is deleted. True when there was nothing to move or all of it
// moved; false (reported) when something could not be, and the run must not
// start.
bool move_earlier_run_aside(const char* program);
