// Where the run's loop stands, as a saved state's manifest records it, so
// that a continued run takes the loop up exactly where the saving run left
// it (resume/resume_clock.h): the time in full precision, the steps made, the cut schedule, and with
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
